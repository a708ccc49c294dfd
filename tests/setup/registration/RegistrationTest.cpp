// Registration of an installation on the real window: the desktop and
// Start-menu shortcuts of the main executable and "AppPath", on a machine
// never installed on, over an earlier installation, and when a shortcut
// cannot be made.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "tests/setup/registration/InstallationRecord.h"

namespace record {
namespace {

// A plain file the shell shows under the shortcut's display name: the
// shortcut maker finds it and cannot load it.
void BlockWithPlainFile(const std::string& folder)
{
    CreateDirectoryA(folder.c_str(), nullptr);
    WriteBytes(folder + "\\Corvenna Ostrakine", "not a shortcut");
}

struct Registration {
    const char* name;
    // Runs with the folder of an earlier installation (made already).
    std::function<void(TuUpd&, const std::string& earlier)> prepare;
    // What each shortcut starts afterwards: the new installation's, the
    // earlier one's, or none.
    enum Target { New, Earlier, None } desktop, startMenu;
    const char* error; // leaves RegisterInstallation, or null
    bool appPathWritten;
};

std::ostream& operator<<(std::ostream& os, const Registration& r) { return os << r.name; }

const Registration kRegistrations[] = {
    {"fresh machine", nullptr, Registration::New, Registration::New, nullptr, true},
    {"maker's folder already there", [](TuUpd&, const std::string&) { CreateDirectoryA(MakerFolder().c_str(), nullptr); },
     Registration::New, Registration::New, nullptr, true},
    // An upgrade into another folder: the shortcuts stay as they are.
    {"upgrade into another folder",
     [](TuUpd& w, const std::string& earlier) {
         w.Edit_AppPath->SetText(AnsiToWide(earlier));
         w.RegisterInstallation();
     },
     Registration::Earlier, Registration::Earlier, nullptr, true},
    // The maker's folder shows a plain file under the link name: the
    // second way, through the Programs folder, writes the shortcut beside it.
    {"Start-menu shortcut by the second way", [](TuUpd&, const std::string&) { BlockWithPlainFile(MakerFolder()); },
     Registration::New, Registration::New, nullptr, true},
    // Without the desktop shortcut nothing else is registered.
    {"desktop shortcut fails", [](TuUpd&, const std::string&) { BlockWithPlainFile(Desktop()); },
     Registration::None, Registration::None, "Error loading the existing IShellLink", false},
};

class Registers : public WindowTest, public ::testing::WithParamInterface<Registration> {};

TEST_P(Registers, ShortcutsAndAppPath)
{
    const Registration& r = GetParam();
    const std::string earlier = Folder("Earlier");
    const std::string folder = Folder("Acc");
    TuUpd& w = Open();
    if (r.prepare)
        r.prepare(w, earlier);
    const std::optional<std::string> appPathBefore = AppPathValue();
    const std::optional<std::string> desktopBefore = ReadBytes(DesktopLink());
    const std::optional<std::string> startMenuBefore = ReadBytes(StartMenuLink());

    w.Edit_AppPath->SetText(AnsiToWide(folder));
    std::string error;
    try {
        w.RegisterInstallation();
    } catch (const Exception& e) {
        error = e.Message();
    }
    EXPECT_EQ(error, r.error ? r.error : "");

    auto expectLink = [&](const std::string& path, Registration::Target target,
                          const std::optional<std::string>& before) {
        SCOPED_TRACE(path);
        if (target == Registration::None) {
            EXPECT_FALSE(FileExists(path));
            return;
        }
        ASSERT_TRUE(FileExists(path));
        const std::string& installed = target == Registration::New ? folder : earlier;
        EXPECT_EQ(LinkTarget(path), installed + "\\velkor.exe");
        if (before) {
            EXPECT_TRUE(ReadBytes(path) == before) << "an existing shortcut is left as it was";
        }
    };
    expectLink(DesktopLink(), r.desktop, desktopBefore);
    expectLink(StartMenuLink(), r.startMenu, startMenuBefore);
    if (r.appPathWritten) {
        EXPECT_EQ(AppPathValue(), folder);
    } else {
        EXPECT_EQ(AppPathValue(), appPathBefore) << "the registry keeps what it had";
    }
    EXPECT_TRUE(shown_.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, Registers, ::testing::ValuesIn(kRegistrations));

// Everything a new shortcut holds, read back from both files.
TEST_F(WindowTest, NewShortcutsStartTheMainExecutableInItsFolder)
{
    const std::string folder = Folder("Acc");
    TuUpd& w = Open();
    w.Edit_AppPath->SetText(AnsiToWide(folder));
    w.RegisterInstallation();
    for (const std::string& path : {DesktopLink(), StartMenuLink()}) {
        SCOPED_TRACE(path);
        ComScope com;
        ComPtr<IShellLinkA> link;
        ComPtr<IPersistFile> file;
        ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.put_void()),
                  S_OK);
        ASSERT_EQ(link.As(file), S_OK);
        ASSERT_EQ(file->Load(AnsiToWide(path).c_str(), STGM_READ), S_OK);
        char text[MAX_PATH];
        int index = -1;
        link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
        EXPECT_EQ(std::string(text), folder + "\\velkor.exe");
        link->GetIconLocation(text, MAX_PATH, &index);
        EXPECT_EQ(std::string(text), folder + "\\velkor.exe");
        EXPECT_EQ(index, 0);
        link->GetArguments(text, MAX_PATH);
        EXPECT_EQ(std::string(text), "");
        link->GetWorkingDirectory(text, MAX_PATH);
        EXPECT_EQ(std::string(text), folder);
        link->GetDescription(text, MAX_PATH);
        EXPECT_EQ(std::string(text), "");
    }
    const auto value = ValueOf(kAppRegistryKey, kAppPathValue);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, DWORD(REG_SZ));
}

} // namespace
} // namespace record
