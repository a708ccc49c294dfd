// x86: a registration record on the stack in the thread's handler chain
// (fs:0), as a compiler's __try would push. The handler unwinds the frames
// above it (RtlUnwind runs their handlers and pops them from the chain),
// then resumes at the landing point, which unlinks the record and returns
// the failure result.
//
// C++ exceptions of this processor's MinGW runtime do not travel as
// structured exceptions; the worker never lets one out of an entry point.
//
// RtlUnwind of 32-bit Windows does not return the way a function does: it
// captures a context on entry, runs the handlers, and comes back to its
// caller by resuming that context (NtContinue). The capture stores zero for
// EBX, ESI and EDI, so its caller gets them back cleared although the
// calling convention says they survive a call. Wine's RtlUnwind returns
// normally and keeps them, so no run under Wine shows the difference; on a
// real machine a pointer the compiler kept in one of them across the call
// turns the worker's fault into a second one inside the handler, and the
// setup dies instead of reporting the failure. Therefore:
//   - the handler writes the resume context before it unwinds, so it needs
//     nothing afterwards but its return;
//   - RtlUnwind is only called from ZpUnwindFrames below, which saves EBX,
//     ESI and EDI around it, so its C caller sees an ordinary call.
// tests/static/check_guard.py reads this file's object code and fails when
// anything reads those registers between RtlUnwind and the next write.
#include "archive/loader/Zpdbind_guard.h"

#include <windows.h>

extern "C" {
std::int32_t __cdecl ZpGuardedInvoke(GuardedFunction fn, void* context);
void __cdecl ZpGuardLanding();
EXCEPTION_DISPOSITION __cdecl ZpGuardHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context, void* dispatcher);
// RtlUnwind(frame, nullptr, record, nullptr), keeping EBX, ESI and EDI.
void __cdecl ZpUnwindFrames(void* frame, EXCEPTION_RECORD* record);
}

// Stack of ZpGuardedInvoke below its saved ebp:
//   ebp-4 ebx, ebp-8 esi, ebp-12 edi,
//   ebp-16 ebp again (for the handler), ebp-20 handler, ebp-24 previous
//   record <- the registration record, at esp while fn runs.
asm(R"(
    .text
    .globl _ZpGuardedInvoke
    .def _ZpGuardedInvoke; .scl 2; .type 32; .endef
_ZpGuardedInvoke:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushl %ebp
    pushl $_ZpGuardHandler
    pushl %fs:0
    movl %esp, %fs:0
    pushl 12(%ebp)
    calll *8(%ebp)
    addl $4, %esp
    .globl _ZpGuardLanding
_ZpGuardLanding:
    movl (%esp), %ecx
    movl %ecx, %fs:0
    addl $12, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl

    .globl _ZpUnwindFrames
    .def _ZpUnwindFrames; .scl 2; .type 32; .endef
_ZpUnwindFrames:
    pushl %ebx
    pushl %esi
    pushl %edi
    pushl $0                        # return value
    pushl 24(%esp)                  # record
    pushl $0                        # target ip: come back here
    pushl 28(%esp)                  # frame
    calll *__imp__RtlUnwind@16      # pops its four arguments
    popl %edi
    popl %esi
    popl %ebx
    retl
)");

extern "C" EXCEPTION_DISPOSITION __cdecl ZpGuardHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context, void*)
{
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    // Resume at the landing point with the registration record on top of
    // the stack and ZpGuardedInvoke's frame pointer, which the record holds.
    const DWORD* registration = static_cast<const DWORD*>(frame);
    context->Esp = reinterpret_cast<DWORD>(frame);
    context->Ebp = registration[2];
    context->Eip = reinterpret_cast<DWORD>(&ZpGuardLanding);
    context->Eax = static_cast<DWORD>(kGuardedCallFailed);
    // Unwinds the records above ours and returns here.
    ZpUnwindFrames(frame, record);
    return ExceptionContinueExecution;
}

std::int32_t GuardedCall(GuardedFunction fn, void* context)
{
    return ZpGuardedInvoke(fn, context);
}
