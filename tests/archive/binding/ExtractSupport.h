// Shared pieces of the extraction tests: a scratch folder per test, fixture
// archives written there, a component wired to the built worker library,
// and a recorder of the events an extraction raises.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "archive/ZipPilot.h"
#include "base/TempFolder.h"
#include "tests/support/Folders.h"
#include "tests/support/ZipBuilder.h"

namespace extest {

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

inline std::string StreamText(TZipStream& s) { return std::string(s.Bytes().begin(), s.Bytes().end()); }

inline bool IsFile(const std::string& path)
{
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

inline bool IsFolder(const std::string& path)
{
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

using testfs::RemoveTree;

// Names in a folder, sorted.
inline std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA f;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &f);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = f.cFileName;
            if (name != "." && name != "..")
                names.push_back(name);
        } while (FindNextFileA(h, &f));
        FindClose(h);
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string CurrentFolder()
{
    char buffer[MAX_PATH + 1] = {};
    GetCurrentDirectoryA(sizeof buffer, buffer);
    return buffer;
}

// A fresh folder below the temporary folder, gone with the object. The
// current folder is put back too: extracting into a folder moves it there.
class Scratch {
public:
    explicit Scratch(const std::string& tag) : previous_(CurrentFolder())
    {
        // By a name the ANSI code page spells, whatever the user's name.
        const std::string temp = AnsiTempFolder();
        std::string safe;
        for (char c : tag)
            safe += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        path_ = temp + "zpext-" + safe + "-" + std::to_string(GetCurrentProcessId());
        RemoveTree(path_);
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~Scratch()
    {
        SetCurrentDirectoryA(previous_.c_str());
        RemoveTree(path_);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }
    std::string Write(const std::string& name, const Bytes& bytes) const
    {
        const std::string p = *this / name;
        WriteFile(p, AsText(bytes));
        return p;
    }

private:
    std::string previous_;
    std::string path_;
};

// What the events of an extraction saw, in order.
struct Events {
    struct Message {
        std::int32_t code;
        std::string text;
    };
    struct Overwrite {
        std::string file;
        bool isOlder;
        bool proposed;
        std::int32_t dirIndex;
    };
    struct Crc {
        std::string file;
        std::uint32_t found;
        std::uint32_t expected;
    };
    struct Skip {
        std::string file;
        UnZipSkipTypes type;
        std::int32_t error;
    };
    struct Password {
        std::string file;
        std::uint32_t repeat;
    };

    std::vector<Message> messages;
    std::vector<Overwrite> overwrites;
    std::vector<Crc> crcs;
    std::vector<Skip> skips;
    std::vector<Password> passwords;
    int progressReports = 0;
    // The worker announces every batch it starts, even an empty one; the
    // component's own listing never does.
    int batches = 0;

    // Answers and hooks; unset ones leave the default.
    bool overwriteAnswer = true;
    bool crcAnswer = true;
    std::string passwordAnswer;
    ZipDialogButton passwordAction = zdbOK;
    std::function<void(std::int32_t, const std::string&)> onMessage;
    std::function<void()> onOverwrite;
    std::function<void(ProgressType)> onProgress;

    void OnMessage(TCustomZipPilot*, std::int32_t code, const std::string& text)
    {
        messages.push_back({code, text});
        if (onMessage)
            onMessage(code, text);
    }
    void OnProgress(TCustomZipPilot*, ProgressType type, const std::string&, std::int64_t)
    {
        ++progressReports;
        if (type == ProgressType::BatchItemCount)
            ++batches;
        if (onProgress)
            onProgress(type);
    }
    void OnExtractOverwrite(TCustomZipPilot*, const std::string& file, bool isOlder, bool& doOverwrite,
                            std::int32_t dirIndex)
    {
        overwrites.push_back({file, isOlder, doOverwrite, dirIndex});
        if (onOverwrite)
            onOverwrite();
        doOverwrite = overwriteAnswer;
    }
    void OnCRC32Error(TCustomZipPilot*, const std::string& file, std::uint32_t found, std::uint32_t expected,
                      bool& doExtract)
    {
        crcs.push_back({file, found, expected});
        doExtract = crcAnswer;
    }
    void OnExtractSkipped(TCustomZipPilot*, const std::string& file, UnZipSkipTypes type, std::int32_t error)
    {
        skips.push_back({file, type, error});
    }
    void OnPasswordError(TCustomZipPilot*, bool, std::string& password, const std::string& file,
                         std::uint32_t& repeat, ZipDialogButton& action)
    {
        passwords.push_back({file, repeat});
        password = passwordAnswer;
        action = passwordAction;
    }

    // Messages and progress only: the other events keep their defaults
    // until a test attaches them.
    void Attach(TCustomZipPilot& zip)
    {
        zip.Events().OnMessage = TMessageEvent::Bind<&Events::OnMessage>(this);
        zip.Events().OnProgress = TProgressEvent::Bind<&Events::OnProgress>(this);
    }
    void AttachOverwrite(TCustomZipPilot& zip)
    {
        zip.Events().OnExtractOverwrite = TExtractOverwriteEvent::Bind<&Events::OnExtractOverwrite>(this);
    }
    void AttachCrc(TCustomZipPilot& zip) { zip.Events().OnCRC32Error = TCRC32ErrorEvent::Bind<&Events::OnCRC32Error>(this); }
    void AttachSkipped(TCustomZipPilot& zip)
    {
        zip.Events().OnExtractSkipped = TExtractSkippedEvent::Bind<&Events::OnExtractSkipped>(this);
    }
    void AttachPassword(TCustomZipPilot& zip)
    {
        zip.Events().OnPasswordError = TPasswordErrorEvent::Bind<&Events::OnPasswordError>(this);
    }

    bool Heard(std::int32_t code) const
    {
        for (const auto& m : messages)
            if (m.code == code)
                return true;
        return false;
    }
};

// The component as the setup holds it, finding the library that this build
// made, never showing a dialog.
inline void UseBuiltWorker(TCustomZipPilot& zip)
{
    zip.SetDLLDirectory(ZP_WORKER_DIR);
    zip.SetUnattended(true);
}

} // namespace extest
