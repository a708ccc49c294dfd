// Drives one extraction through a command record, the way the component
// does, with a callback of the test's own that records every callback and
// answers through the callback record. The same harness runs the portable
// call frame natively and the real library under Wine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "worker/protocol/ZpRecords.h"
#include "tests/support/ZipBuilder.h"

struct Event {
    std::int32_t code = 0;
    std::int32_t arg1 = 0, arg2 = 0, arg3 = 0;
    std::int64_t size = 0;
    std::string text;
};
std::ostream& operator<<(std::ostream& os, const Event& e);

// What runs the command: a plain function, or the library's entry point
// itself (stdcall, which differs from a plain function at 32 bits).
using Runner = std::function<std::int32_t(const ZpUnzipCommand*)>;

// A folder of its own under the system's temporary folder, removed after.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::filesystem::path& Path() const { return path_; }
    std::string Text() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

class UnzipCall {
public:
    // The callback's answer: may write ActionCode, Arg1 or Reply into the
    // record; returns what the callback returns (0 continue).
    using Answer = std::function<std::int32_t(ZpCallbackRecord&, const Event&)>;

    UnzipCall(const std::string& archivePath, const std::string& folder);
    UnzipCall(const UnzipCall&) = delete;
    UnzipCall& operator=(const UnzipCall&) = delete;

    ZpUnzipCommand command{};
    Answer answer;
    bool withCallback = true;
    bool withArchivePath = true;
    std::vector<Event> events;

    void Specs(const std::vector<std::string>& specs);
    void ToMemory(Bytes& block);
    void Password(const std::string& password);
    std::int32_t Run(Runner runner);

    std::vector<Event> Of(std::int32_t code) const;
    bool HasMessage(const std::string& part) const;
    std::string Messages() const; // every message text, one per line
    std::vector<ZpSpecEntry> specEntries;

private:
    static std::int32_t ZP_STDCALL Callback(void* caller, ZpCallbackRecord* record);

    std::string archive_;
    std::vector<char> folder_;
    std::vector<std::string> specTexts_;
    std::string password_;
};

void SetReply(ZpCallbackRecord& record, const std::string& text);
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);
Bytes ReadFile(const std::filesystem::path& path);
