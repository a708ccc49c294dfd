#include "setup/FileTransaction.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <sstream>

#include "base/Handles.h"
#include "core/base/Format.h"
#include "archive/reporting/Ezippilot.h"
#include "setup/FileOperations.h"
#include "setup/Log.h"

namespace {

// Names of our own, recognisable by whoever tidies after a run that was cut
// short: "<target>.~zn<8 hex digits>" for a new file not yet in place,
// "<target>.~zo<8 hex digits>" for an old one kept aside.
constexpr char kStagedMark[] = ".~zn";
constexpr char kAsideMark[] = ".~zo";
// The journal's name and first line are those the setups already installed
// wrote: a journal left by one of them is still read, and undone.
constexpr char kJournalName[] = "~zpsetup.journal";
constexpr char kJournalHeader[] = "Corvenna Ostrakine setup journal 1";
constexpr char kJournalEnd[] = "end";

TFileOperations& Ops() { return InstallFileOperations(); }

std::string Suffix()
{
    static DWORD counter = 0;
    const DWORD mixed = (GetCurrentProcessId() * 2654435761u) ^ GetTickCount() ^ (++counter * 40503u);
    return Format("%08lX", static_cast<unsigned long>(mixed));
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

// Gone, read-only or not; true when it is not there (any more).
bool RemoveFile(const std::string& path)
{
    DWORD attributes = 0;
    if (!Exists(path, &attributes))
        return true;
    return Retried([&] {
        if ((attributes & FILE_ATTRIBUTE_READONLY) && !Ops().SetAttributes(path, attributes & ~FILE_ATTRIBUTE_READONLY))
            return false;
        return Ops().Delete(path) || !Exists(path);
    });
}

bool IsHexTail(const std::string& name, size_t from, size_t digits)
{
    return name.size() == from + digits &&
           std::all_of(name.begin() + from, name.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// "<something>.~zn12345678" or "<something>.~zo12345678".
bool IsStagedOrAside(const std::string& name)
{
    for (const char* mark : {kStagedMark, kAsideMark}) {
        const size_t at = name.size() >= 12 ? name.size() - 12 : std::string::npos;
        if (at != std::string::npos && at > 0 && name.compare(at, 4, mark) == 0 && IsHexTail(name, at + 4, 8))
            return true;
    }
    return false;
}

// ----------------------------------------------------------------- journal

// One line per target: target, staged file, kept-aside name, whether the
// target existed, its attributes; tabs cannot be part of a path.
std::string JournalText(const std::vector<std::string>& lines)
{
    std::string text = std::string(kJournalHeader) + "\r\n";
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text + kJournalEnd + "\r\n";
}

struct JournalEntry {
    std::string target, staged, aside;
    bool existed = false;
    DWORD attributes = 0;
};

// An entry the transaction itself wrote: its staged and kept-aside files
// beside its target under the transaction's own names. Anything else would
// have the setup move or delete files it never wrote.
bool IsOwnEntry(const JournalEntry& e)
{
    const auto beside = [&](const std::string& name, const char* mark) {
        return name.size() == e.target.size() + 12 && name.compare(0, e.target.size(), e.target) == 0 &&
               name.compare(e.target.size(), 4, mark) == 0 && IsHexTail(name, e.target.size() + 4, 8);
    };
    return e.target.find('\\') != std::string::npos && beside(e.staged, kStagedMark) && beside(e.aside, kAsideMark);
}

// The entries of a whole journal of the transaction's own; false for
// anything else.
bool ReadJournal(const std::string& path, std::vector<JournalEntry>& entries)
{
    UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file)
        return false;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > 64 * 1024)
        return false;
    std::string text(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!text.empty() && (!ReadFile(file.get(), &text[0], static_cast<DWORD>(text.size()), &read, nullptr) ||
                          read != text.size()))
        return false;
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != std::string(kJournalHeader) + "\r")
        return false;
    while (std::getline(lines, line)) {
        if (line == std::string(kJournalEnd) + "\r")
            return true;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        if (fields.size() != 5 || fields[0].empty() || fields[1].empty() || fields[2].empty())
            return false;
        JournalEntry e{fields[0], fields[1], fields[2], fields[3] == "1",
                       static_cast<DWORD>(std::strtoul(fields[4].c_str(), nullptr, 16))};
        if (!IsOwnEntry(e))
            return false;
        entries.push_back(e);
    }
    return false;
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
    std::vector<std::string> lines;
    for (const Entry& e : entries_)
        lines.push_back(e.target + "\t" + e.staged + "\t" + e.aside + "\t" + (e.existed ? "1" : "0") + "\t" +
                        Format("%lX", static_cast<unsigned long>(e.attributes)));
    const std::string text = JournalText(lines);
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

bool UndoInterruptedCommit(const std::string& journalFolder)
{
    const std::string journal = journalFolder + "\\" + kJournalName;
    if (journalFolder.empty() || !Exists(journal))
        return true;
    std::vector<JournalEntry> entries;
    // Only a whole journal is ever put under that name; anything else
    // there names nothing to undo.
    const bool own = ReadJournal(journal, entries);
    if (!own) {
        Log("Not a journal of this setup, not acted upon: " + AnsiToUtf8(journal));
    } else {
        Log("An install was cut short: putting the files before it back");
        bool back = true;
        for (auto e = entries.rbegin(); e != entries.rend(); ++e)
            back = PutBack(*e) && back;
        if (!back) {
            Log("Recovery unfinished: a file is held; tried again at the next start");
            return false;
        }
    }
    if (!RemoveFile(journal)) {
        Log("Recovery unfinished: " + AnsiToUtf8(journal) + ": " + SystemErrorUtf8(GetLastError()));
        return false;
    }
    if (own)
        Log("Recovered the files named in " + AnsiToUtf8(journal));
    return true;
}

bool IsTransactionLeftover(const std::string& name) { return IsStagedOrAside(name); }

bool IsTransactionLeftoverOf(const std::string& name, const std::string& targetName)
{
    return name.size() == targetName.size() + 12 && IsStagedOrAside(name) &&
           _strnicmp(name.c_str(), targetName.c_str(), targetName.size()) == 0;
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
