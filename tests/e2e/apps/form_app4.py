#!/usr/bin/python3
"""A GTK4 form for the accessibility end-to-end tests: a menu bar made from a
menu model (GTK4 menus are pop-overs), a labelled entry, a password entry, a
spin button, a check button, a switch, a slider, a drop-down, a button that
counts its presses, and a notebook of two pages whose buttons count theirs."""
import gi

gi.require_version("Gtk", "4.0")
from gi.repository import Gio, GLib, Gtk  # noqa: E402


def counting_button(label):
    """A button and a label beside it that says how often it was pressed."""
    button = Gtk.Button(label=label)
    counter = Gtk.Label(label="%s 0" % label)

    def on_click(_):
        counter.set_text("%s %d" % (label, int(counter.get_text().split()[-1]) + 1))
    button.connect("clicked", on_click)
    return button, counter


def build_menus(app):
    menu = Gio.Menu()
    file_menu = Gio.Menu()
    file_menu.append("New", "app.new")
    file_menu.append("Quit", "app.quit")
    menu.append_submenu("File", file_menu)
    view_menu = Gio.Menu()
    view_menu.append("Wrap Lines", "app.wrap")
    menu.append_submenu("View", view_menu)
    new = Gio.SimpleAction.new("new", None)
    app.add_action(new)
    app.add_action(Gio.SimpleAction.new("quit", None))
    app.add_action(Gio.SimpleAction.new_stateful("wrap", None, GLib.Variant.new_boolean(True)))
    app.set_accels_for_action("app.new", ["<Primary>n"])
    return Gtk.PopoverMenuBar.new_from_model(menu)


def on_activate(app):
    window = Gtk.ApplicationWindow(application=app, title="Form App 4")
    window.set_default_size(520, 460)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
    box.append(build_menus(app))
    grid = Gtk.Grid(column_spacing=8, row_spacing=6, margin_start=10, margin_end=10)
    name_label = Gtk.Label.new_with_mnemonic("_Name:")
    name = Gtk.Entry()
    name.set_text("Ada")
    name_label.set_mnemonic_widget(name)
    grid.attach(name_label, 0, 0, 1, 1)
    grid.attach(name, 1, 0, 1, 1)
    secret = Gtk.PasswordEntry()
    grid.attach(Gtk.Label(label="Password:"), 0, 1, 1, 1)
    grid.attach(secret, 1, 1, 1, 1)
    spin = Gtk.SpinButton.new_with_range(0, 100, 1)
    spin.set_value(5)
    grid.attach(Gtk.Label(label="Copies"), 0, 2, 1, 1)
    grid.attach(spin, 1, 2, 1, 1)
    check = Gtk.CheckButton.new_with_label("Remember me")
    grid.attach(check, 1, 3, 1, 1)
    switch = Gtk.Switch()
    grid.attach(Gtk.Label(label="Online"), 0, 4, 1, 1)
    grid.attach(switch, 1, 4, 1, 1)
    scale = Gtk.Scale.new_with_range(Gtk.Orientation.HORIZONTAL, 0, 10, 1)
    scale.set_value(3)
    grid.attach(scale, 1, 5, 1, 1)
    drop = Gtk.DropDown.new_from_strings(["Small", "Large"])
    grid.attach(drop, 1, 6, 1, 1)
    count, count_label = counting_button("Count")
    count.set_tooltip_text("Adds one")
    grid.attach(count, 0, 7, 1, 1)
    grid.attach(count_label, 1, 7, 1, 1)
    box.append(grid)

    notebook = Gtk.Notebook()
    for title, label in (("General", "Apply"), ("Advanced", "Reset")):
        page = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL, spacing=6)
        button, counter = counting_button(label)
        page.append(button)
        page.append(counter)
        notebook.append_page(page, Gtk.Label(label=title))
    box.append(notebook)
    window.set_child(box)
    window.present()


app = Gtk.Application(application_id="org.deskbridge.FormApp4", flags=Gio.ApplicationFlags.NON_UNIQUE)
app.connect("activate", on_activate)
app.run(None)
