// The live calls that ZP_Abort may stop, under one process-wide lock.
//
// A call announces a 32-bit abort handle. On 32-bit Windows it is the call
// state's address divided by 4; a 64-bit address does not fit, so there the
// handle is a serial number. Either way a handle is accepted only while its
// call is registered: 0, stale and foreign handles are refused.
#pragma once

#include <atomic>
#include <cstdint>

class AbortRegistration {
public:
    // Registers the call whose state starts at callState and whose stop
    // flags ZP_Abort raises. Handle() is 0 when registration failed.
    AbortRegistration(const void* callState, std::atomic<std::uint32_t>& stopFlags) noexcept;
    ~AbortRegistration();
    AbortRegistration(const AbortRegistration&) = delete;
    AbortRegistration& operator=(const AbortRegistration&) = delete;

    std::uint32_t Handle() const { return handle_; }

private:
    std::uint32_t handle_ = 0;
};

// 1: the stop was registered; 0: the call is already stopping harder;
// -1: the handle is 0 or belongs to no live call.
std::int32_t AbortCall(std::uint32_t handle) noexcept;
