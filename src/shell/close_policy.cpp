// The rows of the saver window's message tables and the timing rules of closing.
#include "shell/close_policy.h"

using namespace saver_message;

namespace {

// Chooses routes for window messages from the message number and the flags passed in, keeping no
// state of its own. RouteWindowMessage serves the window's class procedure at the head of the
// chain, and RouteDefaultMessage serves the last stage, after the drawing procedure. The functions
// after them supply the timing and distance tests used when deciding whether to close.
bool IsInput(uint32_t message)
{
    switch (message) {
    case kKeyDown: case kSysKeyDown: case kMouseMove:
    case kLeftButtonDown: case kRightButtonDown: case kMiddleButtonDown:
        return true;
    default:
        return false;
    }
}

}  // namespace

WindowRoute RouteWindowMessage(uint32_t message, uint32_t wParam, bool isPreview, bool closeAllowed)
{
    switch (message) {
    case kCreate: return WindowRoute::Create;
    case kDestroy: return WindowRoute::Destroy;
    case kSetText: return WindowRoute::ReturnZero;  // the title never changes after creation
    case kPaint:
        // Once closing is approved, paint bypasses the drawing procedure, as do the timer and
        // input cases below.
        if (closeAllowed) return WindowRoute::DefaultProcessing;
        return isPreview ? WindowRoute::PassOn : WindowRoute::HideCursorAndPassOn;
    case kHelp:
    case kContextMenu:
        return isPreview ? WindowRoute::ForwardToParent : WindowRoute::PassOn;
    case kSysCommand:
        // Whole values: a command with its low bits set is passed on.
        if (!isPreview && (wParam == saver_command::kNextWindow || wParam == saver_command::kPrevWindow ||
                           wParam == saver_command::kScreenSave))
            return WindowRoute::ReturnZero;
        return WindowRoute::PassOn;
    case kTimer:
        return closeAllowed ? WindowRoute::ReturnZero : WindowRoute::YieldAndPassOn;
    default:
        if (IsInput(message)) return closeAllowed ? WindowRoute::DefaultProcessing : WindowRoute::PassOn;
        return WindowRoute::PassOn;
    }
}

DefaultRoute RouteDefaultMessage(uint32_t message, uint32_t wParam, bool isPreview, bool closeAllowed,
                                 bool checkingPassword, bool hasVerifier)
{
    // Comes first so that a close in preview, or after approval, reaches default processing, which
    // destroys the window without asking.
    if (isPreview || closeAllowed) return DefaultRoute::Default;
    if (message == kClose) return DefaultRoute::VerifyClose;
    // Must precede the checkingPassword test: VerifyClose sends this message with that flag set,
    // and default processing would answer 0, a refusal.
    if (message == kAskVerifier) return hasVerifier ? DefaultRoute::AskVerifier : DefaultRoute::ApproveWithoutVerifier;
    // While the verifier runs, input posts no further close requests and the cursor is not hidden.
    if (checkingPassword) return DefaultRoute::Default;
    switch (message) {
    case kShowWindow: return wParam != 0 ? DefaultRoute::HideCursorThenDefault : DefaultRoute::Default;
    case kSetCursor: return DefaultRoute::HideCursorReturnTrue;
    case kKeyDown: case kSysKeyDown:
    case kLeftButtonDown: case kRightButtonDown: case kMiddleButtonDown:
        return DefaultRoute::RequestCloseThenDefault;
    case kMouseMove: return DefaultRoute::MouseTestThenDefault;
    default: return DefaultRoute::Default;
    }
}

// Unsigned subtraction survives the wrap: from 0xFFFFFFF0 to 0x10 is 32.
uint32_t TickDelta(uint32_t earlier, uint32_t later) { return later - earlier; }

bool PasswordCheckedRecently(uint32_t lastCheck, uint32_t now)
{
    // The marker is tested first because it would pass for a real tick: with now at 50, the delta
    // would be 51 and the request refused. A delta of 199 is recent, 200 is not.
    return lastCheck != kNoPasswordCheckYet && TickDelta(lastCheck, now) < kPasswordRetryMilliseconds;
}

bool MouseTravelWakes(int32_t x, int32_t y, int32_t baseX, int32_t baseY, uint32_t threshold)
{
    // 32-bit arithmetic that wraps, as the screen coordinates are read.
    const uint32_t dx = static_cast<uint32_t>(x) - static_cast<uint32_t>(baseX);
    const uint32_t dy = static_cast<uint32_t>(y) - static_cast<uint32_t>(baseY);
    // Negating as unsigned avoids signed overflow: 0xFFFFFFFD, a move of -3, becomes 3.
    const uint32_t absX = static_cast<int32_t>(dx) < 0 ? 0u - dx : dx;
    const uint32_t absY = static_cast<int32_t>(dy) < 0 ? 0u - dy : dy;
    // Strictly greater: with a threshold of 4, a move of 2 and 2 stays, while 3 and 2 wakes.
    return absX + absY > threshold;
}
