/*
 * Test harness for the worker engine: a unique temporary folder removed with its contents, file
 * read and write helpers, and UnzipCall, which builds a ZpUnzipCommand aimed at its own static
 * Callback. Each callback is copied into an Event and kept, then handed to the test's optional
 * answer, whose return value goes back to the worker. Specs, ToMemory and Password configure the
 * call beforehand, and Run then refreshes the pointers and flags taken from the call's members,
 * clears the recorded events and passes the command to the runner. Of, HasMessage and Messages
 * query the events afterwards.
 */
#include "tests/worker/engine/unzip_harness.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

std::ostream& operator<<(std::ostream& os, const Event& e)
{
    // Arg2 is printed in hexadecimal and the stream is set back to decimal afterwards.
    return os << "{code " << e.code << ", arg1 " << e.arg1 << ", arg2 0x" << std::hex << e.arg2 << std::dec
              << ", arg3 " << e.arg3 << ", size " << e.size << ", \"" << e.text << "\"}";
}

TempFolder::TempFolder()
{
    static std::atomic<unsigned> counter{0};
    // The clock tick and a process-wide counter together keep two folders made in the same tick
    // apart.
    const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path() /
            ("zp-test-" + std::to_string(tick % 1000000007) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder()
{
    // The error_code overloads keep the destructor from throwing; failures are ignored and removal
    // simply stops.
    std::error_code ec;
    // Read-only files the tests made would stop the removal.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

UnzipCall::UnzipCall(const std::string& archivePath, const std::string& folder) : archive_(archivePath)
{
    command.OwnerWindow = nullptr;
    command.Caller = this;
    command.CallerVersion = ZP_WORKER_VERSION;
    command.CallbackProc = &UnzipCall::Callback;
    command.Quiet = 1;
    command.PasswordTries = 3;
    command.KeepDirNames = 1;
    command.RecordCheck = ZP_RECORD_CHECK;
    // 261 zero bytes with at most 260 copied keeps the folder terminated; a longer folder is cut
    // at 260 characters.
    folder_.assign(261, '\0');
    std::strncpy(folder_.data(), folder.c_str(), 260);
    command.ExtractFolder = folder.empty() ? nullptr : folder_.data();
    password_.clear();
    // Run sets this again, since Password reassigns password_ and may leave this pointer stale.
    command.PasswordText = password_.c_str();
}

void UnzipCall::Specs(const std::vector<std::string>& specs)
{
    // The pointers stored below point into this copy, so it must stay unchanged until Run; another
    // call to Specs replaces both.
    specTexts_ = specs;
    specEntries.assign(specTexts_.size(), ZpSpecEntry{});
    for (std::size_t i = 0; i < specTexts_.size(); ++i)
        specEntries[i].Text = specTexts_[i].c_str();
}

void UnzipCall::ToMemory(Bytes& block)
{
    command.ToMemory = 1;
    // The block must outlive Run; the worker writes into it directly.
    command.OutBlock = block.data();
    command.OutBlockSize = static_cast<std::uint32_t>(block.size());
}

void UnzipCall::Password(const std::string& password)
{
    password_ = password;
}

std::int32_t UnzipCall::Run(Runner runner)
{
    // Every pointer is taken here from the current members, so settings made after construction
    // take effect and no pointer left over from an earlier run is used.
    command.ArchivePath = withArchivePath ? archive_.c_str() : nullptr;
    command.PasswordText = password_.c_str();
    command.CallbackProc = withCallback ? &UnzipCall::Callback : nullptr;
    command.SpecCount = static_cast<std::int32_t>(specEntries.size());
    command.SpecList = specEntries.empty() ? nullptr : specEntries.data();
    command.Caller = this;
    events.clear();
    return runner(&command);
}

std::int32_t ZP_STDCALL UnzipCall::Callback(void* caller, ZpCallbackRecord* record)
{
    auto* self = static_cast<UnzipCall*>(caller);
    Event e;
    e.code = record->ActionCode;
    e.arg1 = record->Arg1;
    e.arg2 = record->Arg2;
    e.arg3 = record->Arg3;
    e.size = record->Size;
    // ItemText is not copied for ABORT_HANDLE callbacks.
    if (record->ItemText != nullptr && e.code != ZP_ACTION_ABORT_HANDLE)
        e.text = record->ItemText;
    // The event is stored before the answer runs, so it is kept even when the answer throws.
    self->events.push_back(e);
    return self->answer ? self->answer(*record, e) : 0;
}

std::vector<Event> UnzipCall::Of(std::int32_t code) const
{
    std::vector<Event> out;
    for (const Event& e : events)
        if (e.code == code)
            out.push_back(e);
    return out;
}

bool UnzipCall::HasMessage(const std::string& part) const
{
    for (const Event& e : events)
        if (e.code == ZP_ACTION_MESSAGE && e.text.find(part) != std::string::npos)
            return true;
    return false;
}

std::string UnzipCall::Messages() const
{
    std::ostringstream os;
    for (const Event& e : events)
        if (e.code == ZP_ACTION_MESSAGE)
            os << std::hex << e.arg1 << std::dec << "  " << e.text << "\n";
    return os.str();
}

void SetReply(ZpCallbackRecord& record, const std::string& text)
{
    // Zeroing first and copying at most size - 1 bytes leaves the reply terminated; longer text is
    // cut.
    std::memset(record.Reply, 0, sizeof record.Reply);
    std::strncpy(record.Reply, text.c_str(), sizeof record.Reply - 1);
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses make this a variable initialised from the stream rather than a
    // function declaration; a file that cannot be opened gives empty Bytes.
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
