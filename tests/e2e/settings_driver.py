#!/usr/bin/python3
# The settings window's end-to-end driver: a co-process (tests/lib/coproc.sh) that reaches
# brimblet-settings through the accessibility bus (AT-SPI, pyatspi), as a screen reader
# does, and finds its controls by role and accessible name. One step per line, its words
# separated by tabs; each answer's lines end with "ok".
#   print WORDS...              echoes WORDS
#   wait-window SECONDS         until the window "Brimblet" is there: "window" (or "no window")
#   set NAME TEXT               the text field NAME holds TEXT, as if typed
#   text NAME                   text="..." of the text field NAME
#   value NAME NUMBER           the slider NAME moved to NUMBER
#   click NAME                  the button NAME pressed
#   toggle NAME                 the switch NAME flipped
#   state NAME                  checked=0|1 sensitive=0|1 focused=0|1 of the control NAME
#   description NAME            description="..." of the control NAME
#   wait-label SECONDS REGEX    until a label's text matches REGEX: label="..." (or "no label")
#   labels                      label="..." for every label shown
#   controls                    control="ROLE|NAME" for every control that takes the focus now
#   focused                     focused="ROLE|NAME" for the control that has it
#   extents NAME                extents=X,Y,W,H of the control NAME, in the window's pixels
# Runs with the system's Python 3, which has pyatspi (python3-pyatspi).
import re
import sys
import time

import pyatspi

CONTROL_ROLES = {"text", "slider", "check box", "push button", "spin button", "toggle button"}


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def quoted(text):
    return '"' + (text or "").replace("\n", " | ").replace('"', "'") + '"'


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name in ("brimblet-settings", "Brimblet"):
            return app
    return None


def walk(node):
    """Every object under node, depth first, in the window's order."""
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        yield from walk(child)


def objects():
    app = application()
    if app is None:
        return []
    app.clearCache()
    return list(walk(app))


def states(node):
    return node.getState()


def visible(node):  # (GTK 4.8 leaves "showing" to the window)
    return states(node).contains(pyatspi.STATE_VISIBLE)


def control(name, roles=None):
    for node in objects():
        role = node.getRoleName()
        if node.name == name and role in (roles or CONTROL_ROLES):
            return node
    raise LookupError("no control named %r" % name)


def do_action(node, *names):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in names:
            action.doAction(i)
            return
    raise LookupError("%r has no action %s" % (node.name, "/".join(names)))


def wait_window(seconds):
    end = time.monotonic() + float(seconds)
    while time.monotonic() < end:
        app = application()
        if app is not None:
            app.clearCache()
            for i in range(app.childCount):
                frame = app.getChildAtIndex(i)
                if frame is not None and frame.getRoleName() == "frame" and frame.name == "Brimblet":
                    return "window"
        time.sleep(0.1)
    return "no window"


def labels():
    return [n.name for n in objects() if n.getRoleName() == "label" and n.name and visible(n)]


def step(words):
    verb, args = words[0], words[1:]
    if verb == "print":
        say(" ".join(args))
    elif verb == "wait-window":
        say(wait_window(args[0]))
    elif verb == "set":
        control(args[0], {"text"}).queryEditableText().setTextContents(args[1] if len(args) > 1 else "")
        say("set")
    elif verb == "text":
        text = control(args[0], {"text"}).queryText()
        say("text=" + quoted(text.getText(0, text.characterCount)))
    elif verb == "value":
        control(args[0], {"slider"}).queryValue().currentValue = float(args[1])
        say("moved")
    elif verb == "click":
        do_action(control(args[0], {"push button"}), "click", "press", "activate")
        say("clicked")
    elif verb == "toggle":
        do_action(control(args[0], {"check box", "toggle button"}), "toggle", "click")
        say("toggled")
    elif verb == "state":
        s = states(control(args[0]))
        say("checked=%d sensitive=%d focused=%d" % (s.contains(pyatspi.STATE_CHECKED),
                                                     s.contains(pyatspi.STATE_SENSITIVE),
                                                     s.contains(pyatspi.STATE_FOCUSED)))
    elif verb == "description":
        say("description=" + quoted(control(args[0]).description))
    elif verb == "wait-label":
        end = time.monotonic() + float(args[0])
        found = None
        while found is None and time.monotonic() < end:
            found = next((t for t in labels() if re.search(args[1], t)), None)
            if found is None:
                time.sleep(0.1)
        say("label=" + quoted(found) if found is not None else "no label")
    elif verb == "labels":
        for text in labels():
            say("label=" + quoted(text))
    elif verb == "controls":
        for node in objects():
            s = states(node)
            if node.getRoleName() in CONTROL_ROLES and s.contains(pyatspi.STATE_FOCUSABLE) and \
                    s.contains(pyatspi.STATE_SENSITIVE):
                say("control=" + quoted(node.getRoleName() + "|" + node.name))
    elif verb == "focused":
        node = next((n for n in objects() if states(n).contains(pyatspi.STATE_FOCUSED)), None)
        say("focused=" + quoted(node.getRoleName() + "|" + node.name if node is not None else ""))
    elif verb == "extents":
        box = control(args[0], {"image"} | CONTROL_ROLES).queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        say("extents=%d,%d,%d,%d" % (box.x, box.y, box.width, box.height))
    else:
        say("unknown step " + verb)


def main():
    for line in sys.stdin:
        words = line.rstrip("\n").split("\t")
        try:
            step(words)
        except Exception as error:  # the step fails, the driver goes on
            say("error: " + str(error).replace("\n", " "))
        say("ok")


if __name__ == "__main__":
    main()
