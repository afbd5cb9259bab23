// brimblet-mutter-helper: input and pictures on a headless mutter, for tests/e2e/mutter.sh,
// through its own D-Bus interfaces on the session bus: a remote-desktop session for keys
// and the pointer (org.gnome.Mutter.RemoteDesktop) and a screen cast of the monitor CONNECTOR
// into PipeWire (org.gnome.Mutter.ScreenCast), the cast the remote-desktop session's own. Both
// last while the helper runs.
//
//   brimblet-mutter-helper CONNECTOR
//     prints "node N" once the cast's PipeWire node N is there, then takes lines on stdin:
//     key KEYSYM     presses and releases the key of that X keysym (a number)
//     click X Y      moves the pointer to X, Y on the monitor and clicks its left button
//     drag X1 Y1 X2 Y2  presses the left button at X1, Y1 and releases it at X2, Y2
//     quit           ends the sessions
#include <systemd/sd-bus.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <unistd.h>

namespace {

sd_bus* bus;
uint32_t node;

bool Failed(int status, const char* what, sd_bus_error* error)
{
    if (status >= 0) return false;
    std::fprintf(stderr, "brimblet-mutter-helper: %s: %s\n", what,
                 error != nullptr && error->message != nullptr ? error->message : std::strerror(-status));
    return true;
}

// A method call whose one result is an object path; empty on failure.
std::string CallForPath(const char* destination, const char* path, const char* interface, const char* member,
                        const char* types, ...)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    std::string result;
    va_list arguments;
    va_start(arguments, types);
    int status = sd_bus_message_new_method_call(bus, &call, destination, path, interface, member);
    if (status >= 0) status = sd_bus_message_appendv(call, types, arguments);
    va_end(arguments);
    if (status >= 0) status = sd_bus_call(bus, call, 0, &error, &reply);
    const char* object = nullptr;
    if (!Failed(status, member, &error) && sd_bus_message_read(reply, "o", &object) >= 0) result = object;
    sd_bus_error_free(&error);
    sd_bus_message_unref(call);
    sd_bus_message_unref(reply);
    return result;
}

bool Call(const char* destination, const char* path, const char* interface, const char* member, const char* types,
          uint32_t a = 0, int b = 0)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int status =
        types[0] == '\0' ? sd_bus_call_method(bus, destination, path, interface, member, &error, nullptr, "")
                         : sd_bus_call_method(bus, destination, path, interface, member, &error, nullptr, types, a, b);
    const bool ok = !Failed(status, member, &error);
    sd_bus_error_free(&error);
    return ok;
}

// The pointer on the monitor of the screen cast's stream, and its left button.
struct Pointer {
    std::string session;
    std::string stream;
    int status = 0;  // the first failure's, once one failed

    void Call(const char* member, const char* types, ...)
    {
        if (status < 0) return;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* call = nullptr;
        va_list arguments;
        va_start(arguments, types);
        status = sd_bus_message_new_method_call(bus, &call, "org.gnome.Mutter.RemoteDesktop", session.c_str(),
                                                "org.gnome.Mutter.RemoteDesktop.Session", member);
        if (status >= 0) status = sd_bus_message_appendv(call, types, arguments);
        va_end(arguments);
        if (status >= 0) status = sd_bus_call(bus, call, 0, &error, nullptr);
        Failed(status, member, &error);
        sd_bus_error_free(&error);
        sd_bus_message_unref(call);
    }
    void MoveTo(double x, double y) { Call("NotifyPointerMotionAbsolute", "sdd", stream.c_str(), x, y); }
    void Button(bool pressed) { Call("NotifyPointerButton", "ib", 0x110, pressed ? 1 : 0); }  // BTN_LEFT
};

