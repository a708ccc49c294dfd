// The optional diagnostic log. It is configured by an ".INI" file named
// after the library and lying next to it, section "UNZIP":
//
//   Level  1 logs at the verbose level, 2 and 3 at the trace level; at 3 the
//          file is reopened for every line, so nothing is lost to a crash
//   Path   folder of the log (default ".")
//   Name   file name (default "ZPWork*", at least 4 characters); a final
//          "*" becomes "[<stamp>].log" so that each day and time get a file
//
// Each line is the message code as "%-6x", two blanks, the text and CR LF.
#include "worker/library/win32_platform.h"

#include "core/base/Format.h"
#include "base/Handles.h"

namespace {

constexpr std::size_t kMaxLogPath = 300;

class FileLog final : public DiagnosticLog {
public:
    FileLog(std::string path, int level) : path_(std::move(path)), level_(level) {}

    bool Start()
    {
        if (!Open())
            return false;
        Write("ZPWork_Dll Error Log\r\n");
        Write("UNZIP\r\n");
        if (level_ >= 3)
            file_.reset();
        return true;
    }

    int Level() const override { return level_; }

    void Line(std::uint32_t code, const std::string& text) override
    {
        if (!file_ && !Open())
            return;
        Write(Format("%-6x  %s\r\n", code, text.c_str()));
        if (level_ >= 3)
            file_.reset();
    }

private:
    bool Open()
    {
        // FILE_APPEND_DATA alone: every write lands at the end, also when
        // several calls append to the same log.
        file_.reset(CreateFileA(path_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        return file_.valid();
    }

    void Write(const std::string& line)
    {
        DWORD written = 0;
        WriteFile(file_.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }

    std::string path_;
    int level_;
    UniqueFile file_;
};

std::string ProfileString(const char* key, const char* fallback, const std::string& ini)
{
    char buffer[MAX_PATH * 2];
    const DWORD n = GetPrivateProfileStringA("UNZIP", key, fallback, buffer, sizeof buffer, ini.c_str());
    return std::string(buffer, n);
}

} // namespace

std::unique_ptr<DiagnosticLog> Win32Platform::OpenLog()
{
    std::string ini = ModulePath(library_);
    const std::size_t dot = ini.find_last_of(".\\/");
    if (ini.empty() || dot == std::string::npos || ini[dot] != '.')
        return nullptr;
    ini = ini.substr(0, dot) + ".INI";
    if (GetFileAttributesA(ini.c_str()) == INVALID_FILE_ATTRIBUTES)
        return nullptr;
    const int level = static_cast<int>(GetPrivateProfileIntA("UNZIP", "Level", 0, ini.c_str()));
    if (level < 1)
        return nullptr;

    std::string folder = ProfileString("Path", ".", ini);
    if (folder.empty())
        folder = ".";
    std::string name = ProfileString("Name", "ZPWork*", ini);
    if (name.size() < 4)
        name = "ZPWork*";
    if (name.back() == '*') {
        SYSTEMTIME t;
        GetLocalTime(&t);
        const unsigned stamp = (static_cast<unsigned>(t.wYear % 100) << 25) | (t.wMonth << 21) | (t.wDay << 16) |
                               (t.wHour << 11) | (t.wMinute << 5) | (t.wSecond / 2);
        name.pop_back();
        name += Format("[%X].log", stamp);
    }
    if (folder.back() != '\\' && folder.back() != '/')
        folder += '\\';
    const std::string path = folder + name;
    if (path.size() > kMaxLogPath)
        return nullptr;
    auto log = std::make_unique<FileLog>(path, level > 3 ? 3 : level);
    if (!log->Start())
        return nullptr;
    return log;
}
