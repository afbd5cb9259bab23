// GNOME's idle time, for a compositor that offers no Wayland idle protocol (mutter): the idle
// monitor org.gnome.Mutter.IdleMonitor on the session bus, an idle watch, and a one-shot
// user-active watch when activity is wanted. Its watches fire as Idle and Active.
#pragma once

#include <cstdint>
#include <string>

#include "linux/dbus_link.h"

struct GnomeIdle;

// Whether the idle monitor is on the session bus now (asked and waited for).
bool GnomeIdleMonitorThere(BusLink& session);
// Asks the idle monitor for a watch of `milliseconds`. Whether the idle monitor is there
// comes with its answer: GnomeIdleFailure says so when it is not, or when it leaves.
GnomeIdle* WatchGnomeIdle(BusLink& session, uint32_t milliseconds, const std::string& noIdleTime);
void EndGnomeIdle(GnomeIdle* idle);
// The idle watch removed and asked for again with `milliseconds`.
void ChangeGnomeIdleTime(GnomeIdle& idle, uint32_t milliseconds);

// Activity is wanted: the next input comes as Active (once).
void WatchGnomeActivity(GnomeIdle& idle);
// Why the idle time cannot be watched any more; "" while it can.
const std::string& GnomeIdleFailure(const GnomeIdle& idle);
