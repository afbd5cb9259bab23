// org.freedesktop.ScreenSaver on the session bus. Where nobody owns the name (sway, Hyprland,
// i3 and other window managers), --idle owns it while it runs (allowing a desktop to take it
// over) and honours the inhibits it receives: Inhibit(application, reason) gives a cookie,
// UnInhibit(cookie) or the caller's leaving the bus ends it, at /org/freedesktop/ScreenSaver
// and /ScreenSaver; a cookie that is not the caller's is refused, and a caller holds at most
// kMostInhibitsPerCaller. GetActive, SetActive and ActiveChanged are the show. Where a
// desktop owns the name, it is left to that desktop; its ActiveChanged(true) then says that
// its own saver, its locker, is active. Beside KWin it is left alone even while nobody owns
// it: KWin takes the name's owner for KDE's screen locker.
#pragma once

#include <cstdint>

#include "linux/dbus_link.h"

constexpr uint32_t kMostInhibitsPerCaller = 64;
constexpr uint32_t kMostInhibits = 1024;

struct ScreenSaverService;

ScreenSaverService* StartScreenSaverService(BusLink& session, uint32_t source);
void EndScreenSaverService(ScreenSaverService* service);
// The answer comes for `round` at once: the inhibits received, the first one named.
void AskScreenSaverInhibits(ScreenSaverService& service, uint32_t round);
// The show began or ended: ActiveChanged, where the name is ours.
void TellScreenSaverActive(ScreenSaverService& service, bool active);
