/*
 * Keeps a process-wide list of live calls, each an abort handle with a pointer to its call's stop
 * flags. Registration adds an entry and the destructor removes it, both under one mutex; AbortCall
 * looks handles up under the same mutex, so it only touches stop flags whose registration still
 * exists.
 */
#include "worker/engine/abort_registry.h"

#include <mutex>
#include <vector>

#include "worker/engine/callback_channel.h"

namespace {

struct LiveCall {
    std::uint32_t handle;
    std::atomic<std::uint32_t>* stopFlags;
};

std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

std::vector<LiveCall>& Calls()
{
    static std::vector<LiveCall> calls;
    return calls;
}

bool InUse(std::uint32_t handle)
{
    for (const LiveCall& c : Calls())
        if (c.handle == handle)
            return true;
    return false;
}

// On 32-bit the address divided by 4 is distinct for each live state; on 64-bit serials skip 0 and
// any handle still registered.
std::uint32_t NewHandle(const void* callState)
{
    if constexpr (sizeof(void*) == 4) {
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(callState) / 4);
    } else {
        // Serial numbers, so that a finished call's handle is not met again
        // before four thousand million calls have passed.
        static std::uint32_t next = 1;
        std::uint32_t h;
        do {
            h = next++;
        } while (h == 0 || InUse(h));
        return h;
    }
}

} // namespace

AbortRegistration::AbortRegistration(const void* callState, std::atomic<std::uint32_t>& stopFlags) noexcept
{
    std::lock_guard<std::mutex> guard(Lock());
    try {
        const std::uint32_t h = NewHandle(callState);
        Calls().push_back(LiveCall{h, &stopFlags});
        handle_ = h;
    } catch (...) {
        // A zero handle is never registered, so the destructor skips removal.
        handle_ = 0; // out of memory: the call runs, it just cannot be aborted
    }
}

AbortRegistration::~AbortRegistration()
{
    if (handle_ == 0)
        return;
    std::lock_guard<std::mutex> guard(Lock());
    auto& calls = Calls();
    for (auto it = calls.begin(); it != calls.end(); ++it) {
        if (it->handle == handle_) {
            calls.erase(it);
            break;
        }
    }
}

std::int32_t AbortCall(std::uint32_t handle) noexcept
{
    if (handle == 0)
        return -1;
    std::lock_guard<std::mutex> guard(Lock());
    for (const LiveCall& c : Calls()) {
        if (c.handle != handle)
            continue;
        // Flags already above stopflag::kCancel are left as they are; otherwise the abort bit is
        // added to whatever is set.
        if (c.stopFlags->load() > stopflag::kCancel)
            return 0;
        c.stopFlags->fetch_or(stopflag::kAbort);
        return 1;
    }
    return -1;
}
