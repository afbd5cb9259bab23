// A thousand previews and a thousand configuration dialogs in one process leave nothing
// behind: neither heap memory nor GDI objects.
//
// GDI objects are counted by trying GetObjectType on every entry of the process's GDI
// handle table: Wine, which has no per-process object count (GetGuiResources answers 0),
// takes a handle with a zero upper half for whatever object holds that entry. The count
// is checked to see a pen made and deleted, so a blind counter fails the test rather than
// passing it. Heap memory is the sum of the busy blocks of every heap of the process.
#include "shell_test_support.h"

#include "resource_ids.h"

#include <vector>

#include "win32/saver_main.h"

namespace {

constexpr uintptr_t kGdiTableEntries = 0x10000;

int LiveGdiObjects()
{
    int live = 0;
    for (uintptr_t entry = 1; entry < kGdiTableEntries; ++entry)
        if (GetObjectType(reinterpret_cast<HGDIOBJ>(entry)) != 0) ++live;
    return live;
}

size_t BusyHeapBytes()
{
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    size_t busy = 0;
    for (HANDLE heap : heaps) {
        if (!HeapLock(heap)) continue;
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heap, &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) busy += entry.cbData;
        HeapUnlock(heap);
    }
    return busy;
}

struct Usage {
    int gdiObjects;
    size_t heapBytes;
};
Usage MeasureUsage() { return {LiveGdiObjects(), BusyHeapBytes()}; }

// Less than this much heap may come and go over a thousand runs: far below one flock of
// a thousand bees (48 kB) or a counts array (4 kB) lost per run, above the tests' own
// bookkeeping of the windows they made.
constexpr size_t kHeapSlack = 64 * 1024;

const char kDialogTitle[] = "Brimblet Configuration";
bool cancelPosted;

bool IsConfigDialog(HWND window)
{
    char title[64] = "";
    return window != nullptr && GetWindowTextA(window, title, sizeof title) > 0 && lstrcmpA(title, kDialogTitle) == 0;
}

// Cancels the configuration dialog once its modal loop takes its first WM_PAINT, that is
// once it has been shown.
LRESULT CALLBACK CancelOncePainted(int code, WPARAM wParam, LPARAM lParam)
{
    const MSG* message = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && message->message == WM_PAINT && !cancelPosted &&
        IsConfigDialog(message->hwnd)) {
        cancelPosted = true;
        PostMessageA(message->hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

BOOL CALLBACK EndConfigDialog(HWND window, LPARAM)
{
    if (IsConfigDialog(window)) EndDialog(window, -2);
    return TRUE;
}

// A dialog that never paints is ended after a while, so that the test fails, not hangs.
void CALLBACK GiveUpOnTheDialog(HWND, UINT, UINT_PTR, DWORD)
{
    EnumThreadWindows(GetCurrentThreadId(), EndConfigDialog, 0);
}

class Endurance : public ShellTest {};

TEST_F(Endurance, TheGdiObjectCountSeesAPenComeAndGo)
{
    const int before = LiveGdiObjects();
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    EXPECT_EQ(LiveGdiObjects(), before + 1);
    DeleteObject(pen);
    EXPECT_EQ(LiveGdiObjects(), before);
}

TEST_F(Endurance, AThousandPreviewsLeaveNoMemoryOrGdiObjectsBehind)
{
    WritePrivateProfileStringA(BRIMBLET_INI_SECTION, "BeeCount", "1000", BRIMBLET_INI_FILE);
    HWND parent = CreatePlainWindow();
    auto preview = [&] {
        HWND window = CreateSaverWindow(parent);
        ASSERT_NE(window, nullptr);
        for (int frame = 0; frame < 3; ++frame) SendMessageA(window, WM_TIMER, 1, 0);
        DestroyWindow(window);
        Pump();
    };
    for (int run = 0; run < 20; ++run) preview();  // the system's own first-use allocations
    const Usage before = MeasureUsage();
    for (int run = 0; run < 1000; ++run) preview();
    const Usage after = MeasureUsage();
    EXPECT_EQ(after.gdiObjects, before.gdiObjects);
    EXPECT_LT(after.heapBytes, before.heapBytes + kHeapSlack) << "before " << before.heapBytes;
}

TEST_F(Endurance, AThousandDialogsLeaveNoMemoryOrGdiObjectsBehind)
{
    HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, CancelOncePainted, nullptr, GetCurrentThreadId());
    auto dialog = [] {
        cancelPosted = false;
        const UINT_PTR guard = SetTimer(nullptr, 0, 10000, GiveUpOnTheDialog);
        const int32_t result = RunConfigureMode(nullptr);
        KillTimer(nullptr, guard);
        ASSERT_TRUE(cancelPosted);
        ASSERT_EQ(result, 0);  // Cancel
    };
    for (int run = 0; run < 20; ++run) dialog();
    const Usage before = MeasureUsage();
    for (int run = 0; run < 1000; ++run) dialog();
    const Usage after = MeasureUsage();
    UnhookWindowsHookEx(hook);
    EXPECT_EQ(after.gdiObjects, before.gdiObjects);
    EXPECT_LT(after.heapBytes, before.heapBytes + kHeapSlack) << "before " << before.heapBytes;
}

}  // namespace
