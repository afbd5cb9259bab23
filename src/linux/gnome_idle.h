// GNOME's idle time, for a compositor that offers no Wayland idle protocol (mutter): the idle
// monitor org.gnome.Mutter.IdleMonitor on the session bus (an idle watch, and a one-shot
// user-active watch when activity is wanted), and org.gnome.SessionManager's inhibitors,
// asked before each show and again whenever one comes or goes. What the bus tells comes out
// as the idle cycle's events. Every call is asynchronous: the caller polls the bus's fd beside
// its own, so a slow or missing bus never holds the program up. sd-bus (libsystemd).
#pragma once

#include <cstdint>
#include <string>

#include "saver/idle_cycle.h"

struct GnomeIdleCalls {
    void* context;
    void (*heard)(void* context, IdleEvent event);
};

struct GnomeIdle;

// Connects to the session bus and asks the idle monitor for a watch of `milliseconds`; null,
// with the reason, when there is no session bus. Whether the idle monitor is there comes with
// its answer (ProcessGnomeIdle fails without it).
GnomeIdle* WatchGnomeIdle(uint32_t milliseconds, const GnomeIdleCalls& calls, std::string& failure);
void EndGnomeIdle(GnomeIdle* idle);

// Asks the session manager whether idle is inhibited; the answer comes as Inhibited or
// NotInhibited (NotInhibited where there is no session manager, or it does not answer in time).
void AskGnomeInhibitors(GnomeIdle& idle);
// Activity is wanted: the next input comes as Active (once).
void WatchGnomeActivity(GnomeIdle& idle);

// For poll(): the bus's fd, the events to wait for, and how long at most (-1: no limit).
int GnomeIdleFd(GnomeIdle& idle);
short GnomeIdlePollEvents(GnomeIdle& idle);
int GnomeIdleWaitMilliseconds(GnomeIdle& idle);
// After poll(): takes what came. False, with the reason, when the bus is lost or the idle
// monitor is not there or went away.
bool ProcessGnomeIdle(GnomeIdle& idle, std::string& failure);
