// brimblet-mutter-helper: input and pictures on a headless mutter, for tests/e2e/mutter.sh,
// through its own D-Bus interfaces on the session bus: a remote-desktop session for keys
// and the pointer (org.gnome.Mutter.RemoteDesktop) and a screen cast of the monitor CONNECTOR
// into PipeWire (org.gnome.Mutter.ScreenCast), the cast the remote-desktop session's own. Both
// last while the helper runs, and so does its one consumer of the cast's frames: a consumer
// that connects anew may first be given buffers that still hold frames of seconds before.
//
//   brimblet-mutter-helper CONNECTOR
//     prints "node N" once the cast's PipeWire node N is there, then takes lines on stdin,
//     and answers each with "sent", or "failed: WHY" where a picture could not be had:
//     key KEYSYM     presses and releases the key of that X keysym (a number)
//     click X Y      moves the pointer to X, Y on the monitor and clicks its left button
//     drag X1 Y1 X2 Y2  presses the left button at X1, Y1 and releases it at X2, Y2
//     capture FILE   writes what the monitor shows now as a binary PPM
//     quit           ends the sessions
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <systemd/sd-bus.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <ctime>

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

// The cast's frames as they come, on PipeWire's own thread: the newest one is held (not
// given back to mutter) until a later one takes its place, so that a capture has what the
// monitor shows now.
struct Frames {
    pw_thread_loop* loop = nullptr;
    pw_stream* stream = nullptr;
    spa_video_info_raw format{};
    pw_buffer* held = nullptr;
    uint64_t count = 0;  // the frames held so far
};

void FormatChanged(void* data, uint32_t id, const spa_pod* param)
{
    auto* frames = static_cast<Frames*>(data);
    if (id == SPA_PARAM_Format && param != nullptr) spa_format_video_raw_parse(param, &frames->format);
}

void BufferRemoved(void* data, pw_buffer* buffer)
{
    auto* frames = static_cast<Frames*>(data);
    if (frames->held == buffer) frames->held = nullptr;
}

// mutter also sends buffers without a picture (the pointer moved, nothing else): those go
// straight back.
void FrameCame(void* data)
{
    auto* frames = static_cast<Frames*>(data);
    while (pw_buffer* buffer = pw_stream_dequeue_buffer(frames->stream)) {
        const spa_data& plane = buffer->buffer->datas[0];
        if (plane.data == nullptr || plane.chunk->size == 0 || (plane.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0) {
            pw_stream_queue_buffer(frames->stream, buffer);
            continue;
        }
        if (frames->held != nullptr) pw_stream_queue_buffer(frames->stream, frames->held);
        frames->held = buffer;
        ++frames->count;
        pw_thread_loop_signal(frames->loop, false);
    }
}

void StateChanged(void*, pw_stream_state, pw_stream_state state, const char* error)
{
    if (state == PW_STREAM_STATE_ERROR) std::fprintf(stderr, "brimblet-mutter-helper: the frames' stream: %s\n", error);
}

const pw_stream_events kFrameEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = StateChanged;
    events.param_changed = FormatChanged;
    events.remove_buffer = BufferRemoved;
    events.process = FrameCame;
    return events;
}();

// Waits, with the loop locked, until a frame later than the COUNT-th is held or MS have
// passed; whether one is.
bool FrameAfter(Frames& frames, uint64_t count, int64_t ms)
{
    timespec until{};
    pw_thread_loop_get_time(frames.loop, &until, ms * SPA_NSEC_PER_MSEC);
    while (frames.count <= count)
        if (pw_thread_loop_timed_wait_full(frames.loop, &until) != 0) break;
    return frames.count > count && frames.held != nullptr;
}

// Connects the stream to the cast's node (with the loop locked, once it runs).
bool ConnectFrames(Frames& frames)
{
    uint8_t room[512];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(room, sizeof room);
    const spa_pod* params[] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                               SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA)))};
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS);
    return pw_stream_connect(frames.stream, PW_DIRECTION_INPUT, node, flags, params, 1) == 0;
}

