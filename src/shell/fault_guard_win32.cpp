// A frame-based exception handler on the thread's handler chain (fs:[0]), since the
// compiler offers no __try/__except on this target.
#include "shell/fault_guard_win32.h"

#include <windows.h>

#include "shell/shell_state_win32.h"

namespace {

// One guard per process, on its one thread: where a handled fault resumes, and the
// handler registration that was current outside the guard.
void* faultResume[5];
EXCEPTION_REGISTRATION_RECORD* outerRegistration;

// The head of the thread's handler chain, the first word of its information block.
EXCEPTION_REGISTRATION_RECORD* HandlerChain()
{
    EXCEPTION_REGISTRATION_RECORD* head;
    asm volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}
void SetHandlerChain(EXCEPTION_REGISTRATION_RECORD* head) { asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }

// Runs after RtlUnwind, which on this processor need not preserve the caller's registers:
// it depends on nothing but globals.
__attribute__((noinline, noreturn)) void ResumeAtGuard()
{
    SetHandlerChain(outerRegistration);
    __builtin_longjmp(faultResume, 1);
}

EXCEPTION_DISPOSITION __cdecl FaultGuardHandler(EXCEPTION_RECORD* record, void* establisherFrame, CONTEXT* context,
                                                void* /*dispatcherContext*/)
{
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
    EXCEPTION_POINTERS pointers = {record, context};
    switch (UnhandledExceptionFilter(&pointers)) {
    case EXCEPTION_EXECUTE_HANDLER:
        // Let the frames between the fault and the guard run their unwind handlers.
        RtlUnwind(establisherFrame, nullptr, record, nullptr);
        ResumeAtGuard();
    case EXCEPTION_CONTINUE_EXECUTION:
        return ExceptionContinueExecution;
    default:
        return ExceptionContinueSearch;
    }
}

}  // namespace

int32_t RunGuarded(GuardedBody body, const char* argument)
{
    EXCEPTION_REGISTRATION_RECORD registration;
    if (__builtin_setjmp(faultResume) != 0) {
        // A fault was handled here: nothing else is cleaned up.
        return SetSaverRunning(0);
    }
    registration.Next = HandlerChain();
    registration.Handler = reinterpret_cast<PEXCEPTION_ROUTINE>(FaultGuardHandler);
    outerRegistration = registration.Next;
    SetHandlerChain(&registration);
    const int32_t result = body(argument);
    SetHandlerChain(registration.Next);
    return result;
}
