// The live preview: the session's frames drawn by the canvas into a cairo image of the
// area's device pixels, stepped on the frame clock of the window's surface. That clock
// stops with the surface (a compositor sends a hidden surface no frame callbacks); the
// preview also stops while its window is minimised or its area is not mapped.
#include "settings_window/preview.h"

#include <vector>

#include "flight/canvas.h"
#include "saver/frame_clock.h"
#include "saver/session.h"

struct Preview {
    GtkWidget* area;
    SaverSettings settings;
    Session session;
    bool live;  // the session is set up on the area's current size
    FrameClock clock;
    CanvasColours colours;
    std::vector<uint32_t> pixels;  // the area's device pixels, 0x00RRGGBB words (cairo's RGB24)
    int32_t width;
    int32_t height;
    guint tick;  // the frame clock's callback, 0 while stopped
    GdkToplevel* toplevel;
    gulong stateHandler;
};

namespace {

Preview& Of(void* context) { return *static_cast<Preview*>(context); }

Canvas CanvasOf(Preview& p) { return {p.pixels.data(), p.width, p.width, p.height}; }

// The session's drawing: a black picture of the area's size (again for a Cls flight).
bool SetUpPicture(void* context, int32_t width, int32_t height)
{
    Preview& p = Of(context);
    if (width != p.width || height != p.height) {
        p.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), p.colours.black);
        p.width = width;
        p.height = height;
    } else if (p.settings.Cls != 0) {
        FillCanvas(CanvasOf(p), p.colours.black);
    }
    return true;
}

void DrawPlan(void* context, const FramePlan& plan)
{
    Preview& p = Of(context);
    if (!BoxIsEmpty(DrawFramePlan(CanvasOf(p), plan, p.colours))) gtk_widget_queue_draw(p.area);
}

int64_t Now() { return g_get_monotonic_time() * 1000; }

int32_t DevicePixels(Preview& p, int logical) { return logical * gtk_widget_get_scale_factor(p.area); }

void EndSession(Preview& p)
{
    if (p.live) Dispatch(p.session, MakeSessionEvent(SessionEventKind::End));
    p.live = false;
}

// A fresh session over the whole area, in the current settings.
void StartSession(Preview& p)
{
    EndSession(p);
    const int32_t width = DevicePixels(p, gtk_widget_get_width(p.area));
    const int32_t height = DevicePixels(p, gtk_widget_get_height(p.area));
    if (width <= 0 || height <= 0) return;
    SessionSetup setup = {};
    setup.isPreview = true;
    setup.settings = p.settings;
    const DrawingCalls drawing = {&p, SetUpPicture, DrawPlan, nullptr};
    InitSession(p.session, setup, SessionCalls{}, drawing);
    SessionEvent start = MakeSessionEvent(SessionEventKind::Start);
    start.cursorUnknown = true;
    start.width = width;
    start.height = height;
    Dispatch(p.session, start);
    p.live = SessionStarted(p.session);
    p.clock = StartFrameClock(p.settings.speed, Now());
    gtk_widget_queue_draw(p.area);
}

gboolean Tick(GtkWidget*, GdkFrameClock*, gpointer context)
{
    Preview& p = Of(context);
    if (!p.live) StartSession(p);
    const int64_t now = Now();
    if (p.live && FrameDue(p.clock, now)) {
        Dispatch(p.session, MakeSessionEvent(SessionEventKind::FrameDue));
        AdvanceFrameClock(p.clock, now);
    }
    return G_SOURCE_CONTINUE;
}

