// Program start: the library search made safe, the command line, the log,
// one setup at a time, then the one main window and its message loop, or,
// silent, the chosen procedure without a window: the log is the silent
// run's only face. The exit code is the Windows installer's
// (setup/Deployment.h).
#include <windows.h>

#include "archive/loader/Zpdbind.h"
#include "base/SystemLibrary.h"
#include "base/Text.h"
#include "core/base/Format.h"
#include "core/cmdline/SetupCommandLine.h"
#include "setup/Deployment.h"
#include "payload/ArchivePassword.h"
#include "setup/Log.h"
#include "setup/Texts.h"
#include "setup/procedures/Install.h"
#include "setup/procedures/Installation.h"
#include "setup/procedures/Recovery.h"
#include "setup/procedures/Uninstall.h"
#include "setup/uUpd.h"
#include "sysint/ProcessFinder.h"
#include "ui/Application.h"

namespace {

// The log asked for, opened before anything else is done; false when it
// cannot be written (then nothing is done, and the user is told unless
// silent).
bool OpenLogAsked(const SetupCommandLine& command)
{
    if (!command.logFile)
        return true;
    DWORD error = 0;
    if (OpenSetupLog(*command.logFile, error))
        return true;
    std::wstring text = Utf8ToWide(Format(texts::LogCannotBeWritten, WideToUtf8(*command.logFile).c_str(),
                                          SystemErrorUtf8(error).c_str()));
    SetupMessageBox(nullptr, text, kBoxCaption, MB_OK | MB_ICONSTOP);
    return false;
}

// The silent run's face: nothing to see; the log has every step and every
// box, each box answered with its default button. It answers the archive
// component's events as the window does.
class TSilentFace : public TMessageBoxReport {
public:
    TSilentFace() : TMessageBoxReport(nullptr) {}

    void Progress(double) override {}
    void Status(const std::wstring&) override {}

    void ZipPilotMessage(TCustomZipPilot*, std::int32_t, const std::string& message)
    {
        ReportComponentMessage(message, *this);
    }
    void ZipPilotPasswordError(TCustomZipPilot*, bool, std::string& newPassword, const std::string&, std::uint32_t&,
                               ZipDialogButton&)
    {
        newPassword = ArchivePassword();
    }
};

// The chosen procedure, unattended and without a window, in the folder of
// the command line or else the one the machine offers, as the window would
// have run it.
void RunSilently(const SetupCommandLine& command)
{
    const FoundInstallation found = FindInstallation();
    if (found.problem)
        Application().ShowException(*found.problem);
    const std::wstring folder = command.folder ? WithoutTrailingBackslashes(*command.folder) : found.Folder();
    Log(DescribeRun(command.uninstall, true, found.registered, folder));
    TSilentFace face;
    if (command.uninstall) {
        UninstallApplication(FolderToUninstall(folder), face);
        return;
    }
    // The component the window would make, without a window for the
    // dialogs an unattended run never shows.
    TZipPilot zip(nullptr, TZipPilotCreation::Loading);
    zip.Events().OnMessage = TMessageEvent::Bind<&TSilentFace::ZipPilotMessage>(&face);
    zip.Events().OnPasswordError = TPasswordErrorEvent::Bind<&TSilentFace::ZipPilotPasswordError>(&face);
    zip.Loaded();
    zip.SetUnattended(true);
    // Nothing is started on the machine it was deployed to.
    TInstallProcedure({folder, zip, nullptr, nullptr, ::FindProcessByName}, face).Run();
}

int Run(const SetupCommandLine& command)
{
    TApplication& app = Application();
    app.Initialize();

    // An uninstall started from the list of installed applications runs in
    // a temporary copy, so that the copy in the application folder can go.
    if (!command.Malformed() && !command.help && ShouldHandOffUninstall(command)) {
        const int handedOver = HandOffUninstall(command);
        if (handedOver >= 0)
            return handedOver;
        // Done here instead; this copy stays until the next restart.
        DeleteWhenSetupEnds(WideToAnsi(OwnImagePath()));
    }

    if (!OpenLogAsked(command))
        return kExitLogFailure;
    Log("Setup " + ProductVersion() + ": " + WideToUtf8(GetCommandLineW()));
    if (command.Malformed() || command.help) {
        std::wstring text = Utf8ToWide(texts::Usage);
        if (command.Malformed())
            text = Utf8ToWide(Format(texts::UnknownSwitch, WideToUtf8(command.error).c_str())) + L"\n\n" + text;
        SetupMessageBox(nullptr, text, kBoxCaption, MB_OK | (command.help ? MB_ICONINFORMATION : MB_ICONSTOP));
        return command.help ? kExitSuccess : kExitBadCommandLine;
    }

    TSetupInstanceGuard guard;
    if (!guard.Acquire()) {
        SetupMessageBox(nullptr, Utf8ToWide(texts::AnotherSetupRunning), kBoxCaption, MB_OK | MB_ICONINFORMATION);
        return kExitAnotherSetup;
    }
    // A run that was killed or lost power is mended before anything is
    // shown; under the guard, so that two setups never mend at once.
    RecoverAtStartUp();

    // Every exception the procedures let through goes to the log; shown
    // as the toolkit shows it unless silent.
    app.SetExceptionDisplay([&app](const Exception& e) {
        HWND owner = nullptr;
        if (app.MainForm() && app.MainForm()->Handle() && IsWindowVisible(app.MainForm()->Handle()))
            owner = app.MainForm()->Handle();
        SetupMessageBox(owner, MessageToWide(e.Message()), app.Title(), MB_OK | MB_ICONSTOP);
    });
    if (command.silent) {
        app.Guard([&command] { RunSilently(command); });
        return ProcedureExitCode();
    }
    try {
        uUpd = &app.CreateForm<TuUpd>();
        uUpd->ApplyCommandLine(command);
    } catch (...) {
        app.HandleException(std::current_exception());
        // Without its window the program has nothing to do.
        return kExitFailure;
    }
    app.Run();
    uUpd = nullptr;
    return ProcedureExitCode();
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // The setup runs as administrator, usually from a Downloads folder:
    // before anything loads a library by name, the program's folder, the
    // current folder and PATH leave the search, and the worker library is
    // only ever the copy the setup carries.
    RestrictLibrarySearch();
    TZPDynamicBind::RequireCarriedCopy();
    HoldOwnImage();

    const SetupCommandLine command = ParseSetupCommandLine(GetCommandLineW());
    SetSetupSilent(command.silent);
    const int exitCode = Run(command);
    Log(Format("Exit code %d", exitCode));
    FinishSetup(command, exitCode);
    CloseSetupLog();
    return exitCode;
}
