#!/usr/bin/python3
"""A GTK3 window that reports the pointer and key events it gets, one JSON
line each, appended to a file: presses with GDK's click count (1, 2 or 3),
releases, motion, scrolling and key presses, with root coordinates, the
button mask and the X server's time stamp in milliseconds.

    pointer_app.py OUT TITLE X Y W H
"""
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

out_path, title = sys.argv[1], sys.argv[2]
x, y, w, h = (int(v) for v in sys.argv[3:7])
out = open(out_path, "a", buffering=1)

CLICKS = {Gdk.EventType.BUTTON_PRESS: 1, Gdk.EventType._2BUTTON_PRESS: 2, Gdk.EventType._3BUTTON_PRESS: 3}
BUTTONS = Gdk.ModifierType.BUTTON1_MASK | Gdk.ModifierType.BUTTON2_MASK | Gdk.ModifierType.BUTTON3_MASK


def emit(kind, event, **extra):
    record = {"ev": kind, "t": event.time}
    if hasattr(event, "x_root"):
        record.update(x=round(event.x_root), y=round(event.y_root))
    if hasattr(event, "state"):
        record["buttons"] = int(event.state & BUTTONS)
    record.update(extra)
    out.write(json.dumps(record) + "\n")
    return False


def on_press(_, e):
    return emit("press", e, button=e.button, clicks=CLICKS.get(e.type, 0))


def key_text(event):
    """The character a key press types ("" for none)."""
    code = Gdk.keyval_to_unicode(event.keyval)
    return chr(code) if code else ""


def on_scroll(_, e):
    ok, dx, dy = e.get_scroll_deltas()
    return emit("scroll", e, dir=e.direction.value_nick, dx=dx if ok else 0, dy=dy if ok else 0)


window = Gtk.Window(title=title)
window.set_default_size(w, h)
window.move(x, y)
area = Gtk.DrawingArea()
area.set_can_focus(True)
area.add_events(Gdk.EventMask.BUTTON_PRESS_MASK | Gdk.EventMask.BUTTON_RELEASE_MASK |
                Gdk.EventMask.POINTER_MOTION_MASK | Gdk.EventMask.SCROLL_MASK | Gdk.EventMask.KEY_PRESS_MASK |
                Gdk.EventMask.KEY_RELEASE_MASK)
area.connect("button-press-event", on_press)
area.connect("button-release-event", lambda _, e: emit("release", e, button=e.button))
area.connect("motion-notify-event", lambda _, e: emit("motion", e))
area.connect("scroll-event", on_scroll)
area.connect("key-press-event", lambda _, e: emit("key", e, key=Gdk.keyval_name(e.keyval), text=key_text(e)))
area.connect("key-release-event", lambda _, e: emit("keyup", e, key=Gdk.keyval_name(e.keyval)))
window.add(area)
window.connect("destroy", Gtk.main_quit)
window.show_all()
area.grab_focus()
Gtk.main()
