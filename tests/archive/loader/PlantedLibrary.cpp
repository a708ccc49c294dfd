// A library somebody placed where a program might load it by mistake: when
// any process loads it, it appends its own path and a line break to the file
// the environment variable ZP_PLANTED_MARKER names. Built under the worker's
// file name and under the names of system libraries; a test looks for the
// marker file and fails on any line in it.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    char marker[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA("ZP_PLANTED_MARKER", marker, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return TRUE;
    char line[MAX_PATH + 2] = {};
    DWORD size = GetModuleFileNameA(instance, line, MAX_PATH);
    line[size++] = '\r';
    line[size++] = '\n';
    HANDLE file = CreateFileA(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, line, size, &written, nullptr);
        CloseHandle(file);
    }
    return TRUE;
}
