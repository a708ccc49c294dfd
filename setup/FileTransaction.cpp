#include "setup/FileTransaction.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "base/Handles.h"
#include "base/PrivateFolder.h"
#include "core/journal/Journal.h"
#include "core/base/Format.h"
#include "archive/reporting/Ezippilot.h"
#include "setup/FileOperations.h"
#include "setup/Log.h"

namespace {

// Names of our own, recognisable by whoever tidies after a run that was cut
// short: "<target>.~zn<hex digits>" for a new file not yet in place,
// "<target>.~zo<hex digits>" for an old one kept aside.
using journal::kAsideMark;
using journal::kStagedMark;
// The journal's name and first line are those the setups already installed
// wrote: a journal left by one of them is still read, and undone.
constexpr char kJournalName[] = "~zpsetup.journal";
constexpr char kJournalHeader[] = "Corvenna Ostrakine setup journal 1";

TFileOperations& Ops() { return InstallFileOperations(); }

// From the system's random generator: users may list the folders the
// files are staged in, and must not be able to guess a name and take it
// first.
std::string Suffix()
{
    std::string digits = RandomHex(journal::kSuffixDigits / 2);
    if (digits.empty()) {
        // No generator to be had: still names of our form, tried until one
        // is free.
        static DWORD counter = 0;
        const DWORD mixed = (GetCurrentProcessId() * 2654435761u) ^ GetTickCount() ^ (++counter * 40503u);
        digits = Format("%08lx", static_cast<unsigned long>(mixed));
    }
    return digits;
}

bool Exists(const std::string& path, DWORD* attributes = nullptr)
{
    const DWORD a = GetFileAttributesA(path.c_str());
    if (attributes)
        *attributes = a;
    return a != INVALID_FILE_ATTRIBUTES;
}

// Undoing and tidying are tried a few times: a file just written may be
// looked at for a moment by a scanner.
bool Retried(const std::function<bool()>& operation)
{
    for (int attempt = 0;; ++attempt) {
        if (operation())
            return true;
        if (attempt == 4)
            return false;
        Sleep(20u << attempt);
    }
}

// A file the recovery may move or re-flag: itself, not a link to another
// file, nor one more name of a file that lives elsewhere too (a hard link
// someone made under a name of ours would have the recovery act on that
// other file).
bool IsOwnPlainFile(const std::string& path)
{
    UniqueFile file(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    return file && GetFileInformationByHandle(file.get(), &info) &&
           !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) && info.nNumberOfLinks == 1;
}

// Gone, read-only or not; true when it is not there (any more).
bool RemoveFile(const std::string& path)
{
    DWORD attributes = 0;
    if (!Exists(path, &attributes))
        return true;
    // A read-only name that is also another file's is left read-only: its
    // flag is that file's too.
    const bool mayReflag = (attributes & FILE_ATTRIBUTE_READONLY) && IsOwnPlainFile(path);
    return Retried([&] {
        if (mayReflag && !Ops().SetAttributes(path, attributes & ~FILE_ATTRIBUTE_READONLY))
            return false;
        return Ops().Delete(path) || !Exists(path);
    });
}

// ----------------------------------------------------------------- journal

using JournalEntry = journal::Entry;

enum class JournalRead { Read, Unreadable };

// The journal's bytes, whole; Unreadable when they cannot be had (held,
// an error of the disk, larger than any journal of ours): then nothing of
// it is played, and it stays for a later start.
JournalRead ReadJournalBytes(const std::string& path, std::string& bytes)
{
    UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart > static_cast<LONGLONG>(journal::kMaxJournalBytes))
        return JournalRead::Unreadable;
    bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty() &&
        (!ReadFile(file.get(), &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size()))
        return JournalRead::Unreadable;
    return JournalRead::Read;
}

// Puts the old file of an entry back, from whatever point the commit or an
// earlier undo reached; true when it is back. The states on the disk:
// kept-aside file there: the target is gone or new, the old file goes back
// over it; target existed but nothing kept aside: the target is the old file
// (not moved yet, or already back); target new to this install: it is the
// new file exactly when its staged file is gone.
bool PutBack(const JournalEntry& e)
{
    bool back = true;
    if (e.existed) {
        if (Exists(e.aside) && !IsOwnPlainFile(e.aside)) {
            Log("Not put back, not a file of the setup's own: " + AnsiToUtf8(e.aside));
            return false;
        }
        if (Exists(e.aside))
            back = Retried([&] { return Ops().Move(e.aside, e.target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH); });
        DWORD now = 0;
        if (back && Exists(e.target, &now) && now != e.attributes)
            back = Retried([&] { return Ops().SetAttributes(e.target, e.attributes); });
    } else if (!Exists(e.staged)) {
        back = RemoveFile(e.target);
    }
    return RemoveFile(e.staged) && back;
}

} // namespace

EStageRefused::EStageRefused(const std::string& target) : EFCreateError(Format("Cannot create file %s", target.c_str()))
{
}

EReplaceRefused::EReplaceRefused(const std::string& target, DWORD error)
    : EFCreateError(Format("Cannot create file %s", target.c_str())), target_(target), error_(error)
{
}

