// Locking the session through logind when input ends a show: the program's own session
// (GetSessionByPID, else XDG_SESSION_ID, else its user's graphical session: a user unit
// belongs to none) is looked for on the system bus at the start, and Session.Lock asked of it;
// the desktop's locker (GNOME Shell, KDE's screen locker, swayidle's lock command) then locks.
// Locked means the session's LockedHint turned true, or the desktop's own saver says it is
// active (org.gnome.ScreenSaver's ActiveChanged(true) here; org.freedesktop.ScreenSaver's in
// screen_saver_service): either comes as SessionLocked. A session that cannot be locked comes
// as lockFailed, with the reason.
#pragma once

#include <string>

#include "linux/dbus_link.h"

struct SessionLock;

SessionLock* StartSessionLock(BusLink& system, BusLink& session);
void EndSessionLock(SessionLock* lock);
// Asks for the lock (once the session is found).
void LockTheSession(SessionLock& lock);

// For --settings: whether the looking is over, and the line that says what it found: the
// session, and the lockers known to answer on the session bus (asked with AskForLockers).
bool SessionLockLookedUp(const SessionLock& lock);
void AskForLockers(SessionLock& lock);
bool LockersAnswered(const SessionLock& lock);
std::string DescribeSessionLock(const SessionLock& lock);
