// sd-bus, loaded at run time, and a connection to a bus. libsystemd (and what it brings:
// libgcrypt, the compression libraries) is loaded only by the runs that use a bus, so that
// every other run leaves it out of its memory.
#include "linux/dbus_link.h"

#include <poll.h>
#include <time.h>

#include <climits>
#include <cstdarg>

// Loads sd-bus into a table of function pointers and runs one bus connection through it. LoadSdBus
// must succeed before OpenBusLink, and the table must outlive the link, which keeps a pointer to
// it. Calls and matches are then queued with a handler, and the owner's poll loop asks
// BusPollEvents and BusWaitMilliseconds what to wait for, then lets ProcessBusLink run the
// handlers. A null `bus` marks a closed link, on which calls and matches return false.
const char kNameOwnerChangedRule[] =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged'";

namespace {

// Only the va_list form of append is looked up, so this wraps it for calls with plain arguments.
bool Append(const SdBus& sd, sd_bus_message* message, const char* types, ...)
{
    va_list arguments;
    va_start(arguments, types);
    const bool appended = sd.appendv(message, types, arguments) >= 0;
    va_end(arguments);
    return appended;
}

}  // namespace

bool LoadSdBus(SdBus& sd, std::string& failure)
{
    sd = {};
    if (!OpenLibrary(sd.library, "libsystemd.so.0", failure)) {
        failure = "cannot load libsystemd.so.0 for D-Bus: " + failure;
        return false;
    }
    // The lookups are not checked one by one; FoundAll gives the verdict for the whole table at
    // the end.
    LoadedLibrary& l = sd.library;
    LookUp(l, sd.openUser, "sd_bus_open_user");
    LookUp(l, sd.openSystem, "sd_bus_open_system");
    LookUp(l, sd.closeUnref, "sd_bus_close_unref");
    LookUp(l, sd.addMatchAsync, "sd_bus_add_match_async");
    LookUp(l, sd.callAsync, "sd_bus_call_async");
    LookUp(l, sd.call, "sd_bus_call");
    LookUp(l, sd.errorFree, "sd_bus_error_free");
    LookUp(l, sd.getFd, "sd_bus_get_fd");
    LookUp(l, sd.getEvents, "sd_bus_get_events");
    LookUp(l, sd.getTimeout, "sd_bus_get_timeout");
    LookUp(l, sd.process, "sd_bus_process");
    LookUp(l, sd.isOpen, "sd_bus_is_open");
    LookUp(l, sd.uniqueName, "sd_bus_get_unique_name");
    LookUp(l, sd.addObjectVtable, "sd_bus_add_object_vtable");
    LookUp(l, sd.vtableFormat, "sd_bus_object_vtable_format");
    LookUp(l, sd.emitSignal, "sd_bus_emit_signal");
    LookUp(l, sd.newMethodCall, "sd_bus_message_new_method_call");
    LookUp(l, sd.setAutoStart, "sd_bus_message_set_auto_start");
    LookUp(l, sd.appendv, "sd_bus_message_appendv");
    LookUp(l, sd.read, "sd_bus_message_read");
    LookUp(l, sd.enter, "sd_bus_message_enter_container");
    LookUp(l, sd.exit, "sd_bus_message_exit_container");
    LookUp(l, sd.skip, "sd_bus_message_skip");
    LookUp(l, sd.sender, "sd_bus_message_get_sender");
    LookUp(l, sd.error, "sd_bus_message_get_error");
    LookUp(l, sd.isMethodError, "sd_bus_message_is_method_error");
    LookUp(l, sd.unref, "sd_bus_message_unref");
    LookUp(l, sd.reply, "sd_bus_reply_method_return");
    LookUp(l, sd.replyError, "sd_bus_reply_method_errorf");
    return FoundAll(l, failure);
}

void UnloadSdBus(SdBus& sd)
{
    // Links must be closed before this, since CloseBusLink calls through the table that is emptied
    // here.
    if (sd.library.handle != nullptr) dlclose(sd.library.handle);
    sd = {};
}

bool OpenBusLink(BusLink& link, const SdBus& sd, bool systemBus, const BusEvents& events)
{
    link = {&sd, nullptr, events};
    if ((systemBus ? sd.openSystem(&link.bus) : sd.openUser(&link.bus)) >= 0) return true;
    link.bus = nullptr;
    return false;
}

