// The engine's platform on POSIX systems, for native tests and fuzzing:
// "\" in paths becomes "/", code pages are left as they are, there is no
// diagnostic log. Symbolic links stand for Windows' links and junctions.
#pragma once

#include "worker/engine/platform.h"

class PosixFileSystem final : public FileSystem {
public:
    PathState Query(const std::string& path) override;
    bool CreateFolder(const std::string& path) override;
    std::unique_ptr<HeldFolder> HoldFolder(const std::string& path, HoldRefusal& refusal) override;
    std::unique_ptr<ArchiveSource> OpenArchive(const std::string& path, std::uint32_t& error) override;
    std::unique_ptr<OutputFile> CreateTemporary(const std::string& target, std::string& temporary,
                                                std::uint32_t& error) override;
    bool ReplaceWith(const std::string& temporary, const std::string& target, std::uint32_t& error) override;
    void RemoveTemporary(const std::string& temporary) override;
    bool SetAttributes(const std::string& path, std::uint32_t attributes, std::uint32_t& error) override;
    std::string FullPath(const std::string& path) override;
    std::string ErrorText(std::uint32_t error) override;
};

class IdentityCodePages final : public CodePages {
public:
    std::string OemToAnsi(const std::string& text) override { return text; }
    std::string AnsiToOem(const std::string& text) override { return text; }
};

class PosixPlatform final : public WorkerPlatform {
public:
    FileSystem& Files() override { return files_; }
    CodePages& Codes() override { return codes_; }
    std::unique_ptr<DiagnosticLog> OpenLog() override { return nullptr; }
    std::string LibraryPath() override { return "(native)"; }

private:
    PosixFileSystem files_;
    IdentityCodePages codes_;
};
