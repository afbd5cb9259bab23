// brimblet-idle.service through systemd's user manager, with GDBus (GTK brings GLib). Each
// question or change is a chain of asynchronous calls, one step passing to the next.
#include "settings_window/idle_unit.h"

#include <gio/gio.h>

#include <cstdlib>
#include <cstring>

#include "saver/settings_form.h"

namespace {

// Asks systemd's user manager about the idle unit and turns it on or off without blocking the
// window. CallManager sends one call, and Replied hands its answer to the next step or its error
// to the chain's failure handler. Query resets the state, then learns the unit file's state, the
// session target's and the unit's own, and ends in Report, which calls the owner back. A change
// ends in a fresh Query whether it worked or failed, so the owner is shown what the manager says
// and not what was asked for. WatchIdleUnit comes first, and FreeIdleUnit cancels whatever is
// still waiting.
constexpr const char* kManagerName = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManager = "org.freedesktop.systemd1.Manager";
constexpr const char* kUnitName = "brimblet-idle.service";
// The limit holds for one call, so a question, with its five calls in a row, may take longer.
constexpr int kCallMilliseconds = 10000;

}  // namespace

struct IdleUnit {
    void (*changed)(void* context, const IdleUnitState& state);
    void* context;
    // Shared by the bus request and all manager calls, so one cancel reaches whichever is waiting.
    GCancellable* cancellable;
    // Null until GotBus succeeds; from then on the unit owns this reference.
    GDBusConnection* bus;
    IdleUnitState state;       // as it is being learnt
    std::string changeNote;    // why the last change failed, for the next report
    const char* changeAction;  // "on" or "off" while a change runs
};

namespace {

using Step = void (*)(IdleUnit& unit, GVariant* reply);

// Allocated for one call and deleted by Replied on every path. If failed returns false, next still
// runs, but with a null reply.
struct PendingCall {
    IdleUnit* unit;
    Step next;
    bool (*failed)(IdleUnit& unit, const GError* error);  // true when the chain ends there
};

void Query(IdleUnit& unit);

void Report(IdleUnit& unit)
{
    unit.state.known = true;
    if (!unit.changeNote.empty()) {
        // The failed change is told first, then whatever the question found. Clearing changeNote
        // afterwards keeps it out of later reports.
        unit.state.note = unit.changeNote + (unit.state.note.empty() ? "" : " " + unit.state.note);
        unit.changeNote.clear();
    }
    unit.changed(unit.context, unit.state);
}

void Unavailable(IdleUnit& unit, IdleUnitProblem problem)
{
    unit.state.available = false;
    unit.state.note = IdleUnitNote(problem, std::getenv("XDG_CURRENT_DESKTOP"));
    Report(unit);
}

std::string MessageOf(const GError* error)
{
    // Stripping the remote error's prefix alters the message, so it is done on a copy; the error
    // belongs to Replied.
    GError* copy = g_error_copy(error);
    g_dbus_error_strip_remote_error(copy);
    std::string message = copy->message;
    g_error_free(copy);
    return message;
}

bool RemoteErrorIs(const GError* error, const char* name)
{
    // Null for an error that did not come from the other side of the bus, such as a local one;
    // that matches no name.
    gchar* remote = g_dbus_error_get_remote_error(error);
    const bool is = remote != nullptr && std::strcmp(remote, name) == 0;
    g_free(remote);
    return is;
}

// A step of a change that failed: the change ends, and the unit's state is asked anew.
bool ChangeFailed(IdleUnit& unit, const GError* error)
{
    // Kept outside state, because the Query that follows resets state before Report can show the
    // note.
    unit.changeNote =
        std::string("The idle saver could not be turned ") + unit.changeAction + ": " + MessageOf(error) + ".";
    Query(unit);
    return true;
}

// A step of the question that failed: what it means for the switch.
bool QueryFailed(IdleUnit& unit, const GError* error)
{
    // Calls are sent without auto-start, so a missing manager shows up as one of these errors
    // instead of being launched.
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
        Unavailable(unit, IdleUnitProblem::NoUserManager);
    } else if (RemoteErrorIs(error, "org.freedesktop.DBus.Error.FileNotFound") ||
               RemoteErrorIs(error, "org.freedesktop.systemd1.NoSuchUnit")) {
        Unavailable(unit, IdleUnitProblem::NotInstalled);
    } else {
        unit.state.available = false;
        unit.state.note = "systemd's user manager could not be asked about the idle saver: " + MessageOf(error) + ".";
        Report(unit);
    }
    return true;
}