void CloseBusLink(BusLink& link)
{
    // Setting the pointer to null afterwards makes a second close harmless.
    if (link.bus != nullptr) link.sd->closeUnref(link.bus);
    link.bus = nullptr;
}

bool CallBus(BusLink& link, const char* destination, const char* path, const char* interface, const char* member,
             sd_bus_message_handler_t answered, void* userdata, uint64_t timeoutMicroseconds, const char* types, ...)
{
    if (link.bus == nullptr) return false;
    const SdBus& sd = *link.sd;
    sd_bus_message* call = nullptr;
    if (sd.newMethodCall(link.bus, &call, destination, path, interface, member) < 0) return false;
    // With auto-start off, the bus answers with an error when nobody owns the destination name,
    // instead of launching a service.
    bool sent = sd.setAutoStart(call, 0) >= 0;
    if (sent && types != nullptr) {
        va_list arguments;
        va_start(arguments, types);
        sent = sd.appendv(call, types, arguments) >= 0;
        va_end(arguments);
    }
    // No slot is asked for, so the pending call belongs to the bus: `userdata` must stay valid
    // until the answer comes or the bus is closed.
    sent = sent && sd.callAsync(link.bus, nullptr, call, answered, userdata, timeoutMicroseconds) >= 0;
    // This drops only our own reference; the bus holds its own while the message is queued.
    sd.unref(call);
    return sent;
}

bool MatchBus(BusLink& link, const char* rule, sd_bus_message_handler_t handler, void* userdata)
{
    return link.bus != nullptr && link.sd->addMatchAsync(link.bus, nullptr, rule, handler, nullptr, userdata) >= 0;
}

bool BusNameOwned(BusLink& link, const char* name)
{
    if (link.bus == nullptr) return false;
    const SdBus& sd = *link.sd;
    sd_bus_message *call = nullptr, *reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int owned = 0;
    // Each step runs only if the one before succeeded. The timeout is in microseconds: 5000000 is
    // 5 s.
    const bool asked = sd.newMethodCall(link.bus, &call, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "NameHasOwner") >= 0 &&
                       Append(sd, call, "s", name) && sd.call(link.bus, call, 5000000, &error, &reply) >= 0;
    // A failed call or an unreadable reply counts as not owned. sd-bus stores a "b" into an int,
    // hence the type of `owned`.
    if (!asked || sd.read(reply, "b", &owned) < 0) owned = 0;
    sd.errorFree(&error);
    if (reply != nullptr) sd.unref(reply);
    if (call != nullptr) sd.unref(call);
    return owned != 0;
}

const char* BusErrorOf(const BusLink& link, sd_bus_message* reply)
{
    // The error belongs to the reply, so the returned text is good only as long as the reply is.
    const sd_bus_error* error = link.sd->error(reply);
    if (error == nullptr) return nullptr;
    return error->message != nullptr ? error->message : error->name != nullptr ? error->name : "an error";
}

short BusPollEvents(const BusLink& link)
{
    // When sd-bus reports an error or no events, waiting for input is the fallback.
    const int events = link.sd->getEvents(link.bus);
    return static_cast<short>(events > 0 ? events : POLLIN);
}

int BusWaitMilliseconds(const BusLink& link)
{
    uint64_t due = 0;
    // sd-bus gives an absolute time on the monotonic clock, in microseconds, with UINT64_MAX for
    // no deadline; poll() wants a relative time in milliseconds.
    if (link.sd->getTimeout(link.bus, &due) < 0 || due == UINT64_MAX) return -1;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t nowMicroseconds =
        static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
    if (due <= nowMicroseconds) return 0;
    // Rounded up, so that poll() does not wake before the deadline and spin: 1500 microseconds
    // left give (1500 + 999) / 1000 = 2 ms.
    const uint64_t wait = (due - nowMicroseconds + 999) / 1000;
    return wait > INT_MAX ? INT_MAX : static_cast<int>(wait);
}

bool ProcessBusLink(BusLink& link)
{
    // A link without a bus has no connection to lose, so it does not count as a loss.
    if (link.bus == nullptr) return true;
    int processed;
    // One call handles at most one message, and those already read into sd-bus's queue would not
    // wake poll() again, so it repeats until nothing is left or an error comes.
    while ((processed = link.sd->process(link.bus, nullptr)) > 0) {}
    return processed >= 0 && link.sd->isOpen(link.bus) > 0;
}
