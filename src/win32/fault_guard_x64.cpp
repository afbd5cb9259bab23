// The fault guard on x86-64, where faults are dispatched through the unwind tables rather
// than a chain of frames: a small function of our own whose table entry names the C
// runtime's scope handler, with one scope around the call of the body. For a fault in the
// scope the handler asks the filter below and carries out its decision itself: execute
// handler unwinds to the scope's target, continue execution resumes at the fault, continue
// search passes the fault on.
#include "win32/fault_guard.h"

#include <windows.h>

#include "win32/password.h"
#include "win32/system_calls.h"

// Calls body(argument) and returns its result with *faulted 0; after a fault handled here,
// returns 0 with *faulted 1. The faulted flag's address lives in a callee-saved register,
// which the unwind restores when it lands at the scope's target.
extern "C" int32_t BrimbletGuardedCall(GuardedBody body, const char* argument, int32_t* faulted);

// The scope's filter: the system's decision on a fault that nothing further in handled.
extern "C" LONG BrimbletGuardFilter(EXCEPTION_POINTERS* fault, void* /*establisherFrame*/)
{
    return systemCalls.unhandledExceptionFilter(fault);
}

// The nop after the call keeps its return address, which the dispatcher looks up, inside
// the scope.
asm(R"(
    .text
    .p2align 4
    .globl BrimbletGuardedCall
    .def BrimbletGuardedCall; .scl 2; .type 32; .endef
    .seh_proc BrimbletGuardedCall
BrimbletGuardedCall:
    pushq %rbx
    .seh_pushreg %rbx
    subq $32, %rsp
    .seh_stackalloc 32
    .seh_endprologue
    movq %r8, %rbx
    movl $0, (%rbx)
    movq %rcx, %rax
    movq %rdx, %rcx
.Lguarded_begin:
    callq *%rax
    nop
.Lguarded_end:
    addq $32, %rsp
    popq %rbx
    retq
.Lguarded_fault:
    movl $1, (%rbx)
    xorl %eax, %eax
    addq $32, %rsp
    popq %rbx
    retq
    .seh_handler __C_specific_handler, @except
    .seh_handlerdata
    .long 1
    .rva .Lguarded_begin, .Lguarded_end, BrimbletGuardFilter, .Lguarded_fault
    .text
    .seh_endproc
)");

int32_t RunGuarded(GuardedBody body, const char* argument)
{
    int32_t faulted = 0;
    const int32_t result = BrimbletGuardedCall(body, argument, &faulted);
    // A fault was handled here: nothing else is cleaned up.
    if (faulted) return SetSaverRunning(0);
    return result;
}
