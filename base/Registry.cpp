/*
 * Wraps the ANSI registry calls around one current key below a fixed root. OpenKey or
 * OpenKeyReadOnly closes any earlier key first, and every value call then works on that key. Wrong
 * types and failed writes are thrown through the two helpers below, while opening and deleting
 * report success as a bool.
 */
#include "base/Registry.h"

#include "core/base/Format.h"

namespace {

[[noreturn]] void InvalidType(const std::string& name)
{
    throw ERegistryException(Format("Invalid data type for '%s'", name.c_str()));
}

[[noreturn]] void SetFailed(const std::string& name)
{
    throw ERegistryException(Format("Failed to set data for '%s'", name.c_str()));
}

} // namespace

// KEY_ALL_ACCESS is asked for whether the key is made or only opened, so a key the process may
// read but not write fails here; OpenKeyReadOnly serves that case.
bool Registry::OpenKey(const std::string& path, bool canCreate)
{
    key_.reset();
    LONG rc;
    if (canCreate)
        rc = RegCreateKeyExA(root_, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                             key_.put(), nullptr);
    else
        rc = RegOpenKeyExA(root_, path.c_str(), 0, KEY_ALL_ACCESS, key_.put());
    if (rc != ERROR_SUCCESS)
        key_.release(); // nothing was opened; drop whatever the call left there
    return key_.valid();
}

bool Registry::OpenKeyReadOnly(const std::string& path)
{
    key_.reset();
    if (RegOpenKeyExA(root_, path.c_str(), 0, KEY_READ, key_.put()) != ERROR_SUCCESS)
        key_.release();
    return key_.valid();
}

// Only the value's presence is tested, and a key that is not open reads as absent.
bool Registry::ValueExists(const std::string& name) const
{
    return key_ && RegQueryValueExA(key_.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::string Registry::ReadString(const std::string& name) const
{
    if (!key_)
        return {};
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueExA(key_.get(), name.c_str(), nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS)
        return {}; // absent, or not readable: no text
    // A value of another type is an error, whereas an absent value reads as empty text.
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        InvalidType(name);
    std::string data;
    // The value may grow between asking for its size and reading it.
    for (;;) {
        data.assign(size, '\0');
        DWORD got = size;
        rc = RegQueryValueExA(key_.get(), name.c_str(), nullptr, &type, size ? reinterpret_cast<BYTE*>(&data[0]) : nullptr,
                              &got);
        // got now holds the size needed, so the next pass allocates that much; a value first sized
        // 10 that grew to 14 takes one more pass of 14 bytes.
        if (rc == ERROR_MORE_DATA) {
            size = got;
            continue;
        }
        if (rc != ERROR_SUCCESS)
            return {};
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            InvalidType(name);
        data.resize(got);
        break;
    }
    // Stored texts usually end with their terminator, but need not: cut at
    // the first one, if any.
    const size_t nul = data.find('\0');
    if (nul != std::string::npos)
        data.resize(nul);
    return data;
}

void Registry::WriteString(const std::string& name, const std::string& value)
{
    // The size passed counts the terminator of c_str; a key that is not open is reported as a
    // failed write.
    if (!key_ || RegSetValueExA(key_.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>(value.size() + 1)) != ERROR_SUCCESS)
        SetFailed(name);
}

int32_t Registry::ReadInteger(const std::string& name) const
{
    DWORD type = 0, value = 0, size = sizeof value;
    // Every failure is raised as an invalid type: no open key, an absent value, data longer than
    // four bytes, another type or a shorter size.
    if (!key_ || RegQueryValueExA(key_.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
                     ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        InvalidType(name);
    return static_cast<int32_t>(value);
}

void Registry::WriteInteger(const std::string& name, int32_t value)
{
    // The bits are stored unchanged: -1 is written as 0xFFFFFFFF, and ReadInteger turns it back
    // into -1.
    const DWORD v = static_cast<DWORD>(value);
    if (!key_ ||
        RegSetValueExA(key_.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v) != ERROR_SUCCESS)
        SetFailed(name);
}

bool Registry::DeleteKey(const std::string& path)
{
    if (path.empty())
        return false; // never the root key itself
    if (RegDeleteTreeA(root_, path.c_str()) != ERROR_SUCCESS)
        return false;
    // Some systems empty the key without removing it; make sure it is gone.
    UniqueRegKey left;
    // A failed open is taken to mean the key is gone. Otherwise the probe handle is closed before
    // RegDeleteKeyA removes what is left of the key.
    if (RegOpenKeyExA(root_, path.c_str(), 0, KEY_READ, left.put()) != ERROR_SUCCESS) {
        left.release();
        return true;
    }
    left.reset();
    return RegDeleteKeyA(root_, path.c_str()) == ERROR_SUCCESS;
}
