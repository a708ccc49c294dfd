// A call into the worker library that no exception can escape. The worker
// runs its own code inside our process; a fault or an exception leaving
// its entry point must end that one call with a result, not the setup.
//
// A C++ try block cannot do this: it sees neither structured exceptions
// (an access violation) nor, across two separately linked runtimes, every
// C++ exception. So the call runs under a structured exception handler of
// its own, one file per processor (the frame-based handler of 32-bit
// Windows, the table-based unwinding of 64-bit Windows).
#pragma once

#include <cstdint>

// The worker's result of the call, or kGuardedCallFailed when an exception
// of any kind left it. fn runs on the calling thread with context.
using GuardedFunction = std::int32_t (*)(void* context);

constexpr std::int32_t kGuardedCallFailed = -7;

std::int32_t GuardedCall(GuardedFunction fn, void* context);
