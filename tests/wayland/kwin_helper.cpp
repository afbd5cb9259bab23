// brimblet-kwin-helper: what the KWin end-to-end tests (tests/e2e/kwin.sh) drive KWin with.
//
//   input STEP...    on org_kde_kwin_fake_input (in WAYLAND_DISPLAY):
//                    abs X Y     move the pointer to X,Y of the layout (logical pixels)
//                    rel DX DY   move it by DX,DY
//                    click       press and release the left button
//                    key CODE    press and release the key of that evdev code
//                    wait MS     keep the device for MS milliseconds
//   capture FILE     the whole workspace in device pixels, as a binary PPM, through
//                    org.kde.KWin.ScreenShot2 on the session bus (DBUS_SESSION_BUS_ADDRESS)
//
// KWin makes a fake-input client's devices when it connects and loses what comes in their
// first few hundred milliseconds: input waits 400 ms first, and 300 ms before it leaves.
// Exit status: 0 on success, 1 when KWin or what is asked of it is not there, 2 on a bad
// command line.
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <wayland-client.h>

#include "fake-input-client.h"

namespace {

org_kde_kwin_fake_input* fakeInput;

void Global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {Global, GlobalRemove};

void Pause(wl_display* display, long ms)
{
    wl_display_roundtrip(display);
    timespec pause = {ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&pause, nullptr);
}

int Usage()
{
    std::fputs(
        "usage: brimblet-kwin-helper input [abs X Y | rel DX DY | click | key CODE | wait MS]...\n"
        "       brimblet-kwin-helper capture FILE\n",
        stderr);
    return 2;
}

int PlayInput(int argc, char** argv)
{
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fputs("brimblet-kwin-helper: no compositor\n", stderr);
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, nullptr);
    wl_display_roundtrip(display);
    if (fakeInput == nullptr) {
        std::fputs("brimblet-kwin-helper: the compositor has no org_kde_kwin_fake_input version 4\n", stderr);
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fakeInput, "brimblet-kwin-helper", "end-to-end tests");
    Pause(display, 400);
    for (int i = 2; i < argc; ++i) {
        const char* step = argv[i];
        auto number = [&](int k) { return std::atoi(argv[i + k]); };
        if (std::strcmp(step, "abs") == 0 && i + 2 < argc) {
            org_kde_kwin_fake_input_pointer_motion_absolute(fakeInput, wl_fixed_from_int(number(1)),
                                                            wl_fixed_from_int(number(2)));
            i += 2;
        } else if (std::strcmp(step, "rel") == 0 && i + 2 < argc) {
            org_kde_kwin_fake_input_pointer_motion(fakeInput, wl_fixed_from_int(number(1)),
                                                   wl_fixed_from_int(number(2)));
            i += 2;
        } else if (std::strcmp(step, "click") == 0) {
            org_kde_kwin_fake_input_button(fakeInput, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
            wl_display_roundtrip(display);
            org_kde_kwin_fake_input_button(fakeInput, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
        } else if (std::strcmp(step, "key") == 0 && i + 1 < argc) {
            const auto code = static_cast<uint32_t>(number(1));
            org_kde_kwin_fake_input_keyboard_key(fakeInput, code, WL_KEYBOARD_KEY_STATE_PRESSED);
            wl_display_roundtrip(display);
            org_kde_kwin_fake_input_keyboard_key(fakeInput, code, WL_KEYBOARD_KEY_STATE_RELEASED);
            i += 1;
        } else if (std::strcmp(step, "wait") == 0 && i + 1 < argc) {
            Pause(display, number(1));
            i += 1;
            continue;
        } else {
            return Usage();
        }
        wl_display_roundtrip(display);
    }
    Pause(display, 300);
    org_kde_kwin_fake_input_destroy(fakeInput);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}

// --- capture -------------------------------------------------------------------------------

struct RawImage {
    uint32_t width = 0, height = 0, stride = 0, format = 0;
};

// The reply's a{sv}: the image's size, row length and QImage format.
int ReadImageInfo(sd_bus_message* reply, RawImage& image)
{
    int r = sd_bus_message_enter_container(reply, 'a', "{sv}");
    while (r > 0 && (r = sd_bus_message_enter_container(reply, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd_bus_message_read(reply, "s", &key)) < 0) break;
        uint32_t* field = std::strcmp(key, "width") == 0    ? &image.width
                          : std::strcmp(key, "height") == 0 ? &image.height
                          : std::strcmp(key, "stride") == 0 ? &image.stride
                          : std::strcmp(key, "format") == 0 ? &image.format
                                                            : nullptr;
        if (field != nullptr)
            r = sd_bus_message_read(reply, "v", "u", field);
        else
            r = sd_bus_message_skip(reply, "v");
        if (r < 0 || (r = sd_bus_message_exit_container(reply)) < 0) break;
        r = 1;
    }
    return r < 0 ? r : sd_bus_message_exit_container(reply);
}

// QImage's 32-bit formats: RGB32, ARGB32 and ARGB32_Premultiplied are 0xAARRGGBB words
// (B, G, R, A in memory here); RGBX8888, RGBA8888 and its premultiplied form are R, G, B, A.
bool PixelOrder(uint32_t format, int& red, int& blue)
{
    if (format >= 4 && format <= 6) {
        red = 2, blue = 0;
        return true;
    }
    if (format >= 16 && format <= 18) {
        red = 0, blue = 2;
        return true;
    }
    return false;
}

int Capture(const char* file)
{
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        std::fputs("brimblet-kwin-helper: no session bus\n", stderr);
        return 1;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return 1;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_message_new_method_call(bus, &call, "org.kde.KWin", "/org/kde/KWin/ScreenShot2",
                                           "org.kde.KWin.ScreenShot2", "CaptureWorkspace");
    if (r >= 0) r = sd_bus_message_append(call, "a{sv}", 1, "native-resolution", "b", 1);
    if (r >= 0) r = sd_bus_message_append(call, "h", pipeFds[1]);
    if (r >= 0) r = sd_bus_call(bus, call, 10 * 1000 * 1000, &error, &reply);
    // The call's message holds a copy of the pipe's end: the pipe ends only once both are gone.
    close(pipeFds[1]);
    sd_bus_message_unref(call);
    RawImage image;
    if (r >= 0) r = ReadImageInfo(reply, image);
    if (r < 0) {
        std::fprintf(stderr, "brimblet-kwin-helper: CaptureWorkspace failed: %s\n",
                     error.message != nullptr ? error.message : std::strerror(-r));
        return 1;
    }
    std::vector<unsigned char> raw;
    unsigned char chunk[1 << 16];
    ssize_t n;
    while ((n = read(pipeFds[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) raw.insert(raw.end(), chunk, chunk + n);
    int red, blue;
    if (!PixelOrder(image.format, red, blue) || image.stride < image.width * 4 ||
        raw.size() < static_cast<size_t>(image.stride) * image.height) {
        std::fprintf(stderr, "brimblet-kwin-helper: an image of format %u, %ux%u, stride %u, in %zu bytes\n",
                     image.format, image.width, image.height, image.stride, raw.size());
        return 1;
    }
    FILE* out = std::fopen(file, "wb");
    if (out == nullptr) return 1;
    std::fprintf(out, "P6\n%u %u\n255\n", image.width, image.height);
    std::vector<unsigned char> row(static_cast<size_t>(image.width) * 3);
    for (uint32_t y = 0; y < image.height; ++y) {
        const unsigned char* from = raw.data() + static_cast<size_t>(y) * image.stride;
        for (uint32_t x = 0; x < image.width; ++x) {
            row[x * 3] = from[x * 4 + red];
            row[x * 3 + 1] = from[x * 4 + 1];
            row[x * 3 + 2] = from[x * 4 + blue];
        }
        std::fwrite(row.data(), 1, row.size(), out);
    }
    const bool written = std::fclose(out) == 0;
    sd_bus_message_unref(reply);
    sd_bus_unref(bus);
    return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "input") == 0) return PlayInput(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "capture") == 0) return Capture(argv[2]);
    return Usage();
}
