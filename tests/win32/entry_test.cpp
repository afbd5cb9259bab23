// The entry: SaverMain's dispatch of refused tails and the fault guard, which follows the
// system's unhandled-fault decision. The system's filter is steered through the process's
// top-level filter, which it consults first; the decision to search on, which it gives
// only under a debugger, comes from a fake in its place.
#include "shell_test_support.h"

#include "flight/flight_model.h"
#include "resource_ids.h"
#include "win32/session_backend.h"
#include "win32/fault_guard.h"
#include "win32/module_instance.h"
#include "win32/saver_main.h"
#include "win32/saver_window.h"

namespace {

LONG decisions[4];  // what the top-level filter answers, call by call
int filterCalls = 0;
DWORD lastFaultCode = 0;

LONG WINAPI ScriptedFilter(EXCEPTION_POINTERS* pointers)
{
    lastFaultCode = pointers->ExceptionRecord->ExceptionCode;
    return decisions[filterCalls++];
}

volatile int* volatile nowhere = nullptr;

int32_t WriteThroughNull(const char*)
{
    *nowhere = 1;
    return 5;
}
int32_t RaiseAndGoOn(const char*)
{
    RaiseException(0xE0B1B1E7, 0, 0, nullptr);
    return 5;
}
int32_t GuardInsideGuard(const char*) { return RunGuarded(WriteThroughNull, nullptr); }

class FaultGuard : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        filterCalls = 0;
        previousFilter = SetUnhandledExceptionFilter(ScriptedFilter);
    }
    void TearDown() override
    {
        SetUnhandledExceptionFilter(previousFilter);
        ShellTest::TearDown();
    }
    LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
};

