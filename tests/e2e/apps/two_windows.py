#!/usr/bin/python3
"""A GTK3 application with two titled windows, "First" and "Second", side by
side, each with an entry and a button that counts its presses. Each press
and each entry's text on Return is printed as a JSON line on standard
output."""
import json

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def make(title, x):
    window = Gtk.Window(title=title)
    window.set_default_size(300, 200)
    window.move(x, 300)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6, margin=10)
    entry = Gtk.Entry()
    entry.connect("activate", lambda e: print(json.dumps({"window": title, "text": e.get_text()}), flush=True))
    button = Gtk.Button(label="Press " + title)
    presses = [0]

    def pressed(_):
        presses[0] += 1
        print(json.dumps({"window": title, "presses": presses[0]}), flush=True)
    button.connect("clicked", pressed)
    box.pack_start(entry, False, False, 0)
    box.pack_start(button, True, True, 0)
    window.add(box)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    return window


make("First", 100)
make("Second", 500)
Gtk.main()
