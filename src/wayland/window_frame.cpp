// The window's frame through libdecor, loaded at run time (dlopen of libdecor-0.so.0).
#include "wayland/window_frame.h"

#include <cstdio>

#ifdef BRIMBLET_LIBDECOR

#include <libdecor.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "linux/loaded_library.h"
#include "saver/linux_command_line.h"

namespace {

// libdecor's entry points that the frame uses, looked up in one place.
struct Libdecor {
    LoadedLibrary library;
    decltype(&libdecor_new) create;
    decltype(&libdecor_unref) unref;
    decltype(&libdecor_decorate) decorate;
    decltype(&libdecor_frame_unref) frameUnref;
    decltype(&libdecor_frame_set_title) setTitle;
    decltype(&libdecor_frame_set_app_id) setAppId;
    decltype(&libdecor_frame_map) map;
    decltype(&libdecor_frame_commit) commit;
    decltype(&libdecor_configuration_get_content_size) contentSize;
    decltype(&libdecor_state_new) stateNew;
    decltype(&libdecor_state_free) stateFree;
};

// The library is libdecor-0.so.0 where the system keeps it, or the file BRIMBLET_LIBDECOR
// names (another build of it; the tests name none there is, for a system without it).
bool LoadLibdecor(Libdecor& lib, std::string& failure)
{
    const char* file = std::getenv("BRIMBLET_LIBDECOR");
    if (file == nullptr || *file == '\0') file = "libdecor-0.so.0";
    lib = {};
    if (!OpenLibrary(lib.library, file, failure)) return false;
    LookUp(lib.library, lib.create, "libdecor_new");
    LookUp(lib.library, lib.unref, "libdecor_unref");
    LookUp(lib.library, lib.decorate, "libdecor_decorate");
    LookUp(lib.library, lib.frameUnref, "libdecor_frame_unref");
    LookUp(lib.library, lib.setTitle, "libdecor_frame_set_title");
    LookUp(lib.library, lib.setAppId, "libdecor_frame_set_app_id");
    LookUp(lib.library, lib.map, "libdecor_frame_map");
    LookUp(lib.library, lib.commit, "libdecor_frame_commit");
    LookUp(lib.library, lib.contentSize, "libdecor_configuration_get_content_size");
    LookUp(lib.library, lib.stateNew, "libdecor_state_new");
    LookUp(lib.library, lib.stateFree, "libdecor_state_free");
    return FoundAll(lib.library, failure);
}

// libdecor tells on stderr, over several lines, why its plugins cannot draw here, and then
// goes on with a plugin of its own that draws nothing. While it starts, what it writes is
// set aside, so that the program can tell it in one line, or pass it on as it was.
class StderrAside {
public:
    StderrAside()
    {
        std::fflush(stderr);
        file_ = memfd_create("brimblet-libdecor", MFD_CLOEXEC);
        saved_ = file_ >= 0 ? dup(STDERR_FILENO) : -1;
        if (saved_ >= 0) dup2(file_, STDERR_FILENO);
    }
    ~StderrAside()
    {
        Restore();
        if (file_ >= 0) close(file_);
    }
    StderrAside(const StderrAside&) = delete;
    StderrAside& operator=(const StderrAside&) = delete;

    // Puts stderr back and gives what was written meanwhile.
    std::string Take()
    {
        Restore();
        std::string text;
        if (file_ < 0) return text;
        char chunk[512];
        ssize_t got;
        for (off_t at = 0; (got = pread(file_, chunk, sizeof chunk, at)) > 0; at += got)
            text.append(chunk, static_cast<size_t>(got));
        return text;
    }

private:
    void Restore()
    {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
    }
    int file_ = -1;
    int saved_ = -1;
};

// Its lines as one.
std::string OneLine(std::string text)
{
    while (!text.empty() && text.back() == '\n') text.pop_back();
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos;) text.replace(at, 1, "; ");
    return text;
}

void LibdecorError(libdecor*, libdecor_error, const char* message)
{
    std::fprintf(stderr, "brimblet: the window's frame failed: %s\n", message);
}

}  // namespace

struct WindowFrame {
    Libdecor lib;
    libdecor* context;
    libdecor_frame* frame;
    libdecor_interface contextCalls;
    libdecor_frame_interface frameCalls;
    WindowFrameCalls calls;
    libdecor_configuration* configuration;  // during the configure call: the one to acknowledge
};