// A press at X1, Y1, moving in steps to X2, Y2, and the release there; with pauses, so that
// the client asks for the move or resize on the press before the pointer goes on.
void Drag(Pointer& pointer, double x1, double y1, double x2, double y2)
{
    constexpr int kSteps = 10;
    pointer.MoveTo(x1, y1);
    pointer.Button(true);
    usleep(200000);
    for (int step = 1; step <= kSteps; ++step) {
        pointer.MoveTo(x1 + (x2 - x1) * step / kSteps, y1 + (y2 - y1) * step / kSteps);
        usleep(30000);
    }
    usleep(200000);
    pointer.Button(false);
}

int StreamAdded(sd_bus_message* signal, void*, sd_bus_error*)
{
    sd_bus_message_read(signal, "u", &node);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: brimblet-mutter-helper CONNECTOR\n", stderr);
        return 2;
    }
    if (Failed(sd_bus_open_user(&bus), "the session bus", nullptr)) return 1;
    const char* kDesktop = "org.gnome.Mutter.RemoteDesktop";
    const char* kCast = "org.gnome.Mutter.ScreenCast";
    const std::string desktop = CallForPath(kDesktop, "/org/gnome/Mutter/RemoteDesktop", kDesktop, "CreateSession", "");
    if (desktop.empty()) return 1;
    // The cast belongs to the remote-desktop session, so that the pointer can be placed on its
    // stream's monitor (NotifyPointerMotionAbsolute); it starts with that session.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char* desktopId = nullptr;
    const int status = sd_bus_get_property_string(
        bus, kDesktop, desktop.c_str(), "org.gnome.Mutter.RemoteDesktop.Session", "SessionId", &error, &desktopId);
    const bool noId = Failed(status, "SessionId", &error);
    sd_bus_error_free(&error);
    if (noId) return 1;
    const std::string cast = CallForPath(kCast, "/org/gnome/Mutter/ScreenCast", kCast, "CreateSession", "a{sv}", 1,
                                         "remote-desktop-session-id", "s", desktopId);
    std::free(desktopId);
    if (cast.empty()) return 1;
    const std::string stream =
        CallForPath(kCast, cast.c_str(), "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor", "sa{sv}", argv[1], 0);
    if (stream.empty()) return 1;
    if (sd_bus_match_signal(bus, nullptr, kCast, stream.c_str(), "org.gnome.Mutter.ScreenCast.Stream",
                            "PipeWireStreamAdded", StreamAdded, nullptr) < 0)
        return 1;
    const char* kSession = "org.gnome.Mutter.RemoteDesktop.Session";
    if (!Call(kDesktop, desktop.c_str(), kSession, "Start", "")) return 1;
    while (node == 0) {
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0) return 1;
        if (processed == 0) sd_bus_wait(bus, UINT64_MAX);
    }
    Pointer pointer{desktop, stream};
    std::printf("node %u\n", node);
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
        double x1, y1, x2, y2;
        if (std::sscanf(line.c_str(), "click %lf %lf", &x1, &y1) == 2) {
            pointer.MoveTo(x1, y1);
            pointer.Button(true);
            pointer.Button(false);
        } else if (std::sscanf(line.c_str(), "drag %lf %lf %lf %lf", &x1, &y1, &x2, &y2) == 4) {
            Drag(pointer, x1, y1, x2, y2);
        } else if (line.rfind("key ", 0) == 0) {
            const uint32_t keysym = static_cast<uint32_t>(std::strtoul(line.c_str() + 4, nullptr, 0));
            if (!Call(kDesktop, desktop.c_str(), kSession, "NotifyKeyboardKeysym", "ub", keysym, 1) ||
                !Call(kDesktop, desktop.c_str(), kSession, "NotifyKeyboardKeysym", "ub", keysym, 0))
                return 1;
        } else {
            continue;
        }
        if (pointer.status < 0) return 1;
        std::puts("sent");
        std::fflush(stdout);
    }
    Call(kDesktop, desktop.c_str(), kSession, "Stop", "");
    sd_bus_flush_close_unref(bus);
    return 0;
}
