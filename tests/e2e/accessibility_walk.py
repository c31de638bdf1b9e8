#!/usr/bin/python3
"""Walks Lidophone's accessibility tree as a screen reader does, over AT-SPI.

Run inside a private D-Bus session on an X display:
    DISPLAY=:N dbus-run-session -- python3 accessibility_walk.py LIDOPHONE HOME
Starts the AT-SPI bus and the application, then checks that every
interactive element has a name (unique among them) and a role, that the
controls with a help tip describe it, that the on-screen keys are buttons
named after their notes, and that a keyboard-only player can start the audio,
move through the controls with Tab and Shift+Tab, press a button with Return
and still play a note key while a button has the focus.
Prints one line per finding and exits with 1 when there is any.
"""
import os
import subprocess
import sys
import time

import pyatspi

INTERACTIVE = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_SLIDER,
    pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT,
}
NOTES = ["C3", "C#3", "D3", "D#3", "E3", "F3", "F#3", "G3", "G#3", "A3", "A#3", "B3",
         "C4", "C#4", "D4", "D#4", "E4", "F4", "F#4", "G4", "G#4", "A4", "A#4", "B4", "C5"]

findings = []


def find(message):
    findings.append(message)
    print("FINDING: " + message, flush=True)


def wait_for(predicate, seconds=10.0):
    end = time.time() + seconds
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    return None


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "Lidophone":
            return app
    return None


def walk(node, inside_popup=False):
    """Yields (node, inside a selector's option list) for the whole tree."""
    try:
        role = node.getRole()
        count = node.childCount
    except Exception:
        return
    yield node, inside_popup
    popup = inside_popup or role in (pyatspi.ROLE_COMBO_BOX,)
    for i in range(count):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, popup)


def focused(app):
    for node, _ in walk(app):
        try:
            if node.getState().contains(pyatspi.STATE_FOCUSED) and node.getRole() in INTERACTIVE:
                return node
        except Exception:
            pass
    return None


def readout(app, description):
    """The text a readout shows, found by what it reads out."""
    for node, _ in walk(app):
        try:
            if node.getRole() == pyatspi.ROLE_LABEL and node.description == description:
                return node.name
        except Exception:
            pass
    return None


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


def check_names(app):
    seen = {}
    for node, in_popup in walk(app):
        role = node.getRole()
        if in_popup or role not in INTERACTIVE:
            continue
        name = (node.name or "").strip()
        where = "%s under %s" % (node.getRoleName(), node.parent.getRoleName() if node.parent else "?")
        if not node.getRoleName():
            find("an element without a role: %r" % name)
        if not name:
            find("a %s has no name" % where)
            continue
        if name in seen:
            find("two %s and %s are both named %r" % (seen[name], node.getRoleName(), name))
        seen[name] = node.getRoleName()
    return seen


