#!/usr/bin/python3
"""A GTK 3 window whose "Open" button runs a modal dialog with dialog.run(),
the dialog's own nested main loop, inside the button's click handler. With
--widgets N the window instead holds N buttons in a scrolled grid, each
named "Button <i>", counting presses. With --header its title bar is a
header bar: the window draws its own decorations and shadow. Its state is printed as JSON lines on
standard output at every press or click on the window and on SIGUSR1."""
import json
import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

state = {"presses": [], "clicks": 0, "dialogs": 0, "answers": []}


def report():
    print(json.dumps(state), flush=True)


def open_dialog(_button):
    state["dialogs"] += 1
    report()
    dialog = Gtk.MessageDialog(transient_for=window, modal=True, message_type=Gtk.MessageType.QUESTION,
                               buttons=Gtk.ButtonsType.OK_CANCEL, text="Proceed?")
    dialog.set_title("Question")
    answer = dialog.run()
    state["answers"].append(int(answer))
    dialog.destroy()
    report()


def pressed(_button, index):
    state["presses"].append(index)
    report()


def clicked(_widget, _event):
    state["clicks"] += 1
    report()
    return False


window = Gtk.Window(title="Dialog App")
window.connect("destroy", Gtk.main_quit)
window.add_events(1 << 8)  # button presses on the window's background
window.connect("button-press-event", clicked)
args = sys.argv[1:]
if "--header" in args:
    bar = Gtk.HeaderBar(title="Dialog App", show_close_button=True)
    window.set_titlebar(bar)
if "--widgets" in args:
    count = int(args[args.index("--widgets") + 1])
    window.set_title("Many Widgets")
    grid = Gtk.Grid()
    for i in range(count):
        b = Gtk.Button(label="Button %d" % i)
        b.connect("clicked", pressed, i)
        grid.attach(b, i % 50, i // 50, 1, 1)
    scroll = Gtk.ScrolledWindow()
    scroll.add(grid)
    window.add(scroll)
    window.set_default_size(900, 700)
else:
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6, margin=12)
    button = Gtk.Button(label="Open")
    button.connect("clicked", open_dialog)
    box.pack_start(button, False, False, 0)
    count_button = Gtk.Button(label="Count")
    count_button.connect("clicked", pressed, 0)
    box.pack_start(count_button, False, False, 0)
    box.pack_start(Gtk.Label(label="Background"), True, True, 0)
    window.add(box)
    window.set_default_size(360, 260)
window.show_all()
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, lambda: report() or True)
Gtk.main()