TFileTransaction::TFileTransaction(std::string journalFolder) : journal_(journalFolder + "\\" + kJournalName) {}

TFileTransaction::~TFileTransaction()
{
    if (committed_)
        return;
    for (auto e = entries_.rbegin(); e != entries_.rend(); ++e)
        RemoveFile(e->staged);
}

std::string TFileTransaction::Stage(const std::string& target)
{
    Entry e;
    e.target = target;
    do
        e.staged = target + kStagedMark + Suffix();
    while (Exists(e.staged));
    entries_.push_back(e);
    return e.staged;
}

void TFileTransaction::Stage(const std::string& target, const std::uint8_t* bytes, size_t size)
{
    Stage(target, size, [&, done = size_t{0}](std::uint8_t* buffer, size_t count) mutable {
        std::copy(bytes + done, bytes + done + count, buffer);
        done += count;
        return DWORD{0};
    });
}

void TFileTransaction::Stage(const std::string& target, std::uint64_t size, const Source& source)
{
    const std::string staged = Stage(target);
    UniqueFile file(Ops().Create(staged, GENERIC_WRITE, 0, CREATE_NEW));
    if (!file)
        throw EStageRefused(target);
    // The target's name, not the staged one: that is the file the user
    // knows, and the system's words say why it could not be written.
    const auto writeError = [&](DWORD error) {
        return EWriteError(Format("Cannot write %s: %s", target.c_str(), SystemErrorText(error).c_str()));
    };
    std::vector<std::uint8_t> buffer(static_cast<size_t>(std::min<std::uint64_t>(size, 1u << 20)));
    std::uint64_t done = 0;
    while (done < size) {
        const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(size - done, buffer.size()));
        if (const DWORD error = source(buffer.data(), want))
            throw writeError(error);
        for (DWORD written = 0; written < want;) {
            DWORD put = 0;
            if (!Ops().Write(file.get(), buffer.data() + written, want - written, &put))
                throw writeError(GetLastError());
            if (put == 0)
                throw writeError(ERROR_WRITE_FAULT);
            written += put;
        }
        done += want;
    }
    // On the disk before the journal can name it.
    if (!Ops().Flush(file.get()))
        throw writeError(GetLastError());
}