namespace {

void FrameConfigure(libdecor_frame* frame, libdecor_configuration* configuration, void* data)
{
    WindowFrame& f = *static_cast<WindowFrame*>(data);
    int width = 0, height = 0;
    if (!f.lib.contentSize(configuration, frame, &width, &height)) width = height = 0;
    f.configuration = configuration;
    f.calls.configure(f.calls.context, width, height);
    f.configuration = nullptr;
}
void FrameClose(libdecor_frame*, void* data)
{
    const WindowFrame& f = *static_cast<WindowFrame*>(data);
    f.calls.close(f.calls.context);
}
void FrameCommit(libdecor_frame*, void* data)
{
    const WindowFrame& f = *static_cast<WindowFrame*>(data);
    f.calls.commit(f.calls.context);
}

// What libdecor 0.1 says when none of its plugins can draw here.
constexpr char kNoPlugin[] = "No plugins found";

}  // namespace

WindowFrame* CreateWindowFrame(const WaylandClient& client, wl_surface* surface, const char* title, const char* appId,
                               const WindowFrameCalls& calls)
{
    // libdecor 0.1's frame is drawn on subsurfaces. Where there are none its plugin fails
    // to start, and leaves its registry listening on memory it freed: libdecor is not
    // started there at all.
    if (!client.subsurfaces) {
        std::fputs("brimblet: the window has no frame: the compositor offers no subsurfaces to draw it on\n", stderr);
        return nullptr;
    }
    auto* f = new WindowFrame{};
    std::string failure;
    if (!LoadLibdecor(f->lib, failure)) {
        // The reason names the file, which may be BRIMBLET_LIBDECOR's.
        std::fprintf(stderr, "brimblet: the window has no frame: %s\n", EchoedPath(failure).c_str());
        delete f;
        return nullptr;
    }
    f->calls = calls;
    f->contextCalls.error = LibdecorError;
    f->frameCalls.configure = FrameConfigure;
    f->frameCalls.close = FrameClose;
    f->frameCalls.commit = FrameCommit;
    std::string said;
    {
        StderrAside aside;
        f->context = f->lib.create(client.display, &f->contextCalls);
        said = aside.Take();
    }
    if (f->context == nullptr || said.find(kNoPlugin) != std::string::npos) {
        std::fprintf(stderr, "brimblet: the window has no frame: libdecor: %s\n",
                     said.empty() ? "it did not start" : OneLine(said).c_str());
        DestroyWindowFrame(f);
        return nullptr;
    }
    std::fputs(said.c_str(), stderr);
    f->frame = f->lib.decorate(f->context, surface, &f->frameCalls, f);
    if (f->frame == nullptr) {
        std::fputs("brimblet: the window has no frame: libdecor took no surface\n", stderr);
        DestroyWindowFrame(f);
        return nullptr;
    }
    f->lib.setTitle(f->frame, title);
    f->lib.setAppId(f->frame, appId);
    f->lib.map(f->frame);
    return f;
}

void DestroyWindowFrame(WindowFrame* frame)
{
    if (frame == nullptr) return;
    if (frame->frame != nullptr) frame->lib.frameUnref(frame->frame);
    if (frame->context != nullptr) frame->lib.unref(frame->context);
    if (frame->lib.library.handle != nullptr) dlclose(frame->lib.library.handle);
    delete frame;
}

void AcknowledgeFrame(WindowFrame& frame, int32_t width, int32_t height)
{
    if (frame.configuration == nullptr) return;
    libdecor_state* state = frame.lib.stateNew(width, height);
    frame.lib.commit(frame.frame, state, frame.configuration);
    frame.lib.stateFree(state);
}

#else  // built without libdecor's headers

struct WindowFrame {};

WindowFrame* CreateWindowFrame(const WaylandClient&, wl_surface*, const char*, const char*, const WindowFrameCalls&)
{
    std::fputs("brimblet: the window has no frame: this build has no libdecor\n", stderr);
    return nullptr;
}
void DestroyWindowFrame(WindowFrame* frame) { delete frame; }
void AcknowledgeFrame(WindowFrame&, int32_t, int32_t) {}

#endif