bool Minimised(const Preview& p)
{
    return p.toplevel != nullptr && (gdk_toplevel_get_state(p.toplevel) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
}

// Frames only while the area is mapped in a window that is not minimised.
void FollowVisibility(Preview& p)
{
    const bool shown = gtk_widget_get_mapped(p.area) && !Minimised(p);
    if (shown && p.tick == 0) {
        p.tick = gtk_widget_add_tick_callback(p.area, Tick, &p, nullptr);
        p.clock = StartFrameClock(p.settings.speed, Now());
    } else if (!shown && p.tick != 0) {
        gtk_widget_remove_tick_callback(p.area, p.tick);
        p.tick = 0;
    }
}

void StateChanged(GObject*, GParamSpec*, gpointer context) { FollowVisibility(Of(context)); }

void Mapped(GtkWidget*, gpointer context)
{
    Preview& p = Of(context);
    GdkSurface* surface = gtk_native_get_surface(gtk_widget_get_native(p.area));
    if (p.toplevel == nullptr && GDK_IS_TOPLEVEL(surface)) {
        p.toplevel = GDK_TOPLEVEL(surface);
        p.stateHandler = g_signal_connect(p.toplevel, "notify::state", G_CALLBACK(StateChanged), &p);
    }
    FollowVisibility(p);
}

void Unmapped(GtkWidget*, gpointer context)
{
    Preview& p = Of(context);
    FollowVisibility(p);
    if (p.toplevel != nullptr) g_signal_handler_disconnect(p.toplevel, p.stateHandler);
    p.toplevel = nullptr;
}

// The area's size in device pixels changed: the session follows it (its resize rule).
void Resized(GtkDrawingArea*, int width, int height, gpointer context)
{
    Preview& p = Of(context);
    if (!p.live) return;
    SessionEvent event = MakeSessionEvent(SessionEventKind::Resized);
    event.width = DevicePixels(p, width);
    event.height = DevicePixels(p, height);
    Dispatch(p.session, event);
    if (!p.session.drawable) EndSession(p);
}

void ScaleChanged(GObject*, GParamSpec*, gpointer context) { StartSession(Of(context)); }

void Draw(GtkDrawingArea*, cairo_t* cr, int, int, gpointer context)
{
    Preview& p = Of(context);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    if (!p.live || p.pixels.empty()) return;
    // The pixels lent for this painting alone: GTK may keep what it painted for later, and
    // cairo copies a surface's pixels for that when the surface goes.
    cairo_surface_t* picture = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(p.pixels.data()),
                                                                   CAIRO_FORMAT_RGB24, p.width, p.height, p.width * 4);
    const double scale = gtk_widget_get_scale_factor(p.area);
    cairo_scale(cr, 1 / scale, 1 / scale);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_surface_finish(picture);
    cairo_surface_destroy(picture);
}

void Destroyed(gpointer context, GObject*)
{
    Preview* p = static_cast<Preview*>(context);
    EndSession(*p);
    delete p;
}

}  // namespace

Preview* MakePreview(const SaverSettings& settings)
{
    Preview* p = new Preview{};
    p->settings = settings;
    FillXrgbColours(p->colours);
    p->area = GTK_WIDGET(g_object_new(GTK_TYPE_DRAWING_AREA, "accessible-role", GTK_ACCESSIBLE_ROLE_IMG, nullptr));
    gtk_widget_set_size_request(p->area, 320, 240);
    gtk_widget_set_hexpand(p->area, TRUE);
    gtk_widget_set_vexpand(p->area, TRUE);
    gtk_accessible_update_property(GTK_ACCESSIBLE(p->area), GTK_ACCESSIBLE_PROPERTY_LABEL, "Preview",
                                   GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, "The flight with these settings", -1);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(p->area), Draw, p, nullptr);
    g_signal_connect(p->area, "map", G_CALLBACK(Mapped), p);
    g_signal_connect(p->area, "unmap", G_CALLBACK(Unmapped), p);
    g_signal_connect(p->area, "resize", G_CALLBACK(Resized), p);
    g_signal_connect(p->area, "notify::scale-factor", G_CALLBACK(ScaleChanged), p);
    g_object_weak_ref(G_OBJECT(p->area), Destroyed, p);
    return p;
}

GtkWidget* PreviewWidget(Preview* preview) { return preview->area; }

void SetPreviewSettings(Preview* preview, const SaverSettings& settings)
{
    Preview& p = *preview;
    bool onlySpeed = true;
    for (const SettingField& field : kSettingFields)
        if (&field != &kSettingFields[kSpeedSetting] &&
            SettingValue(settings, field) != SettingValue(p.settings, field))
            onlySpeed = false;
    p.settings = settings;
    if (onlySpeed)
        p.clock = StartFrameClock(settings.speed, Now());
    else if (p.live)
        StartSession(p);
}
