// The shell's decisions, free of Win32: which row of the saver window's procedures a
// message takes, the mouse wake test, and the timing of password checks. The window
// procedures decode a message, ask here, and carry the answer out.
#pragma once

#include <cstdint>

// Message numbers the decisions look at (the platform's values).
namespace saver_message {
constexpr uint32_t kCreate = 0x0001;
constexpr uint32_t kDestroy = 0x0002;
constexpr uint32_t kSetText = 0x000C;
constexpr uint32_t kPaint = 0x000F;
constexpr uint32_t kClose = 0x0010;
constexpr uint32_t kShowWindow = 0x0018;
constexpr uint32_t kSetCursor = 0x0020;
constexpr uint32_t kHelp = 0x0053;
constexpr uint32_t kContextMenu = 0x007B;
constexpr uint32_t kKeyDown = 0x0100;
constexpr uint32_t kSysKeyDown = 0x0104;
constexpr uint32_t kSysCommand = 0x0112;
constexpr uint32_t kTimer = 0x0113;
constexpr uint32_t kMouseMove = 0x0200;
constexpr uint32_t kLeftButtonDown = 0x0201;
constexpr uint32_t kRightButtonDown = 0x0204;
constexpr uint32_t kMiddleButtonDown = 0x0207;
constexpr uint32_t kAskVerifier = 0x8000;  // WM_APP: the shell's request to run the verifier now
}  // namespace saver_message

namespace saver_command {
constexpr uint32_t kNextWindow = 0xF040;
constexpr uint32_t kPrevWindow = 0xF050;
constexpr uint32_t kScreenSave = 0xF140;
}  // namespace saver_command

// What the saver window's class procedure does with a message.
enum class WindowRoute {
    Create,              // detach the input method, take the cursor baseline, hide the cursor; pass on
    Destroy,             // give the input method back, post the quit message; pass on
    ReturnZero,          // nothing; the result is 0
    DefaultProcessing,   // the system's default window procedure
    HideCursorAndPassOn, // paint in full screen: hide the cursor, then pass on
    ForwardToParent,     // help in preview: post it to the parent window; the result is 1
    YieldAndPassOn,      // a frame: give up the time slice, then pass on
    PassOn,              // to the drawing procedure
};

WindowRoute RouteWindowMessage(uint32_t message, uint32_t wParam, bool isPreview, bool closeAllowed);

// What the last stage of the chain does with a message.
enum class DefaultRoute {
    Default,                // the system's default window procedure
    VerifyClose,            // close only when the close verification approves; else stay, result 0
    AskVerifier,            // call the password verifier; its answer is the result
    ApproveWithoutVerifier, // no verifier loaded: the result is 1
    HideCursorThenDefault,  // the window is being shown
    HideCursorReturnTrue,   // the cursor shape is asked for: none, result 1
    RequestCloseThenDefault,// a key or button press: post a close request
    MouseTestThenDefault,   // a movement: post a close request if the pointer travelled far enough
};

DefaultRoute RouteDefaultMessage(uint32_t message, uint32_t wParam, bool isPreview, bool closeAllowed,
                                 bool checkingPassword, bool hasVerifier);

// Milliseconds from one tick count reading to a later one, across a wrap of the counter.
uint32_t TickDelta(uint32_t earlier, uint32_t later);

// The last password check's tick before any check has ended.
constexpr uint32_t kNoPasswordCheckYet = 0xFFFFFFFF;
// A close request this soon after a verification ended is refused without asking.
constexpr uint32_t kPasswordRetryMilliseconds = 200;

bool PasswordCheckedRecently(uint32_t lastCheck, uint32_t now);

// The pointer's travel |dx| + |dy| from the baseline exceeds the threshold (compared unsigned).
bool MouseTravelWakes(int32_t x, int32_t y, int32_t baseX, int32_t baseY, uint32_t threshold);

// The largest pointer travel, in pixels, that leaves the saver running.
constexpr uint32_t kWakeThreshold = 4;
