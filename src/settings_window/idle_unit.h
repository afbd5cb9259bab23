// The idle saver's user unit, brimblet-idle.service, through systemd's user manager on the
// session bus (org.freedesktop.systemd1): its real state, and turning it on (enable, then
// start) and off (stop, then disable). Every call is asynchronous, so the window never
// waits on the bus; the state comes back through a callback.
#pragma once

#include <string>

struct IdleUnitState {
    bool known;      // false while the manager is being asked
    bool available;  // the unit can be turned on here; else `note` says why and what instead
    bool enabled;    // it starts with every session
    bool active;     // it runs now
    std::string note;
};

struct IdleUnit;

// Asks the manager for the unit's state at once; `changed` gets it, and again after every
// change. Freed with FreeIdleUnit, which drops what is still on its way.
IdleUnit* WatchIdleUnit(void (*changed)(void* context, const IdleUnitState& state), void* context);
void FreeIdleUnit(IdleUnit* unit);

// Turns the unit on or off; the state comes back once the manager has done it, with a note
// when it could not.
void TurnIdleUnit(IdleUnit* unit, bool on);
