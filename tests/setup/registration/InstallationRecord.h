// What an installation leaves for later runs of the setup: the application
// registry key, the two shortcuts and the media-sense value. The guards put
// back whatever was there before a test, so tests may start from a machine
// without an installation and leave the prefix as they found it.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "ui/Application.h"
#include "base/Com.h"
#include "base/Handles.h"
#include "sysint/ShellLink.h"
#include "base/Text.h"
#include "base/TempFolder.h"
#include "setup/uUpd.h"
#include "tests/support/Folders.h"
#include "tests/support/Registry.h"

namespace record {

inline constexpr char kLinkFile[] = "\\Corvenna Ostrakine.lnk";
inline constexpr char kTcpipParameters[] = "System\\CurrentControlSet\\Services\\Tcpip\\Parameters";
inline constexpr char kMediaSense[] = "DisableDHCPMediaSense";

// ---------------------------------------------------------------- files

inline bool FileExists(const std::string& path)
{
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

inline bool FolderExists(const std::string& path)
{
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

inline std::optional<std::string> ReadBytes(const std::string& path)
{
    if (!FileExists(path))
        return std::nullopt;
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

using testfs::RemoveTree;

inline std::string Desktop() { return SpecialFolderPath(CSIDL_DESKTOP); }
inline std::string MakerFolder() { return SpecialFolderPath(CSIDL_PROGRAMS) + "\\Corvenna"; }
inline std::string DesktopLink() { return Desktop() + kLinkFile; }
inline std::string StartMenuLink() { return MakerFolder() + kLinkFile; }

// The target a shortcut file starts, read back through the shell.
inline std::string LinkTarget(const std::string& path)
{
    ComScope com;
    ComPtr<IShellLinkA> link;
    ComPtr<IPersistFile> file;
    char target[MAX_PATH] = {};
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   link.put_void())) &&
        SUCCEEDED(link.As(file)) && SUCCEEDED(file->Load(AnsiToWide(path).c_str(), STGM_READ)))
        link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
    return target;
}

// Files a test may create below the desktop and the Programs folder, and
// whether the maker's folder was there.
class ShortcutGuard {
public:
    ShortcutGuard()
    {
        makerFolderExisted_ = FolderExists(MakerFolder());
        for (const std::string& p : Paths())
            saved_.push_back(ReadBytes(p));
    }
    ~ShortcutGuard()
    {
        const std::vector<std::string> paths = Paths();
        for (size_t i = 0; i < paths.size(); ++i) {
            SetFileAttributesA(paths[i].c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(paths[i].c_str());
        }
        if (!makerFolderExisted_) {
            RemoveTree(MakerFolder());
            return;
        }
        CreateDirectoryA(MakerFolder().c_str(), nullptr);
        for (size_t i = 0; i < paths.size(); ++i)
            if (saved_[i])
                WriteBytes(paths[i], *saved_[i]);
    }

    // No shortcuts and no maker's folder: a machine never installed on.
    static void Clean()
    {
        for (const std::string& p : Paths())
            DeleteFileA(p.c_str());
        RemoveTree(MakerFolder());
    }

private:
    // The shortcuts, and plain files a test puts under their display name.
    static std::vector<std::string> Paths()
    {
        return {DesktopLink(), Desktop() + "\\Corvenna Ostrakine", StartMenuLink(),
                MakerFolder() + "\\Corvenna Ostrakine"};
    }

    bool makerFolderExisted_ = false;
    std::vector<std::optional<std::string>> saved_;
};

// ------------------------------------------------------------- registry

using testreg::KeyExists;
using testreg::ValueOf;

inline std::optional<std::string> AppPathValue()
{
    const auto v = ValueOf(kAppRegistryKey, kAppPathValue);
    if (!v || v->type != REG_SZ)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(v->data.data()));
}

inline std::optional<DWORD> MediaSenseValue()
{
    const auto v = ValueOf(kTcpipParameters, kMediaSense);
    if (!v || v->type != REG_DWORD || v->data.size() != sizeof(DWORD))
        return std::nullopt;
    return *reinterpret_cast<const DWORD*>(v->data.data());
}

inline void SetValue(const char* path, const char* name, DWORD type, const void* data, DWORD size)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

// The application key and its two parents as they were, and the media-sense
// value.
class RegistryGuard {
public:
    ~RegistryGuard()
    {
        appKey_.Restore();
        mediaSense_.Restore();
    }

    static void RemoveApplicationKey() { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kAppRegistryKey); }
    static void SetAppPath(const std::string& folder)
    {
        SetValue(kAppRegistryKey, kAppPathValue, REG_SZ, folder.c_str(), DWORD(folder.size() + 1));
    }
    static void SetMediaSense(DWORD value) { SetValue(kTcpipParameters, kMediaSense, REG_DWORD, &value, sizeof value); }

private:
    testreg::KeySnapshot appKey_{kAppRegistryKey, 2};
    testreg::ValueSnapshot mediaSense_{kTcpipParameters, kMediaSense};
};

// ------------------------------------------------------------- the window

// The real window, built from the setup's form description; exceptions are
// recorded instead of shown in a box.
class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Application().Initialize(); }

    void SetUp() override
    {
        previous_ = Application().SetExceptionDisplay([this](const Exception& e) { shown_.push_back(e.Message()); });
        ShortcutGuard::Clean();
        RegistryGuard::RemoveApplicationKey();
        // The temporary folder by a name the ANSI code page spells.
        base_ = AnsiTempFolder() + "zp-record-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : base_)
            if (c == '/')
                c = '-';
        RemoveTree(base_);
        ASSERT_TRUE(CreateDirectoryA(base_.c_str(), nullptr));
    }
    void TearDown() override
    {
        window_.reset();
        Application().ProcessMessages();
        Application().SetExceptionDisplay(previous_);
        RemoveTree(base_);
    }

    // A folder below this test's own, made empty.
    std::string Folder(const std::string& name)
    {
        const std::string path = base_ + "\\" + name;
        CreateDirectoryA(path.c_str(), nullptr);
        return path;
    }

    TuUpd& Open()
    {
        window_ = std::make_unique<TuUpd>();
        window_->Create();
        window_->Show();
        Application().ProcessMessages();
        return *window_;
    }

    RegistryGuard registry_;
    ShortcutGuard shortcuts_;
    std::unique_ptr<TuUpd> window_;
    std::vector<std::string> shown_;
    std::string base_;
    TApplication::ExceptionDisplay previous_;
};

} // namespace record
