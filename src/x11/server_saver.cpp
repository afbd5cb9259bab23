// The server's screen-saver timer taken for --idle, and given back.
#include "x11/server_saver.h"

#include <unistd.h>

#include <cstring>

namespace {

// The record: the run's process id, the timeout it set, and the four earlier settings.
enum RecordItem { kRecordPid, kRecordOurTimeout, kRecordEarlier, kRecordItems = kRecordEarlier + 4 };

// No interval (nothing of the server's to cycle), no blanking and no picture of the server's
// own: on hardware that blanks, preferred blanking would turn the screen off under the show,
// and allowed exposures would tile a window of the server's over it.
ScreenSaverSettings OursFor(int timeout) { return {timeout, 0, DontPreferBlanking, DontAllowExposures}; }

ScreenSaverSettings Current(const ServerSaverTimer& t)
{
    ScreenSaverSettings s = {};
    t.connection->x->getScreenSaver(t.connection->display, &s.timeout, &s.interval, &s.preferBlanking,
                                    &s.allowExposures);
    return s;
}

void Set(const ServerSaverTimer& t, const ScreenSaverSettings& s)
{
    t.connection->x->setScreenSaver(t.connection->display, s.timeout, s.interval, s.preferBlanking, s.allowExposures);
}

Atom AtomOf(const ServerSaverTimer& t, const char* name)
{
    return t.connection->x->internAtom(t.connection->display, name, False);
}

// False when there is no record, or not one of ours in its whole form.
bool ReadRecord(const ServerSaverTimer& t, long (&items)[kRecordItems])
{
    const XCalls& x = *t.connection->x;
    const Atom integer = AtomOf(t, "INTEGER");
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    const int status = x.getWindowProperty(t.connection->display, t.root, AtomOf(t, kSaverRecordProperty), 0,
                                           kRecordItems, False, integer, &type, &format, &count, &left, &data);
    const bool whole = status == Success && type == integer && format == 32 && count == kRecordItems && left == 0;
    if (whole) std::memcpy(items, data, sizeof items);  // Xlib hands 32-bit items over as longs
    if (data != nullptr) x.freeData(data);
    return whole;
}

ScreenSaverSettings EarlierOf(const long (&items)[kRecordItems])
{
    const long* e = items + kRecordEarlier;
    return {static_cast<int>(e[0]), static_cast<int>(e[1]), static_cast<int>(e[2]), static_cast<int>(e[3])};
}

void WriteRecord(const ServerSaverTimer& t)
{
    const ScreenSaverSettings& e = t.earlier;
    const long items[kRecordItems] = {
        static_cast<long>(getpid()), t.ours.timeout, e.timeout, e.interval, e.preferBlanking, e.allowExposures,
    };
    t.connection->x->changeProperty(t.connection->display, t.root, AtomOf(t, kSaverRecordProperty),
                                    AtomOf(t, "INTEGER"), 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(items), kRecordItems);
}

}  // namespace

bool operator==(const ScreenSaverSettings& a, const ScreenSaverSettings& b)
{
    return a.timeout == b.timeout && a.interval == b.interval && a.preferBlanking == b.preferBlanking &&
           a.allowExposures == b.allowExposures;
}

bool TakeServerSaverTimer(ServerSaverTimer& t, DisplayConnection& c, uint32_t idleSeconds, std::string& failure)
{
    const XCalls& x = *c.x;
    int errorBase = 0;
    if (!x.screenSaverQueryExtension(c.display, &t.eventBase, &errorBase)) {
        failure = "the X server has no MIT-SCREEN-SAVER extension, which --idle needs on X11";
        return false;
    }
    if (idleSeconds > kLongestServerSaverSeconds) {
        failure = "--idle takes at most " + std::to_string(kLongestServerSaverSeconds) +
                  " seconds on X11 (the X server's screen-saver timer), not " + std::to_string(idleSeconds);
        return false;
    }
    t.connection = &c;
    t.root = x.rootWindow(c.display, x.defaultScreen(c.display));
    t.ours = OursFor(static_cast<int>(idleSeconds));
    t.earlier = Current(t);
    long record[kRecordItems];
    if (ReadRecord(t, record) && t.earlier == OursFor(static_cast<int>(record[kRecordOurTimeout])))
        t.earlier = EarlierOf(record);  // left by a run that could not put them back, or still runs
    Set(t, t.ours);
    WriteRecord(t);
    x.screenSaverSelectInput(c.display, t.root, ScreenSaverNotifyMask);
    t.taken = true;
    return true;
}

bool RetimeServerSaverTimer(ServerSaverTimer& t, uint32_t idleSeconds)
{
    if (!t.taken || idleSeconds > kLongestServerSaverSeconds) return false;
    t.ours = OursFor(static_cast<int>(idleSeconds));
    Set(t, t.ours);
    WriteRecord(t);
    return true;
}

bool ServerSaverOn(const ServerSaverTimer& t)
{
    XScreenSaverInfo info = {};
    return t.connection->x->screenSaverQueryInfo(t.connection->display, t.root, &info) != 0 &&
           info.state == ScreenSaverOn;
}

bool HearServerSaver(const ServerSaverTimer& t, const XEvent& event, IdleEvent& heard)
{
    if (event.type != t.eventBase + ScreenSaverNotify) return false;
    const int state = reinterpret_cast<const XScreenSaverNotifyEvent&>(event).state;
    if (state != ScreenSaverOn && state != ScreenSaverOff) return false;  // a cycle: nothing new
    heard = state == ScreenSaverOn ? IdleEvent::Idle : IdleEvent::Active;
    return true;
}

void GiveServerSaverTimerBack(ServerSaverTimer& t)
{
    if (!t.taken) return;
    t.taken = false;
    const XCalls& x = *t.connection->x;
    x.screenSaverSelectInput(t.connection->display, t.root, 0);
    long record[kRecordItems];
    const bool recorded = ReadRecord(t, record);
    if (recorded && record[kRecordPid] != static_cast<long>(getpid())) return;  // a later run's now
    if (Current(t) == t.ours) Set(t, t.earlier);
    if (recorded) x.deleteProperty(t.connection->display, t.root, AtomOf(t, kSaverRecordProperty));
    x.sync(t.connection->display, False);  // before the connection may close
}
