/*
 * Asks the system's Restart Manager which processes have one file open and turns its answer into
 * names a person can read. The one-argument ProgramsHolding takes the table a test stored through
 * UseRestartManagerSystem, or else builds one from the entry points of rstrtmgr.dll plus
 * ImagePath, and gives an empty list when any entry point is missing. The two-argument form opens
 * a Session, registers the single path, reads the process list and names each process. A process
 * is named by its application name, or else by its executable's base name. Session ends the
 * Restart Manager session on every return, including the one out of the bad_alloc handler.
 */
#include "sysint/RestartManager.h"

#include <algorithm>
#include <new>

#include "base/Handles.h"
#include "base/SystemLibrary.h"

namespace {

// Gives empty text when the process cannot be opened or queried. The buffer holds 2 × MAX_PATH =
// 520 characters, and size comes back as the number of characters written, so the string carries
// no terminator.
std::wstring ImagePath(DWORD processId)
{
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process)
        return {};
    wchar_t path[MAX_PATH * 2] = {};
    DWORD size = MAX_PATH * 2;
    if (!QueryFullProcessImageNameW(process.get(), 0, path, &size))
        return {};
    return std::wstring(path, size);
}

const RestartManagerSystem* g_replacement = nullptr;

// When the path has no separator, find_last_of gives npos and npos + 1 wraps to 0, so the whole
// text is kept. For example "C:\A\b.exe" gives "b.exe", and an empty path gives empty text.
std::wstring BaseName(const std::wstring& path) { return path.substr(path.find_last_of(L"\\/") + 1); }

// A Restart Manager session, ended on every path.
class Session {
public:
    explicit Session(const RestartManagerSystem& system) : system_(system)
    {
        WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
        // The key buffer is required by the call but not kept. started_ is true only on
        // ERROR_SUCCESS, so endSession runs only for a session that exists.
        started_ = system_.startSession(&handle_, 0, key) == ERROR_SUCCESS;
    }
    ~Session()
    {
        if (started_)
            system_.endSession(handle_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool Started() const { return started_; }
    DWORD Handle() const { return handle_; }

private:
    const RestartManagerSystem& system_;
    DWORD handle_ = 0;
    bool started_ = false;
};

} // namespace

std::vector<FileHolder> ProgramsHolding(const std::wstring& path, const RestartManagerSystem& system) noexcept
{
    std::vector<FileHolder> holders;
    try {
        Session session(system);
        if (!session.Started())
            return holders;
        LPCWSTR files[] = {path.c_str()};
        if (system.registerResources(session.Handle(), 1, files, 0, nullptr, 0, nullptr) != ERROR_SUCCESS)
            return holders;
        // The list may grow between asking for its size and reading it.
        std::vector<RM_PROCESS_INFO> found;
        // The first pass calls with a count of 0 and no buffer to learn the size needed.
        // ERROR_MORE_DATA then sizes found to needed and the next pass reads the list. If the list
        // is still growing at the third pass, found is cleared and nobody is named. When the first
        // call already succeeds (no holders), found stays empty.
        for (int attempt = 0; attempt < 3; ++attempt) {
            UINT needed = 0;
            UINT count = static_cast<UINT>(found.size());
            DWORD reasons = 0;
            const DWORD result = system.getList(session.Handle(), &needed, &count, found.empty() ? nullptr : found.data(),
                                                &reasons);
            if (result == ERROR_SUCCESS) {
                // count is the number of entries written; taking the minimum keeps the vector from
                // growing past what was actually filled.
                found.resize(std::min<size_t>(count, found.size()));
                break;
            }
            if (result != ERROR_MORE_DATA)
                return holders;
            found.assign(needed, RM_PROCESS_INFO{});
            if (attempt == 2)
                found.clear();
        }
        for (const RM_PROCESS_INFO& info : found) {
            FileHolder holder;
            // strAppName is a fixed array; wcsnlen stops at its end when the text fills it without
            // a terminator.
            holder.name.assign(info.strAppName, wcsnlen(info.strAppName, CCH_RM_MAX_APP_NAME + 1));
            holder.executable = BaseName(system.imagePath(info.Process.dwProcessId));
            if (holder.name.empty())
                holder.name = holder.executable;
            // A process with neither an application name nor a readable executable is left out.
            if (!holder.name.empty())
                holders.push_back(holder);
        }
    } catch (const std::bad_alloc&) {
        // When memory runs out, the result is an empty list rather than a partial one, and no
        // exception leaves the noexcept function.
        holders.clear();
    }
    return holders;
}

// Only the pointer is stored, so the table must outlive every later call.
void UseRestartManagerSystem(const RestartManagerSystem* system) noexcept { g_replacement = system; }

std::vector<FileHolder> ProgramsHolding(const std::wstring& path) noexcept
{
    if (g_replacement)
        return ProgramsHolding(path, *g_replacement);
    // The library stays loaded until this function returns, which keeps the looked-up entry points
    // valid for the whole call.
    const SystemLibrary library(L"rstrtmgr.dll");
    RestartManagerSystem system{
        library.Function<decltype(&::RmStartSession)>("RmStartSession"),
        library.Function<decltype(&::RmRegisterResources)>("RmRegisterResources"),
        library.Function<decltype(&::RmGetList)>("RmGetList"),
        library.Function<decltype(&::RmEndSession)>("RmEndSession"),
        &ImagePath,
    };
    if (!system.startSession || !system.registerResources || !system.getList || !system.endSession)
        return {};
    return ProgramsHolding(path, system);
}
