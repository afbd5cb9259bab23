// sd-bus (libsystemd), loaded at run time, and one connection to a bus (the session's or the
// system's) for the session's services: asynchronous calls that start no service, matches,
// and the connection's part in a poll(). What a service hears comes out through BusEvents,
// as the idle cycle's events and answers.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <list>
#include <string>

#include "linux/loaded_library.h"
#include "saver/idle_cycle.h"

// sd-bus's entry points that the services use, looked up in one place.
struct SdBus {
    LoadedLibrary library;
    decltype(&sd_bus_open_user) openUser;
    decltype(&sd_bus_open_system) openSystem;
    decltype(&sd_bus_close_unref) closeUnref;
    decltype(&sd_bus_add_match_async) addMatchAsync;
    decltype(&sd_bus_call_async) callAsync;
    decltype(&sd_bus_call) call;
    decltype(&sd_bus_error_free) errorFree;
    decltype(&sd_bus_get_fd) getFd;
    decltype(&sd_bus_get_events) getEvents;
    decltype(&sd_bus_get_timeout) getTimeout;
    decltype(&sd_bus_process) process;
    decltype(&sd_bus_is_open) isOpen;
    decltype(&sd_bus_get_unique_name) uniqueName;
    decltype(&sd_bus_add_object_vtable) addObjectVtable;
    const unsigned* vtableFormat;  // what a vtable's start names, for its format
    decltype(&sd_bus_emit_signal) emitSignal;
    decltype(&sd_bus_message_new_method_call) newMethodCall;
    decltype(&sd_bus_message_set_auto_start) setAutoStart;
    decltype(&sd_bus_message_appendv) appendv;
    decltype(&sd_bus_message_read) read;
    decltype(&sd_bus_message_enter_container) enter;
    decltype(&sd_bus_message_exit_container) exit;
    decltype(&sd_bus_message_skip) skip;
    decltype(&sd_bus_message_get_sender) sender;
    decltype(&sd_bus_message_get_error) error;
    decltype(&sd_bus_message_is_method_error) isMethodError;
    decltype(&sd_bus_message_unref) unref;
    decltype(&sd_bus_reply_method_return) reply;
    decltype(&sd_bus_reply_method_errorf) replyError;
};

// False, with the reason, when libsystemd.so.0 is not there or lacks an entry point.
bool LoadSdBus(SdBus& sd, std::string& failure);
void UnloadSdBus(SdBus& sd);

// What the services tell the idle cycle.
struct BusEvents {
    void* context;
    void (*heard)(void* context, IdleEvent event);
    void (*answered)(void* context, const InhibitorAnswer& answer);
    void (*lockFailed)(void* context, const std::string& why);
};

struct BusLink {
    const SdBus* sd;
    sd_bus* bus;  // null: there is no such bus, or it was lost
    BusEvents events;
};

// Connects without waiting for the bus; false when there is none to connect to.
bool OpenBusLink(BusLink& link, const SdBus& sd, bool systemBus, const BusEvents& events);
// Without a flush, which would wait for a bus that does not read: the bus drops our names,
// objects and matches with the connection.
void CloseBusLink(BusLink& link);

// A method call that starts no service (a session without it gets its error at once), with
// arguments as sd_bus_message_append takes them; `answered` gets the reply or the error
// (also the timeout's). False when it could not be sent.
bool CallBus(BusLink& link, const char* destination, const char* path, const char* interface, const char* member,
             sd_bus_message_handler_t answered, void* userdata, uint64_t timeoutMicroseconds, const char* types, ...);
bool MatchBus(BusLink& link, const char* rule, sd_bus_message_handler_t handler, void* userdata);
// Whether `name` has an owner on the bus now: asked and waited for (5 s at most), for a
// choice made once at the start.
bool BusNameOwned(BusLink& link, const char* name);

// The answer of a call that failed, or null: its error's message, for a line.
const char* BusErrorOf(const BusLink& link, sd_bus_message* reply);

// For poll(): the events to wait for, and how long at most (-1: no limit).
short BusPollEvents(const BusLink& link);
int BusWaitMilliseconds(const BusLink& link);
// Takes what came; false when the connection is lost.
bool ProcessBusLink(BusLink& link);

// The asks of a source that are on their way, each with the round it answers, so that a
// late answer is known as one; kept by the source until answered (or the source ends, after
// its bus closed).
struct BusAsk {
    void* source;
    uint32_t round;
};
struct BusAsks {
    std::list<BusAsk> onTheirWay;
    BusAsk* Add(void* source, uint32_t round)
    {
        onTheirWay.push_back({source, round});
        return &onTheirWay.back();
    }
    // The ask answered (or never sent): its round.
    uint32_t Done(BusAsk* ask)
    {
        const uint32_t round = ask->round;
        onTheirWay.remove_if([ask](const BusAsk& a) { return &a == ask; });
        return round;
    }
};

// The name-owner signal of the bus, for every name: NameOwnerChanged's rule.
extern const char kNameOwnerChangedRule[];
