// x86: a registration record on the stack in the thread's handler chain
// (fs:0), as a compiler's __try would push. The handler unwinds the frames
// above it (RtlUnwind runs their handlers and pops them from the chain),
// then resumes at the landing point, which unlinks the record and returns
// the failure result.
//
// C++ exceptions of this processor's MinGW runtime do not travel as
// structured exceptions; the worker never lets one out of an entry point.
#include "archive/loader/Zpdbind_guard.h"

#include <windows.h>

extern "C" {
std::int32_t __cdecl ZpGuardedInvoke(GuardedFunction fn, void* context);
void __cdecl ZpGuardLanding();
EXCEPTION_DISPOSITION __cdecl ZpGuardHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context, void* dispatcher);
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
)");

extern "C" EXCEPTION_DISPOSITION __cdecl ZpGuardHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context, void*)
{
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    // Unwinds the records above ours and returns here.
    RtlUnwind(frame, nullptr, record, nullptr);
    const DWORD* registration = static_cast<const DWORD*>(frame);
    context->Esp = reinterpret_cast<DWORD>(frame);
    context->Ebp = registration[2];
    context->Eip = reinterpret_cast<DWORD>(&ZpGuardLanding);
    context->Eax = static_cast<DWORD>(kGuardedCallFailed);
    return ExceptionContinueExecution;
}

std::int32_t GuardedCall(GuardedFunction fn, void* context)
{
    return ZpGuardedInvoke(fn, context);
}
