// A desktop's service that says yes or no to "is idle inhibited?", as a source of inhibitors
// asked on the session bus before each show: GNOME's session manager (IsInhibited with the
// idle flag) and org.freedesktop.PowerManagement.Inhibit (HasInhibit, as KDE's and Xfce's
// power managers offer it). Their signals and their coming and going are changes. Where
// nobody owns the name, or it does not answer in time, the answer is no.
#pragma once

#include <cstdint>

#include "linux/dbus_link.h"

struct DesktopInhibitorService {
    const char* sourceName;  // as the held-off line names it
    const char* name;
    const char* path;
    const char* interface;
    const char* member;
    bool idleFlag;               // the call takes IsInhibited's flags (the idle flag)
    const char* changeRules[2];  // the signals that say the answer may be different now
};

extern const DesktopInhibitorService kGnomeSessionManager;
extern const DesktopInhibitorService kPowerManagementInhibit;

struct DesktopInhibitors;

DesktopInhibitors* WatchDesktopInhibitors(BusLink& session, const DesktopInhibitorService& service, uint32_t source);
void EndDesktopInhibitors(DesktopInhibitors* inhibitors);
// The answer comes for `round`.
void AskDesktopInhibitors(DesktopInhibitors& inhibitors, uint32_t round);
