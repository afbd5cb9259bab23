// logind's idle inhibitors (`systemd-inhibit --what=idle --mode=block`) as a source of
// inhibitors: ListInhibitors on the system bus, asked before each show. logind tells no
// change of them, so the idle cycle asks again while one holds the show off. Where there is
// no logind, or it does not answer in time, the answer is no.
#pragma once

#include <cstdint>

#include "linux/dbus_link.h"

struct LogindInhibitors;

LogindInhibitors* WatchLogindInhibitors(BusLink& system, uint32_t source);
void EndLogindInhibitors(LogindInhibitors* inhibitors);
// The answer comes for `round`, naming the first blocking idle inhibitor's who and why.
void AskLogindInhibitors(LogindInhibitors& inhibitors, uint32_t round);
