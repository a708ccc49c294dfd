// Program start: the library search made safe, the application object, the
// one main window, the message loop until that window is destroyed.
#include <windows.h>

#include "archive/loader/Zpdbind.h"
#include "base/SystemLibrary.h"
#include "ui/Application.h"
#include "setup/uUpd.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // The setup runs as administrator, usually from a Downloads folder:
    // before anything loads a library by name, the program's folder, the
    // current folder and PATH leave the search, and the worker library is
    // only ever the copy the setup carries.
    RestrictLibrarySearch();
    TZPDynamicBind::RequireCarriedCopy();

    // A run that was killed or lost power is mended before anything is shown.
    RecoverInterruptedInstall();

    TApplication& app = Application();
    app.Initialize();
    try {
        uUpd = &app.CreateForm<TuUpd>();
    } catch (...) {
        app.HandleException(std::current_exception());
        // Without its window the program has nothing to do; say so to
        // whoever started it instead of reporting success.
        return 1;
    }
    const int exitCode = app.Run();
    uUpd = nullptr;
    return exitCode;
}
