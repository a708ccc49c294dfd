// x86-64: a function with an exception handler in its unwind data (what a
// compiler's __try would emit). The handler unwinds every frame above it,
// running their clean-ups, and resumes at the landing point with the
// failure result in rax.
#include "archive/loader/Zpdbind_guard.h"

#include <windows.h>

extern "C" {
std::int32_t ZpGuardedInvoke(GuardedFunction fn, void* context);
void ZpGuardLanding();
EXCEPTION_DISPOSITION ZpGuardHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                     DISPATCHER_CONTEXT* dispatcher);
}

asm(R"(
    .text
    .globl ZpGuardedInvoke
    .def ZpGuardedInvoke; .scl 2; .type 32; .endef
    .seh_proc ZpGuardedInvoke
ZpGuardedInvoke:
    pushq %rbp
    .seh_pushreg %rbp
    movq %rsp, %rbp
    .seh_setframe %rbp, 0
    subq $32, %rsp
    .seh_stackalloc 32
    .seh_endprologue
    .seh_handler ZpGuardHandler, @except
    movq %rcx, %rax
    movq %rdx, %rcx
    callq *%rax
    nop
    .globl ZpGuardLanding
ZpGuardLanding:
    movq %rbp, %rsp
    popq %rbp
    retq
    .seh_endproc
)");

extern "C" EXCEPTION_DISPOSITION ZpGuardHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                                DISPATCHER_CONTEXT* dispatcher)
{
    // Called again while the frames are unwound: nothing more to do.
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    RtlUnwindEx(frame, reinterpret_cast<void*>(&ZpGuardLanding), record,
                reinterpret_cast<void*>(static_cast<std::intptr_t>(kGuardedCallFailed)), context,
                dispatcher->HistoryTable);
    return ExceptionContinueSearch; // not reached
}

std::int32_t GuardedCall(GuardedFunction fn, void* context)
{
    return ZpGuardedInvoke(fn, context);
}
