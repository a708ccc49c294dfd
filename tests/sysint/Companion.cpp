// A program that does nothing but stay running, so the process finder has
// something to find. Arguments: the id of the test program that started it
// and the name of an event to set once it runs (its modules are all loaded
// by then). It ends when the test ends it, or on its own once the test
// program is gone, so a test that dies half-way leaves nothing behind.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10)));
    if (!parent)
        return 3;
    if (HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2])) {
        SetEvent(ready);
        CloseHandle(ready);
    }
    // The ceiling is a last resort should the wait itself misbehave.
    WaitForSingleObject(parent, 10 * 60 * 1000);
    CloseHandle(parent);
    return 0;
}
