// The session's services for --idle, on every backend: the idle cycle, the sources of
// inhibitors it asks before each show (GNOME's session manager, org.freedesktop.ScreenSaver,
// org.freedesktop.PowerManagement.Inhibit, logind's idle inhibitors), locking the session
// when the lock setting asks for it, and, where the display system tells no idle time or
// GNOME manages it (on X11), GNOME's idle monitor. The backend tells its idle mechanism's events and the show's end;
// the services answer with the show and its end, and say on stderr what the cycle has to
// say. Without libsystemd (at build or at run time) there is nothing to ask, and a lock
// fails at once with the reason. POSIX; the D-Bus parts are src/linux's other files.
#pragma once

#include <poll.h>

#include <cstdint>
#include <string>

#include "saver/idle_cycle.h"

struct SessionServicesCalls {
    void* context;
    void (*show)(void* context);     // full screen on every output or screen
    void (*endShow)(void* context);  // take it down
};

// Whether the idle time comes from GNOME's idle monitor (org.gnome.Mutter.IdleMonitor).
enum class GnomeIdleUse {
    Never,       // the display system tells it
    Needed,      // the display system tells none: the monitor or the failure (mutter on Wayland)
    WhereThere,  // where the monitor is on the session bus at the start (GNOME on X11)
};

struct SessionServicesSetup {
    bool locksSession;  // the lock setting
    GnomeIdleUse gnomeIdle;
    uint32_t idleMilliseconds;  // its watch
    std::string noIdleTime;     // the failure where GNOME's idle monitor is Needed and not there
};

struct SessionServices;

// Null, with the reason, only where GNOME's idle time is Needed and cannot be had.
SessionServices* StartSessionServices(const SessionServicesSetup& setup, const SessionServicesCalls& calls,
                                      std::string& failure);
void EndSessionServices(SessionServices* services);
// The idle time comes from GNOME's idle monitor (Needed, or WhereThere and found there).
bool WatchesGnomeIdle(const SessionServices& services);

// The settings file read again, between shows: GNOME's idle watch (where it tells the idle
// time) set again for the new idle time; the lock setting on or off from the next show on.
void ChangeSessionIdleTime(SessionServices& services, uint32_t idleMilliseconds);
void ChangeSessionLocking(SessionServices& services, bool locksSession);

// The backend's idle mechanism heard this, or input ended the show (ShowEnded: the show
// stays up while the session is locked), or the show was taken away.
void HearIdle(SessionServices& services, IdleEvent event);

// For poll(): one fd for the buses (-1 where none is open), to wait for with POLLIN, and
// the longest wait (-1: none).
pollfd SessionServicesPollFd(SessionServices& services, int& waitMilliseconds);
// After poll(): takes what came. False, with the reason, when the idle time cannot be watched
// any more (GNOME's idle monitor left, the session bus was lost).
bool ProcessSessionServices(SessionServices& services, std::string& failure);

// For --settings: one line on whether a logind session is found for the program and a
// locker is known to answer there, without locking.
std::string DescribeLockReadiness();
