// The part of the registry a test changes, read and put back: a key of
// HKEY_LOCAL_MACHINE with its parents and values, and single values, as
// they were before the test.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace testreg {

struct SavedValue {
    std::string name;
    DWORD type;
    std::vector<BYTE> data;
};

inline bool KeyExists(const char* path, REGSAM view = 0)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The key with everything below it.
inline void DeleteTree(const char* path)
{
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, path);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, path);
}

inline std::vector<SavedValue> ValuesOf(const char* path)
{
    std::vector<SavedValue> values;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return values;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameLen = sizeof name, type = 0, size = 0;
        if (RegEnumValueA(key, i, name, &nameLen, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            break;
        SavedValue v{name, type, std::vector<BYTE>(size)};
        RegQueryValueExA(key, name, nullptr, &type, v.data.data(), &size);
        values.push_back(v);
    }
    RegCloseKey(key);
    return values;
}

// A value: its type and bytes, or nothing when it is absent.
inline std::optional<SavedValue> ValueOf(const char* path, const char* name)
{
    for (SavedValue& v : ValuesOf(path))
        if (_stricmp(v.name.c_str(), name) == 0)
            return v;
    return std::nullopt;
}

// A key and the given number of its parents as they were: a level that did
// not exist goes again with everything below it; a key that existed gets
// back exactly its values (and no others).
class KeySnapshot {
public:
    KeySnapshot(std::string path, std::size_t parents) : path_(std::move(path))
    {
        std::string level = path_;
        std::vector<std::string> levels{level};
        for (std::size_t i = 0; i < parents; ++i) {
            level.erase(level.rfind('\\'));
            levels.insert(levels.begin(), level);
        }
        for (const std::string& l : levels)
            levels_.push_back({l, KeyExists(l.c_str())});
        values_ = ValuesOf(path_.c_str());
    }
    KeySnapshot(const KeySnapshot&) = delete;
    KeySnapshot& operator=(const KeySnapshot&) = delete;

    void Restore() const
    {
        for (const Level& l : levels_)
            if (!l.existed) {
                DeleteTree(l.path.c_str());
                return;
            }
        DeleteTree(path_.c_str());
        HKEY key;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) == ERROR_SUCCESS) {
            for (const SavedValue& v : values_)
                RegSetValueExA(key, v.name.c_str(), 0, v.type, v.data.data(), DWORD(v.data.size()));
            RegCloseKey(key);
        }
    }

    // Whether the key itself existed.
    bool Existed() const { return levels_.back().existed; }

private:
    struct Level {
        std::string path;
        bool existed;
    };
    std::string path_;
    std::vector<Level> levels_;
    std::vector<SavedValue> values_;
};

// One value of an existing key as it was: written back, or deleted when it
// was absent.
class ValueSnapshot {
public:
    ValueSnapshot(std::string path, std::string name)
        : path_(std::move(path)), name_(std::move(name)), saved_(ValueOf(path_.c_str(), name_.c_str()))
    {
    }
    ValueSnapshot(const ValueSnapshot&) = delete;
    ValueSnapshot& operator=(const ValueSnapshot&) = delete;

    void Restore() const
    {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path_.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
            return;
        if (saved_)
            RegSetValueExA(key, name_.c_str(), 0, saved_->type, saved_->data.data(), DWORD(saved_->data.size()));
        else
            RegDeleteValueA(key, name_.c_str());
        RegCloseKey(key);
    }

private:
    std::string path_;
    std::string name_;
    std::optional<SavedValue> saved_;
};

} // namespace testreg
