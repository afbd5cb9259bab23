// A frame-based exception handler on the thread's handler chain (fs:[0]), since the
// compiler offers no __try/__except on this target.
#include "win32/fault_guard.h"

#include <windows.h>

#include "win32/password.h"
#include "win32/system_calls.h"

namespace {

// A guard's registration on the handler chain, and where a fault it handles resumes.
// It lives in the guard's stack frame, as the system requires of registrations.
struct GuardFrame {
    EXCEPTION_REGISTRATION_RECORD registration;  // first: the handler receives its address
    void* resume[5];                             // a __builtin_setjmp buffer
};

// The guard being resumed, handed past RtlUnwind in memory rather than in a register.
GuardFrame* volatile resumingGuard;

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
    GuardFrame* guard = resumingGuard;
    SetHandlerChain(guard->registration.Next);
    __builtin_longjmp(guard->resume, 1);
}

EXCEPTION_DISPOSITION __cdecl FaultGuardHandler(EXCEPTION_RECORD* record, void* establisherFrame, CONTEXT* context,
                                                void* /*dispatcherContext*/)
{
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
    EXCEPTION_POINTERS pointers = {record, context};
    switch (systemCalls.unhandledExceptionFilter(&pointers)) {
    case EXCEPTION_EXECUTE_HANDLER:
        // Let the frames between the fault and the guard run their unwind handlers.
        resumingGuard = static_cast<GuardFrame*>(establisherFrame);
        RtlUnwind(establisherFrame, nullptr, record, nullptr);
        ResumeAtGuard();
    case EXCEPTION_CONTINUE_EXECUTION: return ExceptionContinueExecution;
    default: return ExceptionContinueSearch;
    }
}

}  // namespace

int32_t RunGuarded(GuardedBody body, const char* argument)
{
    GuardFrame guard;
    if (__builtin_setjmp(guard.resume) != 0) {
        // A fault was handled here: nothing else is cleaned up.
        return SetSaverRunning(0);
    }
    guard.registration.Next = HandlerChain();
    guard.registration.Handler = reinterpret_cast<PEXCEPTION_ROUTINE>(FaultGuardHandler);
    SetHandlerChain(&guard.registration);
    const int32_t result = body(argument);
    SetHandlerChain(guard.registration.Next);
    return result;
}
