#!/usr/bin/python3
"""A GTK3 window with thousands of widgets (default 5,000): a grid of
labelled buttons and entries in a scrolled window, so that a reading of its
whole accessibility tree keeps the application busy for seconds. The first
button ("Button 0") counts its presses; the state is printed as a JSON line
on standard output on SIGUSR1."""
import json
import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

COLUMNS = 10


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 5000
    presses = {"count": 0}
    window = Gtk.Window(title="Big window")
    window.set_default_size(900, 700)
    window.connect("destroy", Gtk.main_quit)
    grid = Gtk.Grid(column_spacing=4, row_spacing=2)
    for i in range(count):
        if i % 2 == 0:
            widget = Gtk.Button(label="Button %d" % i)
        else:
            widget = Gtk.Entry()
            widget.set_text("Entry %d" % i)
            widget.get_accessible().set_name("Field %d" % i)
        grid.attach(widget, i % COLUMNS, i // COLUMNS, 1, 1)
    first = grid.get_child_at(0, 0)
    first.connect("clicked", lambda w: presses.__setitem__("count", presses["count"] + 1))
    scroller = Gtk.ScrolledWindow()
    scroller.add(grid)
    window.add(scroller)
    window.show_all()

    def report():
        print(json.dumps(presses), flush=True)
        return GLib.SOURCE_CONTINUE

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, lambda: report() and True)
    Gtk.main()


if __name__ == "__main__":
    main()
