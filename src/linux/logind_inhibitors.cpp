// logind's idle inhibitors, through sd-bus.
#include "linux/logind_inhibitors.h"

#include <cstring>

namespace {

// Asks logind for its list of inhibitors and answers a round with the first one that blocks idle.
// AskLogindInhibitors sends the call with a BusAsk holding the state and the round, and Listed
// reads the reply; a call that cannot be sent is answered no at once.
constexpr uint64_t kAnswerMicroseconds = 2 * 1000 * 1000;

// "idle" among the colon-separated kinds of what an inhibitor inhibits.
bool InhibitsIdle(const char* what)
{
    // The neighbours are checked so that only a whole kind matches: in "sleep:idle" the match at
    // offset 6 follows a colon and ends the string, while "idler" fails on its r. Testing at ==
    // what first keeps at[-1] inside the string.
    for (const char* at = what; (at = std::strstr(at, "idle")) != nullptr; at += 4)
        if ((at == what || at[-1] == ':') && (at[4] == '\0' || at[4] == ':')) return true;
    return false;
}

}  // namespace

struct LogindInhibitors {
    BusLink* link;
    uint32_t source;
    BusAsks asks;
};

namespace {

// a(ssssuu): what, who, why, mode, uid, pid.
int Listed(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    BusAsk* ask = static_cast<BusAsk*>(userdata);
    LogindInhibitors& l = *static_cast<LogindInhibitors*>(ask->source);
    const SdBus& sd = *l.link->sd;
    InhibitorAnswer answer = {l.source, l.asks.Done(ask), false, "", ""};
    if (!sd.isMethodError(reply, nullptr) && sd.enter(reply, SD_BUS_TYPE_ARRAY, "(ssssuu)") > 0) {
        const char *what, *who, *why, *mode;
        uint32_t uid, pid;
        while (!answer.inhibited && sd.read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0) {
            // Other modes, such as "delay", are passed over and the next entry is read.
            if (!InhibitsIdle(what) || std::strcmp(mode, "block") != 0) continue;
            answer = {answer.source, answer.round, true, who, why};
        }
    }
    l.link->events.answered(l.link->events.context, answer);
    return 0;
}

}  // namespace

LogindInhibitors* WatchLogindInhibitors(BusLink& system, uint32_t source)
{
    return new LogindInhibitors{&system, source, {}};
}

void EndLogindInhibitors(LogindInhibitors* l) { delete l; }

void AskLogindInhibitors(LogindInhibitors& l, uint32_t round)
{
    BusAsk* ask = l.asks.Add(&l, round);
    if (!CallBus(*l.link, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                 "ListInhibitors", Listed, ask, kAnswerMicroseconds, nullptr))
        l.link->events.answered(l.link->events.context, {l.source, l.asks.Done(ask), false, "", ""});
}
