// brimblet-gnome-stub: GNOME's idle monitor (org.gnome.Mutter.IdleMonitor) and, with
// --session-manager, its session manager's inhibitors (org.gnome.SessionManager); with
// --session-manager-only the latter alone (beside a real mutter). On the session bus of
// DBUS_SESSION_BUS_ADDRESS, driven from stdin for the tests of --idle.
//
// Lines on stdin:    idle      WatchFired for every idle watch
//                    active    WatchFired for every user-active watch, which then go
//                    foreign   WatchFired for a watch id never given out
//                    inhibit   idle is inhibited from now on (InhibitorAdded)
//                    uninhibit it is not (InhibitorRemoved)
//                    quit      leaves the bus
// Lines on stdout:   ready, "idle watch MS", "active watch", "asked inhibited FLAGS"
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr char kMonitorPath[] = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr char kMonitor[] = "org.gnome.Mutter.IdleMonitor";
constexpr char kManagerPath[] = "/org/gnome/SessionManager";
constexpr char kManager[] = "org.gnome.SessionManager";

struct Stub {
    sd_bus* bus = nullptr;
    uint32_t nextId = 1;
    std::map<uint32_t, std::string> idleWatches;  // id: the watcher's unique name
    std::map<uint32_t, std::string> activeWatches;
    bool inhibited = false;
};

Stub stub;

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int AddIdleWatch(sd_bus_message* m, void*, sd_bus_error*)
{
    uint64_t interval = 0;
    if (sd_bus_message_read(m, "t", &interval) < 0) return -EINVAL;
    const uint32_t id = stub.nextId++;
    stub.idleWatches[id] = sd_bus_message_get_sender(m);
    Say("idle watch " + std::to_string(interval));
    return sd_bus_reply_method_return(m, "u", id);
}

int AddUserActiveWatch(sd_bus_message* m, void*, sd_bus_error*)
{
    const uint32_t id = stub.nextId++;
    stub.activeWatches[id] = sd_bus_message_get_sender(m);
    Say("active watch");
    return sd_bus_reply_method_return(m, "u", id);
}

int RemoveWatch(sd_bus_message* m, void*, sd_bus_error*)
{
    uint32_t id = 0;
    if (sd_bus_message_read(m, "u", &id) < 0) return -EINVAL;
    stub.idleWatches.erase(id);
    stub.activeWatches.erase(id);
    return sd_bus_reply_method_return(m, "");
}

int IsInhibited(sd_bus_message* m, void*, sd_bus_error*)
{
    uint32_t flags = 0;
    if (sd_bus_message_read(m, "u", &flags) < 0) return -EINVAL;
    Say("asked inhibited " + std::to_string(flags));
    return sd_bus_reply_method_return(m, "b", stub.inhibited && (flags & 8) != 0);
}

const sd_bus_vtable kMonitorTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("AddIdleWatch", "t", "u", AddIdleWatch, 0),
    SD_BUS_METHOD("AddUserActiveWatch", "", "u", AddUserActiveWatch, 0),
    SD_BUS_METHOD("RemoveWatch", "u", "", RemoveWatch, 0),
    SD_BUS_SIGNAL("WatchFired", "u", 0),
    SD_BUS_VTABLE_END,
};
const sd_bus_vtable kManagerTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("IsInhibited", "u", "b", IsInhibited, 0),
    SD_BUS_SIGNAL("InhibitorAdded", "o", 0),
    SD_BUS_SIGNAL("InhibitorRemoved", "o", 0),
    SD_BUS_VTABLE_END,
};

// As mutter does: the signal goes to the watch's owner alone.
void Fire(const std::string& to, uint32_t id)
{
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_signal(stub.bus, &m, kMonitorPath, kMonitor, "WatchFired") >= 0 &&
        sd_bus_message_set_destination(m, to.c_str()) >= 0 && sd_bus_message_append(m, "u", id) >= 0)
        sd_bus_send(stub.bus, m, nullptr);
    sd_bus_message_unref(m);
}

bool Command(const std::string& line)
{
    if (line == "idle") {
        for (const auto& [id, owner] : stub.idleWatches) Fire(owner, id);
    } else if (line == "active") {
        for (const auto& [id, owner] : stub.activeWatches) Fire(owner, id);
        stub.activeWatches.clear();
    } else if (line == "foreign") {
        for (const auto& [id, owner] : stub.idleWatches) Fire(owner, 4242);
    } else if (line == "inhibit" || line == "uninhibit") {
        stub.inhibited = line == "inhibit";
        sd_bus_emit_signal(stub.bus, kManagerPath, kManager, stub.inhibited ? "InhibitorAdded" : "InhibitorRemoved",
                           "o", "/org/gnome/SessionManager/Inhibitor1");
    } else if (line == "quit") {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool managerOnly = argc > 1 && std::strcmp(argv[1], "--session-manager-only") == 0;
    const bool manager = managerOnly || (argc > 1 && std::strcmp(argv[1], "--session-manager") == 0);
    if (sd_bus_open_user(&stub.bus) < 0 ||
        (!managerOnly &&
         (sd_bus_add_object_vtable(stub.bus, nullptr, kMonitorPath, kMonitor, kMonitorTable, nullptr) < 0 ||
          sd_bus_request_name(stub.bus, kMonitor, 0) < 0)) ||
        (manager && (sd_bus_add_object_vtable(stub.bus, nullptr, kManagerPath, kManager, kManagerTable, nullptr) < 0 ||
                     sd_bus_request_name(stub.bus, kManager, 0) < 0))) {
        std::fputs("brimblet-gnome-stub: cannot serve on the session bus\n", stderr);
        return 1;
    }
    Say("ready");
    std::string line;
    for (;;) {
        while (sd_bus_process(stub.bus, nullptr) > 0) {}
        sd_bus_flush(stub.bus);
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0},
                         {sd_bus_get_fd(stub.bus), static_cast<short>(sd_bus_get_events(stub.bus)), 0}};
        poll(fds, 2, -1);
        if (fds[0].revents == 0) continue;
        char c;
        if (read(STDIN_FILENO, &c, 1) != 1) break;
        if (c != '\n') {
            line += c;
            continue;
        }
        if (!Command(line)) break;
        line.clear();
    }
    sd_bus_flush_close_unref(stub.bus);
    return 0;
}
