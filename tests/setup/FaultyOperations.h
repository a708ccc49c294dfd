// The install's file operations, counted, and one of them failed, or every
// one from it on, or the program ended there: what a full disk, a program
// grabbing a file, a disk that goes away or a power cut does to the install.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "setup/FileOperations.h"

namespace testfiles {

// Counts the file operations and fails, or ends the program at, the Nth.
class FaultyOperations : public TFileOperations {
public:
    // Fail: the Nth operation fails; FailFromOn: it and every later one
    // (the disk is gone); End: the program ends at the Nth.
    enum class Fault { None, Fail, FailFromOn, End };
    FaultyOperations(Fault fault, int at) : fault_(fault), at_(at) { SetInstallFileOperations(this); }
    ~FaultyOperations() override { SetInstallFileOperations(nullptr); }
    int Count() const { return count_; }
    // Each operation: "create <path>", "move <from> -> <to>", ...
    const std::vector<std::string>& Log() const { return log_; }

    HANDLE Create(const std::string& path, DWORD access, DWORD share, DWORD disposition) override
    {
        return Strikes("create " + path) ? INVALID_HANDLE_VALUE : TFileOperations::Create(path, access, share, disposition);
    }
    bool Write(HANDLE file, const void* bytes, DWORD size, DWORD* written) override
    {
        // A failing write may have put part of the bytes on the disk.
        if (Strikes("write")) {
            DWORD some = 0;
            TFileOperations::Write(file, bytes, size / 2, &some);
            *written = 0;
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        return TFileOperations::Write(file, bytes, size, written);
    }
    bool Flush(HANDLE file) override { return !Strikes("flush") && TFileOperations::Flush(file); }
    bool Move(const std::string& from, const std::string& to, DWORD flags) override
    {
        return !Strikes("move " + from + " -> " + to) && TFileOperations::Move(from, to, flags);
    }
    bool Delete(const std::string& path) override { return !Strikes("delete " + path) && TFileOperations::Delete(path); }
    bool SetAttributes(const std::string& path, DWORD attributes) override
    {
        return !Strikes("attributes " + path) && TFileOperations::SetAttributes(path, attributes);
    }

private:
    bool Strikes(std::string operation)
    {
        log_.push_back(std::move(operation));
        ++count_;
        if (fault_ == Fault::None || count_ < at_ || (count_ > at_ && fault_ != Fault::FailFromOn))
            return false;
        if (fault_ == Fault::End)
            TerminateProcess(GetCurrentProcess(), 3); // as sudden as a power cut can be made here
        SetLastError(ERROR_SHARING_VIOLATION);
        return true;
    }
    Fault fault_;
    int at_;
    int count_ = 0;
    std::vector<std::string> log_;
};


// The number of the operation (from 1) after the one logged as "move ... ->
// target", the one that puts a new file in place of target; 0 when there is
// none.
inline int AfterPlacing(const std::vector<std::string>& log, const std::string& target)
{
    const std::string end = " -> " + target;
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i].rfind("move ", 0) == 0 && log[i].size() > end.size() &&
            log[i].compare(log[i].size() - end.size(), std::string::npos, end) == 0 &&
            log[i].find(".~zo") == std::string::npos)
            return static_cast<int>(i) + 2;
    return 0;
}

} // namespace testfiles
