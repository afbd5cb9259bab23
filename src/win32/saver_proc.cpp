// The saver's own window procedure: the frame timer paces the session's frames, and the
// background is cleared or kept as the settings say. Everything else goes on to
// DefaultSaverProc.
#include "win32/saver_proc.h"

#include <cstdint>

#include "settings/settings.h"
#include "win32/session_backend.h"
#include "win32/settings_store.h"

namespace {

uint16_t frameTimer;  // what SetTimer returned, in 16 bits; nonzero while the timer runs

// Settings are read anew at every creation. Arrays or a palette that cannot be had fail it.
bool CreateSaver(HWND window)
{
    LoadSaverStrings();
    LoadSettings();
    frameTimer = static_cast<uint16_t>(SetTimer(window, FrameTimerId, ModuleSettings().speed, nullptr));
    return StartSaverSession(window, ModuleSettings());
}

void DestroySaver(HWND window)
{
    if (frameTimer != 0) {
        KillTimer(window, FrameTimerId);
        frameTimer = 0;
    }
    DeliverToSession(SessionEventKind::End);
}

}  // namespace

extern "C" LRESULT WINAPI ScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        if (!CreateSaver(window)) return -1;
        break;
    case WM_TIMER:  // whatever the timer id
        DeliverToSession(SessionEventKind::FrameDue);
        break;
    case WM_ERASEBKGND:
        if (ModuleSettings().Cls != 0) {
            RECT client;
            GetClientRect(window, &client);
            FillRect(reinterpret_cast<HDC>(wParam), &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        }
        return 0;  // never reaches the default handling, so nothing else paints the background
    case WM_SIZE: DeliverClientSize(window); break;
    case WM_DESTROY: DestroySaver(window); break;
    default: break;
    }
    return DefaultSaverProc(window, message, wParam, lParam);
}