void Replied(GObject* source, GAsyncResult* result, gpointer data)
{
    PendingCall* call = static_cast<PendingCall*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // Cancelled: the window, and the unit with it, are gone.
    if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error);
        delete call;
        return;
    }
    // The error and the reply are released after the step returns, so a step may use strings
    // borrowed from the reply but must copy what it keeps.
    if (error == nullptr || !call->failed(*call->unit, error)) call->next(*call->unit, reply);
    if (error != nullptr) g_error_free(error);
    if (reply != nullptr) g_variant_unref(reply);
    delete call;
}

void CallManager(IdleUnit& unit, const char* path, const char* interface, const char* method, GVariant* parameters,
                 const char* replyType, Step next, bool (*failed)(IdleUnit&, const GError*))
{
    // GLib checks the reply against replyType and turns a mismatch into an error, so the steps can
    // unpack replies without checking their type again.
    g_dbus_connection_call(unit.bus, kManagerName, path, interface, method, parameters, G_VARIANT_TYPE(replyType),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallMilliseconds, unit.cancellable, Replied,
                           new PendingCall{&unit, next, failed});
}

// --- the question: the unit file's state, the session's target, whether the unit runs ----

std::string ActiveStateOf(GVariant* reply)
{
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // A value that is not a string gives "", which the callers take as not active.
    std::string state = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "";
    g_variant_unref(value);
    return state;
}

void AskActiveState(IdleUnit& unit, GVariant* loaded, Step next)
{
    const gchar* path = nullptr;
    g_variant_get(loaded, "(&o)", &path);
    CallManager(unit, path, "org.freedesktop.DBus.Properties", "Get",
                g_variant_new("(ss)", "org.freedesktop.systemd1.Unit", "ActiveState"), "(v)", next, QueryFailed);
}

void GotUnitActiveState(IdleUnit& unit, GVariant* reply)
{
    const std::string state = ActiveStateOf(reply);
    // A unit that is reloading its configuration is still running, so it counts as active.
    unit.state.active = state == "active" || state == "reloading";
    if (unit.state.enabled && state == "failed")
        unit.state.note =
            "brimblet-idle.service is turned on but has failed: journalctl --user -u brimblet-idle.service says why.";
    Report(unit);
}

void LoadedUnit(IdleUnit& unit, GVariant* reply) { AskActiveState(unit, reply, GotUnitActiveState); }

void GotTargetActiveState(IdleUnit& unit, GVariant* reply)
{
    unit.state.available = ActiveStateOf(reply) == "active";
    // The chain goes on even without the session's target, so the report still tells whether the
    // unit runs.
    if (!unit.state.available)
        unit.state.note = IdleUnitNote(IdleUnitProblem::NoGraphicalSession, std::getenv("XDG_CURRENT_DESKTOP"));
    CallManager(unit, kManagerPath, kManager, "LoadUnit", g_variant_new("(s)", kUnitName), "(o)", LoadedUnit,
                QueryFailed);
}

void LoadedTarget(IdleUnit& unit, GVariant* reply) { AskActiveState(unit, reply, GotTargetActiveState); }

void GotUnitFileState(IdleUnit& unit, GVariant* reply)
{
    const gchar* state = nullptr;
    g_variant_get(reply, "(&s)", &state);
    // Other answers, such as "disabled", "static" or "masked", count as not turned on.
    unit.state.enabled = std::strcmp(state, "enabled") == 0 || std::strcmp(state, "enabled-runtime") == 0;
    // LoadUnit gives an object path even for a unit that is not in the manager's memory yet, so
    // its ActiveState can be read while it is stopped.
    CallManager(unit, kManagerPath, kManager, "LoadUnit", g_variant_new("(s)", "graphical-session.target"), "(o)",
                LoadedTarget, QueryFailed);
}