void TFileTransaction::WriteJournal()
{
    std::vector<JournalEntry> lines;
    for (const Entry& e : entries_)
        lines.push_back({e.target, e.staged, e.aside, e.existed, static_cast<std::uint32_t>(e.attributes)});
    const std::string text = journal::Write(kJournalHeader, lines);
    // Whole under a staged name first: a journal that is there at all is
    // complete.
    const std::string staged = journal_ + kStagedMark + Suffix();
    const auto failed = [&](DWORD error) {
        RemoveFile(staged);
        return EWriteError(Format("Cannot write %s: %s", journal_.c_str(), SystemErrorText(error).c_str()));
    };
    {
        UniqueFile file(Ops().Create(staged, GENERIC_WRITE, 0, CREATE_NEW));
        if (!file)
            throw failed(GetLastError());
        DWORD put = 0;
        const bool wrote = Ops().Write(file.get(), text.data(), static_cast<DWORD>(text.size()), &put);
        if (!wrote || put != text.size()) {
            const DWORD error = wrote ? ERROR_WRITE_FAULT : GetLastError();
            file.reset();
            throw failed(error);
        }
        if (!Ops().Flush(file.get())) {
            const DWORD error = GetLastError();
            file.reset();
            throw failed(error);
        }
    }
    if (!Ops().Move(staged, journal_, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw failed(GetLastError());
}

void TFileTransaction::Replace(Entry& e)
{
    const auto refused = [&] { return EReplaceRefused(e.target, GetLastError()); };
    if (e.existed) {
        // A read-only file is let go of only now that its successor is
        // whole; the journal holds its attributes, which go back with it.
        if (e.attributes & FILE_ATTRIBUTE_READONLY) {
            if (!Ops().SetAttributes(e.target, e.attributes & ~FILE_ATTRIBUTE_READONLY))
                throw refused();
            e.attributesCleared = true;
        }
        // A running program's image can be renamed but not written: asking
        // for write access finds the application running (and any program
        // that holds the file without letting others write), before
        // anything of the target moves.
        {
            UniqueFile probe(Ops().Create(e.target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          OPEN_EXISTING));
            if (!probe)
                throw refused();
        }
        if (!Ops().Move(e.target, e.aside, MOVEFILE_WRITE_THROUGH))
            throw refused();
        e.movedAside = true;
    }
    if (!Ops().Move(e.staged, e.target, MOVEFILE_WRITE_THROUGH))
        throw refused();
    e.placed = true;
}

bool TFileTransaction::RollBack()
{
    bool back = true;
    for (auto e = entries_.rbegin(); e != entries_.rend(); ++e) {
        if (!e->attributesCleared && !e->movedAside && !e->placed)
            continue;
        if (e->placed && !e->existed)
            back = RemoveFile(e->target) && back;
        else if (e->movedAside)
            back = Retried([&] {
                       return Ops().Move(e->aside, e->target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
                   }) && back;
        if (e->attributesCleared)
            back = Retried([&] { return Ops().SetAttributes(e->target, e->attributes); }) && back;
        e->attributesCleared = e->movedAside = e->placed = false;
        back = RemoveFile(e->staged) && back;
    }
    return back && RemoveFile(journal_);
}

void TFileTransaction::Commit()
{
    for (Entry& e : entries_) {
        e.existed = Exists(e.target, &e.attributes);
        if (!e.existed)
            e.attributes = 0;
        do
            e.aside = e.target + kAsideMark + Suffix();
        while (Exists(e.aside));
    }
    WriteJournal();
    const auto rollBack = [this] {
        Log(RollBack() ? "Rolled back: the files installed before are all back in place"
                       : "Roll-back unfinished: the next start puts the files installed before back");
    };
    try {
        for (Entry& e : entries_)
            Replace(e);
    } catch (const Exception& e) {
        Log("Commit failed: " + MessageUtf8(e));
        rollBack();
        throw;
    } catch (...) {
        rollBack();
        throw;
    }
    // The moment the new version stands.
    if (!RemoveFile(journal_)) {
        const DWORD error = GetLastError();
        Log("Commit failed: " + AnsiToUtf8(journal_) + ": " + SystemErrorUtf8(error));
        rollBack();
        throw EWriteError(Format("Cannot write %s: %s", journal_.c_str(), SystemErrorText(error).c_str()));
    }
    committed_ = true;
    for (const Entry& e : entries_)
        Log("Put in place " + AnsiToUtf8(e.target));
    Log(Format("Committed %zu files", entries_.size()));
    // Whatever stays (a file a scanner still holds) is removed by the next
    // run.
    for (const Entry& e : entries_)
        if (e.existed)
            RemoveFile(e.aside);
}

bool UndoInterruptedCommit(const std::string& journalFolder, const TargetFilter& mayActOn)
{
    const std::string journal = journalFolder + "\\" + kJournalName;
    if (journalFolder.empty() || !Exists(journal))
        return true;
    std::string bytes;
    if (ReadJournalBytes(journal, bytes) != JournalRead::Read) {
        Log("Recovery unfinished: " + AnsiToUtf8(journal) + " cannot be read whole; kept for the next start");
        return false;
    }
    const journal::Reading reading = journal::Read(bytes, kJournalHeader);
    for (const std::string& line : reading.ignored)
        Log("Journal " + line + "; not acted upon");
    if (reading.status == journal::Reading::Status::Unfinished) {
        // Only a whole journal is ever put under that name: a cut one was
        // damaged by the disk, and playing part of it could mix versions.
        Log("Journal cut short, nothing undone from it; kept: " + AnsiToUtf8(journal));
        return true;
    }
    bool keep = false;
    if (reading.status != journal::Reading::Status::Whole) {
        Log("Not a journal of this setup, not acted upon: " + AnsiToUtf8(journal));
    } else {
        Log("An install was cut short: putting the files before it back");
        bool back = true;
        for (auto e = reading.entries.rbegin(); e != reading.entries.rend(); ++e) {
            if (mayActOn && !mayActOn(e->target)) {
                // Not a file this recovery installs; perhaps another
                // folder's, whose install recovers it.
                Log("Journal names " + AnsiToUtf8(e->target) + ", not a file installed here; not acted upon");
                keep = true;
                continue;
            }
            back = PutBack(*e) && back;
        }
        if (!back) {
            Log("Recovery unfinished: a file is held; tried again at the next start");
            return false;
        }
    }
    if (keep) {
        Log("Journal kept for the install it names: " + AnsiToUtf8(journal));
        return true;
    }
    if (!RemoveFile(journal)) {
        Log("Recovery unfinished: " + AnsiToUtf8(journal) + ": " + SystemErrorUtf8(GetLastError()));
        return false;
    }
    if (reading.status == journal::Reading::Status::Whole)
        Log("Recovered the files named in " + AnsiToUtf8(journal));
    return true;
}

bool IsTransactionLeftover(const std::string& name) { return journal::HasSideSuffix(name); }

bool IsTransactionLeftoverOf(const std::string& name, const std::string& targetName)
{
    if (name.size() <= targetName.size() || _strnicmp(name.c_str(), targetName.c_str(), targetName.size()) != 0)
        return false;
    const std::string own = targetName + name.substr(targetName.size());
    return journal::IsSideName(own, targetName, kStagedMark) || journal::IsSideName(own, targetName, kAsideMark);
}

void RemoveFilesNamed(const std::string& folder, const char* pattern,
                      const std::function<bool(const std::string&)>& picks, bool deep)
{
    WIN32_FIND_DATAA f;
    UniqueFind find(FindFirstFileA((folder + "\\" + pattern).c_str(), &f));
    if (!find)
        return;
    do {
        const std::string name = f.cFileName;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "\\" + name;
        if (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (deep && !(f.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                RemoveFilesNamed(path, pattern, picks, deep);
        } else if (picks(name)) {
            RemoveFile(path);
        }
    } while (FindNextFileA(find.get(), &f));
}
