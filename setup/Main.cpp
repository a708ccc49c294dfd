// Program start: the application object, the one main window, the message
// loop until that window is destroyed.
#include <windows.h>

#include "ui/Application.h"
#include "setup/uUpd.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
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
