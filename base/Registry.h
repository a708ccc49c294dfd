// The registry as the setup uses it: one key below a root key open at a
// time, text values in the ANSI code page and 32-bit integer values.
//
// Reading a value of the wrong type raises ERegistryException "Invalid data
// type for '%s'" and a failed write "Failed to set data for '%s'", with the
// value's name. Opening and deleting keys report failure by their result.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "core/base/Exception.h"
#include "base/Handles.h"

class ERegistryException : public Exception {
    using Exception::Exception;
};

class Registry {
public:
    explicit Registry(HKEY root = HKEY_CURRENT_USER) : root_(root) {}

    HKEY RootKey() const { return root_; }
    HKEY CurrentKey() const { return key_.get(); }

    // Opens root\path as the current key (any open key is closed first).
    // canCreate makes the key (and missing keys above it) when it is
    // absent. False when it cannot be opened or made.
    bool OpenKey(const std::string& path, bool canCreate);
    // Opens root\path for reading only; never creates it.
    bool OpenKeyReadOnly(const std::string& path);
    void CloseKey() { key_.reset(); }

    bool ValueExists(const std::string& name) const;
    // A text value (REG_SZ or REG_EXPAND_SZ, not expanded). A value that is
    // absent, or a key that is not open, reads as an empty text.
    std::string ReadString(const std::string& name) const;
    void WriteString(const std::string& name, const std::string& value);
    // A REG_DWORD value; an absent value has no integer to give and raises
    // the same error as one of another type.
    int32_t ReadInteger(const std::string& name) const;
    void WriteInteger(const std::string& name, int32_t value);

    // Deletes root\path with all its sub-keys. False when it was not there
    // or could not be deleted.
    bool DeleteKey(const std::string& path);

private:
    HKEY root_;
    UniqueRegKey key_;
};
