// What the setup installs, in one place: the application's files and where
// each goes, the archives the setup carries, and the database server's tree
// with the programs that set it up. The procedures, the recovery and the
// firewall's list all read it from here; the names and texts Windows keeps
// for the product are in setup/Texts.h.
#pragma once

#include <vector>

#include "sysint/Firewall.h"

// The folder an installed file goes to.
enum class InstallPlace {
    AppFolder,    // the application folder the user chose
    SystemFolder, // Windows' system folder, where every program finds it
};

struct ApplicationFile {
    // The entry of the application archive.
    const char* entry;
    // The installed file's name, in place.
    const char* name;
    InstallPlace place;
    // A companion that runs on its own: while it runs, its file stays as it
    // is and the upgrade goes on without it.
    bool companion;
    // Its rule in the firewall's list of authorized applications; null for
    // a file that is no program.
    const wchar_t* firewallRule;
};

// The application's main executable: the shortcuts start it, the list of
// installed applications shows its icon, the end of an install starts it,
// and an uninstall removes it.
inline constexpr char kMainExecutable[] = "velkor.exe";
// The database client library, installed for every program of the machine.
inline constexpr char kClientLibrary[] = "gds32.dll";

// In the order they are staged: the main executable first, which an
// upgrade cannot do without.
inline constexpr ApplicationFile kApplicationFiles[] = {
    {kMainExecutable, kMainExecutable, InstallPlace::AppFolder, false, L"Ostrakine Corvenna Accounting"},
    {"fb_gds32.dll", kClientLibrary, InstallPlace::SystemFolder, false, nullptr},
    {"plovres.exe", "plovres.exe", InstallPlace::AppFolder, true, L"Corvenna Server"},
    {"plovrec.exe", "plovrec.exe", InstallPlace::AppFolder, true, L"Corvenna Quick Report"},
};

// The archive resources (type "zip") the setup carries: the application's
// files, and the database server's tree.
inline constexpr char kApplicationArchive[] = "cacfile";
inline constexpr char kServerArchive[] = "firebird";

// The database server's tree, below the application folder, and the two
// programs in it that set the server up: its install script (in the
// script's folder, which it expects to start in) and the runtime package
// the server needs.
inline constexpr char kServerTree[] = "Firebird-2.1.1.1";
inline constexpr char kServerScriptFolder[] = "bin";
inline constexpr char kServerInstallScript[] = "install_super.bat";
inline constexpr char kServerRuntimePackage[] = "system32\\vccrt8_win32.msi";

// The server's kept files, relative to the tree: what the customer or the
// server itself changes after the install (the database aliases, the
// server's settings, its users and their passwords). Written only where
// they are absent: an upgrade that put the packaged ones back would lose
// the customer's configuration and bring back the factory password.
inline constexpr const char* kServerKeptFiles[] = {"aliases.conf", "firebird.conf", "security2.fdb"};

// The server's programs that run as services, relative to the tree, in the
// order they are stopped: the guardian first, which would otherwise start
// the server again as soon as it stopped.
inline constexpr const char* kServerServicePrograms[] = {"bin\\fbguard.exe", "bin\\fbserver.exe"};

// The application's programs the firewall lets through, in the table's
// order.
inline std::vector<FirewallProgram> FirewallPrograms()
{
    std::vector<FirewallProgram> programs;
    for (const ApplicationFile& file : kApplicationFiles)
        if (file.firewallRule)
            programs.push_back({file.name, file.firewallRule});
    return programs;
}
