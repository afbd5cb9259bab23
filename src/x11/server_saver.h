// --idle's idle time on X11 from the X server's own screen-saver timer: its timeout set to
// the idle time, with no blanking and no picture of the server's own (so what shows is the
// show), and ScreenSaverNotify selected: the server's saver turning on is the idle time
// reached, turning off is activity. So XScreenSaverSuspend, XResetScreenSaver and the
// server's own rules hold the show off, and nothing is polled. The server's earlier settings
// are put back at the end. A record of them on the root window, naming the run, lets a later
// start recognise a timeout that a killed run left behind and put back the real earlier ones.
#pragma once

#include <cstdint>
#include <string>

#include "saver/idle_cycle.h"

#include "x11/x_display.h"

// The core protocol's screen-saver settings (XGetScreenSaver, XSetScreenSaver).
struct ScreenSaverSettings {
    int timeout;  // seconds; 0: the server's saver is off
    int interval;
    int preferBlanking;
    int allowExposures;
};

bool operator==(const ScreenSaverSettings& a, const ScreenSaverSettings& b);

// The longest timeout the server's timer takes: the protocol's is 16 bits, signed.
constexpr uint32_t kLongestServerSaverSeconds = 32767;

// The root window's property that records what a run set and what it found before.
constexpr char kSaverRecordProperty[] = "_BRIMBLET_EARLIER_SCREEN_SAVER";

struct ServerSaverTimer {
    DisplayConnection* connection = nullptr;
    Window root = None;
    int eventBase = 0;
    ScreenSaverSettings earlier = {};  // put back at the end
    ScreenSaverSettings ours = {};     // what the run set
    bool taken = false;                // until given back
};

// Sets the server's timeout to `idleSeconds` and selects its notices on the default screen's
// root, recording the earlier settings there. Where the settings are those a run recorded
// (one that was killed, or one still running), the earlier ones are that run's record, not
// its timeout. False, with the reason, when the server has no MIT-SCREEN-SAVER or the time is
// beyond its timer; nothing is changed then.
bool TakeServerSaverTimer(ServerSaverTimer& timer, DisplayConnection& connection, uint32_t idleSeconds,
                          std::string& failure);
// The settings file gave a new idle time: the server's timeout becomes it, and the record says
// so. False where the time is beyond the server's timer; nothing changes then.
bool RetimeServerSaverTimer(ServerSaverTimer& timer, uint32_t idleSeconds);
// The server's saver is on already: an idle time reached before the start.
bool ServerSaverOn(const ServerSaverTimer& timer);
// Whether the event is the server's saver turning on (Idle) or off (Active), and which.
bool HearServerSaver(const ServerSaverTimer& timer, const XEvent& event, IdleEvent& heard);
// Puts the earlier settings back and removes the record, once; but where someone changed the
// settings since, they stay, and where a later run took the record over, both are its own.
void GiveServerSaverTimerBack(ServerSaverTimer& timer);
