// A program that tells where it was started: it writes its current folder,
// as UTF-16, into "started.txt" in that folder and ends.
#include <windows.h>

int main()
{
    wchar_t folder[MAX_PATH * 2] = {};
    const DWORD length = GetCurrentDirectoryW(MAX_PATH * 2, folder);
    if (length == 0 || length >= MAX_PATH * 2)
        return 2;
    HANDLE file = CreateFileW(L"started.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, folder, length * sizeof(wchar_t), &written, nullptr);
    CloseHandle(file);
    return ok ? 0 : 4;
}