def main():
    lidophone, home = sys.argv[1], sys.argv[2]
    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
    time.sleep(0.5)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_RUNTIME_DIR=os.path.join(home, "runtime"), QT_QPA_PLATFORM="xcb",
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", LIDOPHONE_AUDIO="null")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    log_path = os.path.join(home, "lidophone.log")
    log = open(log_path, "wb")
    app_process = subprocess.Popen([lidophone], env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        app = wait_for(application, 20)
        if app is None:
            find("the application never appeared on the accessibility bus")
            desktop = pyatspi.Registry.getDesktop(0)
            print("applications on the bus: %r" % [desktop.getChildAtIndex(i).name
                                                   for i in range(desktop.childCount)])
            print("application exit status: %r" % app_process.poll())
            log.flush()
            print("application output:\n" + open(log_path, errors="replace").read()[-4000:])
            return
        wait_for(lambda: readout(app, "Status"), 10)
        for description in ("Status", "Expression", "Chord", "Looper", "Lid angle"):
            if not readout(app, description):
                find("no readout of the %s" % description.lower())

        names = check_names(app)
        for expected, role in (("Harmonium", "push button"), ("Lid controls", "combo box"),
                               ("Volume", "slider"), ("Record", "push button"), ("Start song", "push button"),
                               ("Tap to start audio", "push button")):
            if names.get(expected) != role:
                find("no %s named %r (found %r)" % (role, expected, names.get(expected)))
        keys = [n for n, role in names.items() if role == "push button" and n in NOTES]
        if sorted(keys) != sorted(NOTES):
            find("the on-screen keys are not buttons named after their notes: %s" % sorted(keys))
        for node, in_popup in walk(app):
            if not in_popup and node.getRole() == pyatspi.ROLE_COMBO_BOX and node.name == "Lid controls":
                if "lid angle" not in (node.description or "").lower():
                    find("the lid controls selector does not describe itself: %r" % node.description)

        # A player without a mouse. There is no window manager to give the
        # window the keyboard, so it is given it as one would; Shift+Tab from
        # nowhere then reaches the last element, the start button on its overlay.
        xdotool("search", "--name", "^Lidophone$", "windowfocus")
        time.sleep(0.3)
        start = None
        for _ in range(80):
            xdotool("key", "shift+Tab")
            node = wait_for(lambda: focused(app), 2)
            if node is not None and node.name == "Tap to start audio":
                start = node
                break
        if start is None:
            find("Shift+Tab never reaches the start button")
            return
        xdotool("key", "Return")
        skip = wait_for(lambda: [n for n, _ in walk(app) if n.name == "Skip tutorial"
                                 and n.getState().contains(pyatspi.STATE_SHOWING)], 5)
        if not skip:
            find("Return on the start button did not start the audio (no tutorial card)")
            return
        for _ in range(80):
            if (focused(app) or start).name == "Skip tutorial":
                break
            xdotool("key", "Tab")
            time.sleep(0.05)
        xdotool("key", "Return")
        if not wait_for(lambda: not any(n.name == "Skip tutorial" and n.getState().contains(pyatspi.STATE_SHOWING)
                                        for n, _ in walk(app)), 5):
            find("Return on the skip button left the tutorial open")

        # One lap of Tab, until it comes round to the first instrument button.
        order = []
        for _ in range(120):
            xdotool("key", "Tab")
            node = wait_for(lambda: focused(app), 2)
            name = node.name if node is not None else None
            if name is not None and (not order or order[-1] != name):
                order.append(name)
            if name == "Harmonium" and len(order) > 1:
                order = order[order.index("Harmonium"):] + order[:order.index("Harmonium")]
                break
        print("tab order: " + " | ".join(order), flush=True)
        expected_order = ["Harmonium", "Guitar", "Piano", "Sitar", "Drums", "Tutorial", "Drone preset",
                          "Lid controls", "Volume", "Song", "Octave down", "Octave shift", "Octave up",
                          "Record", "Stop", "Play loops", "Clear loops", "Export"]
        positions = [order.index(n) if n in order else -1 for n in expected_order]
        if -1 in positions or positions != sorted(positions):
            find("Tab does not go header, presets, left panel, right panel, octave bar, transport: %s" % order)
        if any(n in NOTES for n in order):
            find("Tab stops on the on-screen keys, which the note keys play")

        # Shift+Tab walks back: from Record to the octave bar.
        for _ in range(len(order) + 2):
            node = focused(app)
            if node is not None and node.name == "Record":
                break
            xdotool("key", "Tab")
        xdotool("key", "shift+Tab")
        back = wait_for(lambda: focused(app), 2)
        if back is None or back.name != "Octave up":
            find("Shift+Tab from Record goes to %r, not Octave up" % (back.name if back else None))

        # A note key with a button focused plays the note; Space does not press it.
        xdotool("key", "Tab")
        if (focused(app) or start).name != "Record":
            find("Tab from Octave up does not come back to Record")
        xdotool("keydown", "q")
        chord = wait_for(lambda: readout(app, "Chord") == "C", 3)
        xdotool("keyup", "q")
        if not chord:
            find("q with the Record button focused did not play C (the chord readout says %r)"
                 % readout(app, "Chord"))
        xdotool("key", "space")
        time.sleep(0.3)
        if (readout(app, "Looper") or "").startswith("REC"):
            find("Space pressed the focused Record button")
        # Return presses it.
        xdotool("key", "Return")
        if not wait_for(lambda: (readout(app, "Looper") or "").startswith("REC"), 3):
            find("Return on the focused Record button did not start a take (the looper reads %r)"
                 % readout(app, "Looper"))
    finally:
        app_process.terminate()
        try:
            app_process.wait(10)
        except subprocess.TimeoutExpired:
            app_process.kill()
        launcher.terminate()


if __name__ == "__main__":
    main()
    print("accessibility findings: %d" % len(findings), flush=True)
    sys.exit(1 if findings else 0)