TEST_F(FaultGuard, HandledFaultClearsTheSaverRunningStateAndReturnsItsResult)
{
    decisions[0] = EXCEPTION_EXECUTE_HANDLER;
    fakeSystem.switchResult = 7;
    EXPECT_EQ(RunGuarded(WriteThroughNull, nullptr), 7);
    EXPECT_EQ(lastFaultCode, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    EXPECT_EQ(fakeSystem.saverRunning, std::vector<UINT>{0});
    // The guard is reusable: the handler chain was restored.
    filterCalls = 0;
    fakeSystem.switchResult = 0;
    EXPECT_EQ(RunGuarded(WriteThroughNull, nullptr), 0);
}

TEST_F(FaultGuard, ContinueExecutionResumesWhereTheFaultHappened)
{
    decisions[0] = EXCEPTION_CONTINUE_EXECUTION;
    EXPECT_EQ(RunGuarded(RaiseAndGoOn, nullptr), 5);
    EXPECT_EQ(lastFaultCode, 0xE0B1B1E7u);
    EXPECT_TRUE(fakeSystem.saverRunning.empty());
}

LONG WINAPI ScriptedSystemFilter(EXCEPTION_POINTERS* pointers) { return ScriptedFilter(pointers); }

TEST_F(FaultGuard, ContinueSearchLeavesTheFaultToTheHandlingOutside)
{
    // The inner guard is told to search on; the outer one, standing for the process
    // start-up's handling, then gets the fault and handles it.
    systemCalls.unhandledExceptionFilter = ScriptedSystemFilter;
    decisions[0] = EXCEPTION_CONTINUE_SEARCH;
    decisions[1] = EXCEPTION_EXECUTE_HANDLER;
    fakeSystem.switchResult = 3;
    EXPECT_EQ(RunGuarded(GuardInsideGuard, nullptr), 3);
    EXPECT_EQ(filterCalls, 2);
    EXPECT_EQ(fakeSystem.saverRunning, std::vector<UINT>{0});  // once, by the outer guard
}

TEST_F(FaultGuard, CatchesAFaultInAWindowProcedureDuringTheMessageLoop)
{
    // A frame drawn from a posted timer message faults: the flight's arrays are gone.
    decisions[0] = EXCEPTION_EXECUTE_HANDLER;
    static HWND window;
    window = CreateSaverWindow();
    ASSERT_NE(window, nullptr);
    ReleaseFlight(SaverSession().flight);
    auto loop = [](const char*) -> int32_t {
        PostMessageA(window, WM_TIMER, 1, 0);
        MSG message;
        while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
        return 9;
    };
    EXPECT_EQ(RunGuarded(loop, nullptr), TRUE);
    EXPECT_EQ(filterCalls, 1);
}

TEST_F(FaultGuard, SaverMainRefusesBadTailsWithMinusOneAndTouchesNothing)
{
    HWND parent = CreatePlainWindow();
    char nowhereHandle[16], tab[32];
    wsprintfA(nowhereHandle, "/p %u", 0xFFFFFF0u);
    wsprintfA(tab, "/p\t%u", static_cast<unsigned>(reinterpret_cast<uintptr_t>(parent)));
    for (const char* tail : {"x", "/x", "170", "/\ts", "/\xe9s", "/p", "/p x", "/p 0", "/p:170", "/p -170",
                             static_cast<const char*>(nowhereHandle), static_cast<const char*>(tab)}) {
        EXPECT_EQ(SaverMain(GetModuleHandleA(nullptr), tail), -1) << tail;
        EXPECT_EQ(SaverWindow(), nullptr) << tail;
    }
    EXPECT_EQ(fakeSystem.keyOpenings, 0);
    EXPECT_EQ(filterCalls, 0);
    EXPECT_EQ(ModuleInstance(), GetModuleHandleA(nullptr));
}

// A window on another desktop, made and kept by a thread of its own on it.
class WindowOnAnotherDesktop {
public:
    WindowOnAnotherDesktop()
    {
        desktop = CreateDesktopA("BrimbletTestDesktop", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
        made = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (desktop != nullptr) thread = CreateThread(nullptr, 0, Keep, this, 0, &threadId);
        if (thread != nullptr) WaitForSingleObject(made, 30000);
    }
    ~WindowOnAnotherDesktop()
    {
        if (thread != nullptr) {
            PostThreadMessageA(threadId, WM_QUIT, 0, 0);
            WaitForSingleObject(thread, 30000);
            CloseHandle(thread);
        }
        CloseHandle(made);
        if (desktop != nullptr) CloseDesktop(desktop);
    }
    HWND window = nullptr;

private:
    static DWORD WINAPI Keep(void* self)
    {
        WindowOnAnotherDesktop& d = *static_cast<WindowOnAnotherDesktop*>(self);
        if (SetThreadDesktop(d.desktop))
            d.window = CreateWindowExA(0, "STATIC", "Elsewhere", WS_OVERLAPPEDWINDOW, 0, 0, 200, 150, nullptr, nullptr,
                                       nullptr, nullptr);
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);  // the queue PostThreadMessage needs
        SetEvent(d.made);
        while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
        if (d.window != nullptr) DestroyWindow(d.window);
        return 0;
    }
    HDESK desktop = nullptr;
    HANDLE made = nullptr, thread = nullptr;
    DWORD threadId = 0;
};

// Runs "/p" with `parent`; from inside its loop a preview that came up is ended as its
// parent goes (or, in the desktop window, which never goes, by itself).
int32_t RunPreviewIn(HWND parent)
{
    char tail[24];
    wsprintfA(tail, "/p %u", static_cast<unsigned>(reinterpret_cast<uintptr_t>(parent)));
    return RunInsideLoop([&tail] { return SaverMain(GetModuleHandleA(nullptr), tail); },
                         [] { return IsWindow(SaverWindow()) != FALSE; },
                         [] {
                             HWND up = GetParent(SaverWindow());
                             if (up == GetDesktopWindow() || !DestroyWindow(up)) DestroyWindow(SaverWindow());
                         },
                         [] {});
}

TEST_F(FaultGuard, APreviewGoesIntoAnyWindowButTheDesktopWindow)
{
    WindowOnAnotherDesktop elsewhere;
    ASSERT_NE(elsewhere.window, nullptr);
    const struct {
        const char* what;
        HWND parent;
    } refused[] = {
        {"the desktop window, which never goes", GetDesktopWindow()},
        {"a window of another desktop, where no preview can be made", elsewhere.window},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(RunPreviewIn(c.parent), -1) << c.what;
        EXPECT_EQ(SaverWindow(), nullptr) << c.what;
    }

    // Off screen or inside another window, a preview runs until its parent goes.
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    auto box = [instance](HWND parent, DWORD style) {
        return CreateWindowExA(0, "STATIC", "", style, 10, 10, 152, 112, parent, nullptr, instance, nullptr);
    };
    const struct {
        const char* what;
        HWND parent;
    } hosts[] = {
        {"a message-only window", box(HWND_MESSAGE, 0)},
        {"a child window of the desktop window", box(GetDesktopWindow(), WS_CHILD | WS_VISIBLE)},
        {"a control inside a window", box(CreatePlainWindow(), WS_CHILD | WS_VISIBLE)},
    };
    for (const auto& c : hosts) {
        ASSERT_NE(c.parent, nullptr) << c.what;
        UnregisterClassA(BRIMBLET_WINDOW_CLASS, instance);  // registered by the run before
        EXPECT_EQ(RunPreviewIn(c.parent), 0) << c.what;
        EXPECT_FALSE(IsWindow(c.parent)) << c.what << ": the preview ended as its parent went";
    }
    EXPECT_EQ(filterCalls, 0);
}

TEST(CommandLineHandle, BecomesAWindowHandleWidenedWithItsSign)
{
    struct Case {
        uint32_t parsed;
        intptr_t handle;
    };
    const Case cases[] = {{0, 0},
                          {170, 170},
                          {0x7FFFFFFFu, 0x7FFFFFFF},
                          {0x80000000u, static_cast<intptr_t>(INT32_MIN)},
                          {0xFFFFFFFEu, -2}};
    for (const Case& c : cases)
        EXPECT_EQ(reinterpret_cast<intptr_t>(WindowFromHandleValue(c.parsed)), c.handle) << std::hex << c.parsed;
}

}  // namespace
