// The engine's platform on Windows: files through the ANSI file API, code
// pages through the system's conversions, and the optional diagnostic log.
#pragma once

#include <windows.h>

#include "worker/engine/platform.h"

// Operations that can fail report a 32-bit error code through an out-parameter, and ErrorText
// turns such a code into readable text.
class Win32FileSystem final : public FileSystem {
public:
    PathState Query(const std::string& path) override;
    bool CreateFolder(const std::string& path) override;
    std::unique_ptr<HeldFolder> HoldFolder(const std::string& path, HoldRefusal& refusal) override;
    std::unique_ptr<ArchiveSource> OpenArchive(const std::string& path, std::uint32_t& error) override;
    // Writing goes to a separate temporary file beside the target, whose name is returned in
    // temporary; ReplaceWith later moves it onto the target once the entry is whole, and
    // RemoveTemporary deletes it otherwise.
    std::unique_ptr<OutputFile> CreateTemporary(const std::string& target, std::string& temporary,
                                                std::uint32_t& error) override;
    bool ReplaceWith(const std::string& temporary, const std::string& target, std::uint32_t& error) override;
    void RemoveTemporary(const std::string& temporary) override;
    bool SetAttributes(const std::string& path, std::uint32_t attributes, std::uint32_t& error) override;
    std::string FullPath(const std::string& path) override;
    std::string ErrorText(std::uint32_t error) override;
};

class Win32CodePages final : public CodePages {
public:
    std::string OemToAnsi(const std::string& text) override;
    std::string AnsiToOem(const std::string& text) override;
    // Unlike the two OEM conversions, this one returns std::optional, so callers must handle the
    // case where no ANSI text is produced.
    std::optional<std::string> Utf8ToAnsi(const std::string& text) override;
};

class Win32Platform final : public WorkerPlatform {
public:
    // The handle is only stored; no destructor is declared, so this class never frees the module.
    explicit Win32Platform(HMODULE library) : library_(library) {}
    // Both accessors return references to members, valid only while this Win32Platform lives.
    FileSystem& Files() override { return files_; }
    CodePages& Codes() override { return codes_; }
    std::unique_ptr<DiagnosticLog> OpenLog() override;
    std::string LibraryPath() override;

private:
    HMODULE library_;
    Win32FileSystem files_;
    Win32CodePages codes_;
};

// The full path of a module, in ANSI.
std::string ModulePath(HMODULE module);
