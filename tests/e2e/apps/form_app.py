#!/usr/bin/python3
"""A GTK3 form for the accessibility end-to-end tests: a menu bar with
shortcuts, check and radio items and a submenu; labelled and placeholder
entries; a password entry; a spin button, a check box, a slider and a
button that counts its presses. With --modal it also opens a modal dialog
over the form; with --pages it adds a notebook of two pages whose buttons
count their presses, and an expander. Its state is printed as JSON lines on standard output when
the "Report" button is pressed or on SIGUSR1."""
import json
import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

presses = {"count": 0, "menu": []}


def build_menus(window, accel):
    bar = Gtk.MenuBar()
    file_item = Gtk.MenuItem.new_with_mnemonic("_File")
    file_menu = Gtk.Menu()
    file_menu.set_accel_group(accel)
    for label, key, mods in (("New", "n", Gtk.accelerator_parse("<Primary>n")[1]),
                             ("Save As…", "s", Gtk.accelerator_parse("<Primary><Shift>s")[1])):
        item = Gtk.MenuItem.new_with_label(label)
        item.add_accelerator("activate", accel, ord(key), mods, Gtk.AccelFlags.VISIBLE)
        item.connect("activate", lambda w, l=label: presses["menu"].append(l))
        file_menu.append(item)
    disabled = Gtk.MenuItem.new_with_label("Print")
    disabled.set_sensitive(False)
    file_menu.append(disabled)
    file_menu.append(Gtk.SeparatorMenuItem())
    recent = Gtk.MenuItem.new_with_label("Recent")
    recent_menu = Gtk.Menu()
    for name in ("alpha.txt", "beta.txt"):
        r = Gtk.MenuItem.new_with_label(name)
        r.connect("activate", lambda w, n=name: presses["menu"].append(n))
        recent_menu.append(r)
    recent.set_submenu(recent_menu)
    file_menu.append(recent)
    file_item.set_submenu(file_menu)
    bar.append(file_item)

    view_item = Gtk.MenuItem.new_with_mnemonic("_View")
    view_menu = Gtk.Menu()
    wrap = Gtk.CheckMenuItem.new_with_label("Wrap Lines")
    wrap.set_active(True)
    view_menu.append(wrap)
    group = None
    for name in ("Small", "Large"):
        r = Gtk.RadioMenuItem.new_with_label_from_widget(group, name)
        group = group or r
        view_menu.append(r)
    view_item.set_submenu(view_menu)
    bar.append(view_item)
    return bar, wrap


def build_pages():
    notebook = Gtk.Notebook()
    for title, button_label in (("General", "Apply"), ("Advanced", "Reset")):
        page = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL, spacing=6, margin=6)
        button = Gtk.Button(label=button_label)
        counter = Gtk.Label(label="%s 0" % button_label)
        button.connect("clicked", lambda b, c=counter, l=button_label:
                       c.set_text("%s %d" % (l, int(c.get_text().split()[-1]) + 1)))
        page.pack_start(button, False, False, 0)
        page.pack_start(counter, False, False, 0)
        notebook.append_page(page, Gtk.Label(label=title))
    expander = Gtk.Expander(label="Details")
    expander.add(Gtk.Label(label="More about it"))
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    box.pack_start(notebook, False, False, 0)
    box.pack_start(expander, False, False, 0)
    return box


def main():
    window = Gtk.Window(title="Form App")
    window.set_default_size(520, 420)
    window.move(120, 100)
    accel = Gtk.AccelGroup()
    window.add_accel_group(accel)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
    bar, wrap = build_menus(window, accel)
    box.pack_start(bar, False, False, 0)

    grid = Gtk.Grid(column_spacing=8, row_spacing=6, margin=10)
    name_label = Gtk.Label.new_with_mnemonic("_Name:")
    name = Gtk.Entry()
    name.set_text("Ada")
    name_label.set_mnemonic_widget(name)
    grid.attach(name_label, 0, 0, 1, 1)
    grid.attach(name, 1, 0, 1, 1)
    search = Gtk.Entry()
    search.set_placeholder_text("Search here")
    grid.attach(Gtk.Label(label="Find"), 0, 1, 1, 1)
    grid.attach(search, 1, 1, 1, 1)
    secret = Gtk.Entry()
    secret.set_visibility(False)
    pass_label = Gtk.Label.new_with_mnemonic("_Password:")
    pass_label.set_mnemonic_widget(secret)
    grid.attach(pass_label, 0, 2, 1, 1)
    grid.attach(secret, 1, 2, 1, 1)
    spin = Gtk.SpinButton.new_with_range(0, 100, 1)
    spin.set_value(5)
    grid.attach(Gtk.Label(label="Copies"), 0, 3, 1, 1)
    grid.attach(spin, 1, 3, 1, 1)
    check = Gtk.CheckButton.new_with_label("Remember me")
    grid.attach(check, 1, 4, 1, 1)
    scale = Gtk.Scale.new_with_range(Gtk.Orientation.HORIZONTAL, 0, 10, 1)
    scale.set_value(3)
    grid.attach(scale, 1, 5, 1, 1)
    count = Gtk.Button(label="Count")
    count.set_tooltip_text("Adds one")
    count_label = Gtk.Label(label="Pressed 0")

    def on_count(_):
        presses["count"] += 1
        count_label.set_text("Pressed %d" % presses["count"])
    count.connect("clicked", on_count)
    grid.attach(count, 0, 6, 1, 1)
    grid.attach(count_label, 1, 6, 1, 1)

    def report(*_):
        state = {"name": name.get_text(), "search": search.get_text(), "secretLength": len(secret.get_text()),
                 "secretMatches": secret.get_text() == "hunter2!", "spin": spin.get_value(),
                 "check": check.get_active(), "scale": scale.get_value(), "count": presses["count"],
                 "menu": presses["menu"], "wrap": wrap.get_active(), "nameFocused": name.has_focus()}
        print(json.dumps(state), flush=True)
        return True
    report_button = Gtk.Button(label="Report")
    report_button.connect("clicked", report)
    grid.attach(report_button, 1, 7, 1, 1)
    box.pack_start(grid, True, True, 0)
    if "--pages" in sys.argv:
        box.pack_start(build_pages(), False, False, 0)
    window.add(box)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, report)

    if "--modal" in sys.argv:
        def ask():
            dialog = Gtk.MessageDialog(transient_for=window, modal=True, message_type=Gtk.MessageType.QUESTION,
                                       buttons=Gtk.ButtonsType.OK_CANCEL, text="Discard the changes?")
            dialog.set_title("Confirm")
            dialog.connect("response", lambda d, r: d.destroy())
            dialog.show()
            return False
        GLib.timeout_add(200, ask)
    Gtk.main()


main()
