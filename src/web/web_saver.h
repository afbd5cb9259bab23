// The web backend: the saver as a page. The page's script (brimblet_page.js) owns the
// canvas and the browser's events and calls the functions below, which the module exports;
// they turn those events into the session's, and the session's frames into pixels through
// the core's canvas. One WebSaver is one page's saver; the script holds its address.
#pragma once

#include <cstdint>
#include <string>

#include "flight/canvas.h"
#include "saver/frame_clock.h"
#include "saver/session.h"
#include "settings/settings.h"

struct WebSaver {
    SaverSettings settings;  // what flies: the stored values with the page's parameters over them
    SaverSettings shown;     // what the settings panel shows, read back by its OK
    bool seeded;             // seed=: the same flight on every load
    uint32_t seed;
    bool frameLimited;  // frames=: the picture stays still after frameLimit frames
    uint32_t frameLimit;
    bool unpaced;  // unpaced: steps as fast as they are drawn, each shown frame the last
    Session session;
    CanvasColours colours;
    uint32_t* pixels;  // width x height, RGBA bytes as ImageData holds them
    int32_t width;
    int32_t height;
    CanvasBox damage;      // what changed since the script last copied the pixels
    CanvasBox taken;       // the damage the script is copying now
    FrameClock clock;      // in nanoseconds of the page's clock
    bool leaveFullScreen;  // the session approved a close: the page leaves full screen
    std::string message;   // the last refusal or failure, for the page to show
};

// The settings as this browser keeps them: numbers in localStorage under the settings' keys.
void LoadLocalStorageSettings(SaverSettings& settings);
// Stores every setting, or, when the browser refuses any (storage turned off or full), none:
// false then, with what was stored before left as it was.
bool SaveLocalStorageSettings(const SaverSettings& settings);