// The stream of frames, once its first frame has come: a stream that gets none within a while
// is connected anew, a few times.
bool StartFrames(Frames& frames)
{
    pw_init(nullptr, nullptr);
    frames.loop = pw_thread_loop_new("frames", nullptr);
    if (frames.loop == nullptr) return false;
    frames.stream = pw_stream_new_simple(pw_thread_loop_get_loop(frames.loop), "brimblet-mutter-helper",
                                         pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                           PW_KEY_MEDIA_ROLE, "Screen", nullptr),
                                         &kFrameEvents, &frames);
    if (frames.stream == nullptr || pw_thread_loop_start(frames.loop) != 0) return false;
    pw_thread_loop_lock(frames.loop);
    bool flowing = false;
    for (int attempt = 1; attempt <= 3 && !flowing; ++attempt) {
        if (attempt > 1) {
            std::fprintf(stderr, "brimblet-mutter-helper: no frame from the cast yet: connecting again\n");
            pw_stream_disconnect(frames.stream);
        }
        flowing = ConnectFrames(frames) && FrameAfter(frames, 0, 10000);
    }
    pw_thread_loop_unlock(frames.loop);
    return flowing;
}

void StopFrames(Frames& frames)
{
    if (frames.loop != nullptr) pw_thread_loop_stop(frames.loop);
    if (frames.stream != nullptr) pw_stream_destroy(frames.stream);
    if (frames.loop != nullptr) pw_thread_loop_destroy(frames.loop);
    pw_deinit();
}

// What the monitor shows now: the first frame to come within a while, which a monitor that
// changes sends at once, or else the frame held, which one that does not still shows.
// Empty when there is none; otherwise why not.
std::string Capture(Frames& frames, const char* file)
{
    pw_thread_loop_lock(frames.loop);
    if (!FrameAfter(frames, frames.count, 300) && !FrameAfter(frames, 0, 10000)) {
        pw_thread_loop_unlock(frames.loop);
        return "no frame from the screen cast";
    }
    const spa_data& plane = frames.held->buffer->datas[0];
    const uint32_t width = frames.format.size.width, height = frames.format.size.height;
    const uint32_t stride = plane.chunk->stride > 0 ? static_cast<uint32_t>(plane.chunk->stride) : width * 4;
    const bool rgb = frames.format.format == SPA_VIDEO_FORMAT_RGBx || frames.format.format == SPA_VIDEO_FORMAT_RGBA;
    std::string picture = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    const size_t header = picture.size();
    picture.resize(header + size_t{width} * height * 3);
    const auto* pixels = static_cast<const uint8_t*>(plane.data) + plane.chunk->offset;
    const bool fits = plane.chunk->offset + size_t{stride} * height <= plane.maxsize && width * 4 <= stride;
    for (uint32_t y = 0; fits && y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* in = pixels + size_t{y} * stride + x * 4;
            char* out = &picture[header + (size_t{y} * width + x) * 3];
            out[0] = static_cast<char>(in[rgb ? 0 : 2]);
            out[1] = static_cast<char>(in[1]);
            out[2] = static_cast<char>(in[rgb ? 2 : 0]);
        }
    pw_thread_loop_unlock(frames.loop);
    if (!fits) return "a frame smaller than its format says";
    FILE* out = std::fopen(file, "wb");
    bool written = out != nullptr && std::fwrite(picture.data(), 1, picture.size(), out) == picture.size();
    if (out != nullptr && std::fclose(out) != 0) written = false;
    return written ? "" : std::string("cannot write ") + file;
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
    Frames frames;
    if (!StartFrames(frames)) {
        std::fputs("brimblet-mutter-helper: cannot take the screen cast's frames from PipeWire\n", stderr);
        return 1;
    }
    std::printf("node %u\n", node);
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
        double x1, y1, x2, y2;
        if (line.rfind("capture ", 0) == 0) {
            const std::string failure = Capture(frames, line.c_str() + 8);
            if (!failure.empty()) {
                std::printf("failed: %s\n", failure.c_str());
                std::fflush(stdout);
                continue;
            }
        } else if (std::sscanf(line.c_str(), "click %lf %lf", &x1, &y1) == 2) {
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
    StopFrames(frames);
    Call(kDesktop, desktop.c_str(), kSession, "Stop", "");
    sd_bus_flush_close_unref(bus);
    return 0;
}