void Query(IdleUnit& unit)
{
    unit.state = {false, true, false, false, ""};
    CallManager(unit, kManagerPath, kManager, "GetUnitFileState", g_variant_new("(s)", kUnitName), "(s)",
                GotUnitFileState, QueryFailed);
}

void GotBus(GObject*, GAsyncResult* result, gpointer data)
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    // Checked before data is touched: after a cancel the unit it points to has been deleted.
    if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error);
        return;
    }
    IdleUnit& unit = *static_cast<IdleUnit*>(data);
    if (bus == nullptr) {
        g_error_free(error);
        Unavailable(unit, IdleUnitProblem::NoUserManager);
        return;
    }
    unit.bus = bus;
    Query(unit);
}

// --- the changes: enable, reload, start; or stop, disable, reload --------------------------

GVariant* UnitNames() { return g_variant_new_strv(&kUnitName, 1); }

void QueryAgain(IdleUnit& unit, GVariant*) { Query(unit); }

void Reload(IdleUnit& unit, Step next)
{
    // The manager has to read its unit files again after they are enabled or disabled, so both
    // changes pass through here.
    CallManager(unit, kManagerPath, kManager, "Reload", nullptr, "()", next, ChangeFailed);
}

void Start(IdleUnit& unit, GVariant*)
{
    CallManager(unit, kManagerPath, kManager, "StartUnit", g_variant_new("(ss)", kUnitName, "replace"), "(o)",
                QueryAgain, ChangeFailed);
}
void ReloadThenStart(IdleUnit& unit, GVariant*) { Reload(unit, Start); }

void ReloadThenQuery(IdleUnit& unit, GVariant*) { Reload(unit, QueryAgain); }
void Disable(IdleUnit& unit, GVariant*)
{
    // FALSE asks for the lasting links to be removed, not the ones that hold until the next boot.
    CallManager(unit, kManagerPath, kManager, "DisableUnitFiles", g_variant_new("(@asb)", UnitNames(), FALSE),
                "(a(sss))", ReloadThenQuery, ChangeFailed);
}
// A unit that is not running stops all the same: the change goes on to disabling it.
bool StopFailed(IdleUnit& unit, const GError*)
{
    // Disable is called from here, and returning true keeps Replied from running it a second time
    // as the next step.
    Disable(unit, nullptr);
    return true;
}

}  // namespace

IdleUnit* WatchIdleUnit(void (*changed)(void* context, const IdleUnitState& state), void* context)
{
    IdleUnit* unit = new IdleUnit{changed, context, g_cancellable_new(), nullptr, {}, "", "on"};
    g_bus_get(G_BUS_TYPE_SESSION, unit->cancellable, GotBus, unit);
    return unit;
}

void FreeIdleUnit(IdleUnit* unit)
{
    // Cancelling must come before the delete: the callbacks still to arrive then see the cancelled
    // error and leave the unit alone.
    g_cancellable_cancel(unit->cancellable);
    g_object_unref(unit->cancellable);
    if (unit->bus != nullptr) g_object_unref(unit->bus);
    delete unit;
}

void TurnIdleUnit(IdleUnit* unit, bool on)
{
    // Without a bus connection the request is dropped, and the owner gets no report for it.
    if (unit->bus == nullptr) return;
    unit->changeAction = on ? "on" : "off";
    // Turning on enables before it starts, and turning off stops before it disables. The two FALSE
    // values ask for a lasting change that does not replace conflicting links.
    if (on)
        CallManager(*unit, kManagerPath, kManager, "EnableUnitFiles",
                    g_variant_new("(@asbb)", UnitNames(), FALSE, FALSE), "(ba(sss))", ReloadThenStart, ChangeFailed);
    else
        CallManager(*unit, kManagerPath, kManager, "StopUnit", g_variant_new("(ss)", kUnitName, "replace"), "(o)",
                    Disable, StopFailed);
}
