/*
 * Holds the setup log as one file handle for the whole process. OpenSetupLog makes a new file and
 * starts it with the UTF-8 byte-order mark. Log adds a time-stamped line only while that handle is
 * open, so it does nothing before OpenSetupLog succeeds or after CloseSetupLog. SetupMessageBox
 * logs each box and shows it only outside silent mode.
 */
#include "setup/Log.h"

#include "archive/reporting/Ezippilot.h"
#include "base/Handles.h"
#include "base/Text.h"
#include "core/base/Format.h"
#include "ui/Application.h"

namespace {

bool g_silent = false;
UniqueFile g_log;

// Neither the result nor the count written is checked, so a line that cannot be written is simply
// lost.
void WriteAll(HANDLE file, const std::string& bytes) noexcept
{
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

} // namespace

bool SetupIsSilent() noexcept { return g_silent; }
void SetSetupSilent(bool silent) noexcept { g_silent = silent; }

bool OpenSetupLog(const std::wstring& path, DWORD& error)
{
    DeleteFileW(path.c_str());
    // With CREATE_NEW, a file the delete could not remove makes this fail rather than be written
    // into.
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        error = GetLastError();
        return false;
    }
    WriteAll(file.get(), "\xEF\xBB\xBF");
    g_log = std::move(file);
    return true;
}

void CloseSetupLog() noexcept
{
    // Flushed first, so the last lines are on the disk before the handle goes.
    if (g_log)
        FlushFileBuffers(g_log.get());
    g_log.reset();
}

void Log(const std::string& utf8) noexcept
{
    if (!g_log)
        return;
    try {
        SYSTEMTIME t;
        GetLocalTime(&t);
        // Each line goes out at once: a run that is killed keeps what it did.
        WriteAll(g_log.get(), Format("%04u-%02u-%02u %02u:%02u:%02u.%03u  %s\r\n", t.wYear, t.wMonth, t.wDay, t.wHour,
                                     t.wMinute, t.wSecond, t.wMilliseconds, utf8.c_str()));
    } catch (...) {
        // Out of memory: the line is lost, the setup goes on.
    }
}

std::string AnsiToUtf8(const std::string& ansi) { return WideToUtf8(AnsiToWide(ansi)); }

std::string SystemErrorUtf8(DWORD error)
{
    return Format("%lu: %s", static_cast<unsigned long>(error), AnsiToUtf8(SystemErrorText(error)).c_str());
}

std::string MessageUtf8(const Exception& e) { return WideToUtf8(MessageToWide(e.Message())); }

int SetupMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type)
{
    Log("Message [" + WideToUtf8(caption) + "]: " + WideToUtf8(text));
    // Any box type, even one asking yes or no, is answered IDOK here.
    if (g_silent)
        return IDOK;
    return MessageBoxW(owner, text.c_str(), caption.c_str(), type);
}
