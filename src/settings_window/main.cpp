// brimblet-settings: the Linux program's settings window. One window for the session: a
// second start brings the first window to the front (GtkApplication, by its id on the
// session bus); the program ends when its window is closed.
#include <gtk/gtk.h>

#include <cstdio>

#include "brimblet_version.h"
#include "settings_window/settings_window.h"

namespace {

void Activate(GtkApplication* application, gpointer)
{
    GtkWindow* window = gtk_application_get_active_window(application);
    if (window == nullptr) window = OpenSettingsWindow(application);
    gtk_window_present(window);
}

// --version: said here, before the application registers on the bus.
gint LocalOptions(GApplication*, GVariantDict* options, gpointer)
{
    if (!g_variant_dict_contains(options, "version")) return -1;
    std::puts("brimblet-settings " BRIMBLET_VERSION_TEXT);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    g_set_application_name("Brimblet");
    GtkApplication* application = gtk_application_new("io.github.brimblet.brimblet", G_APPLICATION_DEFAULT_FLAGS);
    g_application_add_main_option(G_APPLICATION(application), "version", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                  "Print the version and exit", nullptr);
    g_signal_connect(application, "handle-local-options", G_CALLBACK(LocalOptions), nullptr);
    g_signal_connect(application, "activate", G_CALLBACK(Activate), nullptr);
    const int status = g_application_run(G_APPLICATION(application), argc, argv);
    g_object_unref(application);
    return status;
}
