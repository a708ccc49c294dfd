// Installed files replaced together: the new version of every file, or the
// old one of every file, never a mix.
//
// Each new file is first written whole beside its target under a name of
// its own (staged). The commit then writes a journal (through to the disk)
// naming each target, its staged file and the name its old file is kept
// aside under; moves each old file aside and the
// staged one into its place; and removes the journal, which is the moment
// the new version stands, before the kept-aside files go. A target that
// cannot be replaced puts back, in reverse order, the ones already
// replaced. A run cut short in between (killed, power lost) leaves the
// journal, and the next start puts the old version back from it
// (UndoInterruptedCommit).
//
// The journal tells an elevated program which files to move and delete, so
// it lives in a folder only administrators can change (the setup's own),
// never in the application folder, which users may write; and an entry
// that does not name its staged and kept-aside files beside its target, in
// the transaction's own names, is never acted upon.
//
// Every file operation goes through InstallFileOperations().
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/base/Exception.h"

// A new file beside target that cannot be made: the folder takes no new
// file. The message is the toolkit's file-creation message for the target.
class EStageRefused : public EFCreateError {
public:
    explicit EStageRefused(const std::string& target);
};

// A target the commit could not replace: in practice a program holds it.
// The message is the toolkit's file-creation message for the target.
class EReplaceRefused : public EFCreateError {
public:
    EReplaceRefused(const std::string& target, DWORD error);
    const std::string& Target() const noexcept { return target_; }
    DWORD Error() const noexcept { return error_; }

private:
    std::string target_;
    DWORD error_;
};

class TFileTransaction {
public:
    // journalFolder: a folder only administrators can change, without a
    // trailing backslash.
    explicit TFileTransaction(std::string journalFolder);
    // Staged files that were not committed are removed.
    ~TFileTransaction();
    TFileTransaction(const TFileTransaction&) = delete;
    TFileTransaction& operator=(const TFileTransaction&) = delete;

    // A name beside target for its new file, which the caller writes whole
    // (a file of that name does not exist yet); the commit then puts it in
    // place of target. Whatever is written under that name is removed if
    // the transaction does not commit.
    std::string Stage(const std::string& target);
    // Stages target with these bytes: written whole and flushed to the
    // disk. Throws EStageRefused or EWriteError, naming target.
    void Stage(const std::string& target, const std::uint8_t* bytes, size_t size);
    // Puts the next count bytes of the new file into buffer: 0, or the
    // system's error.
    using Source = std::function<DWORD(std::uint8_t* buffer, size_t count)>;
    // The same with size bytes taken from source piece by piece, for a file
    // too large to hold in memory.
    void Stage(const std::string& target, std::uint64_t size, const Source& source);

    // Every staged file in place of its target, or none: throws
    // EReplaceRefused for a target that cannot be replaced, EWriteError
    // when the journal cannot be written or removed; the old files are then
    // all back in place.
    void Commit();

private:
    struct Entry {
        std::string target, staged, aside;
        bool existed = false;
        DWORD attributes = 0;
        // How far the commit got with it.
        bool attributesCleared = false, movedAside = false, placed = false;
    };
    void WriteJournal();
    void Replace(Entry& entry);
    // Puts the old files back, last replaced first; false when one could
    // not be, and the journal then stays for the next start.
    bool RollBack();

    std::string journal_;
    std::vector<Entry> entries_;
    bool committed_ = false;
};

// ------------------------------------------------ after a run cut short

// Whether the recovery may act on a target a journal names: the caller
// knows which files it installs.
using TargetFilter = std::function<bool(const std::string& target)>;

// An unfinished commit whose journal lies in journalFolder (empty: none can
// be trusted there) is undone, the old version put back, and its journal
// removed. Only the journal's entries that are whole and well formed, and
// whose targets mayActOn accepts (null: every one), are acted upon; the
// rest is logged. A journal naming targets mayActOn refuses stays for the
// recovery of the install they belong to, and so does one cut short.
// True when there was none, or it is undone; false when a file is held or
// the journal cannot be read, and then it stays for the next try.
bool UndoInterruptedCommit(const std::string& journalFolder, const TargetFilter& mayActOn = nullptr);

// Whether a file name is one a transaction left beside its target (a new
// file not yet in place, or an old one kept aside); with targetName, only
// beside a target of that name.
bool IsTransactionLeftover(const std::string& name);
bool IsTransactionLeftoverOf(const std::string& name, const std::string& targetName);

// Removes the files of folder matching pattern (and, deep, those of its
// sub-folders) whose names picks picks, read-only or not, each tried a few
// times. Links are not followed into.
void RemoveFilesNamed(const std::string& folder, const char* pattern,
                      const std::function<bool(const std::string&)>& picks, bool deep);
