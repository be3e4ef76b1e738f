// Small readers of X window properties and an atom cache, shared by the Linux
// backend's services. Every reader answers empty instead of failing.
#pragma once

#include "platform/x11/x11_types.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace db::x11 {

// The atom of a name, interned once per connection and name.
Atom atom(Display* dpy, const char* name);

// A CARDINAL (32-bit) list property; empty when absent.
std::vector<long> cardinals(Display* dpy, Window w, const char* prop);

// The first value of a CARDINAL property.
std::optional<long> cardinal(Display* dpy, Window w, const char* prop);

// A WINDOW list property (such as _NET_CLIENT_LIST); empty when absent.
std::vector<Window> windows(Display* dpy, Window w, const char* prop);

// An ATOM list property (such as _NET_WM_STATE); empty when absent.
std::vector<Atom> atoms(Display* dpy, Window w, const char* prop);

// True when the ATOM list property holds the named atom.
bool hasAtom(Display* dpy, Window w, const char* prop, const char* value);

// Latin-1 text (the STRING type) as UTF-8.
std::string latin1ToUtf8(const std::string& latin1);

// A text property: UTF8_STRING or STRING (Latin-1, converted to UTF-8).
std::optional<std::string> text(Display* dpy, Window w, const char* prop);

// Runs fn with X errors ignored (windows may vanish at any time), syncing
// before and after so that errors are attributed to the block. Returns true
// when an error happened.
bool ignoringErrors(Display* dpy, const std::function<void()>& fn);

// Installs, once per process, X error handlers that write nothing: protocol
// errors are counted, and a lost server connection is recorded (displayLost)
// instead of ending the process.
void installQuietErrorHandlers();

// Opens a display connection (name null: $DISPLAY) whose loss leaves the
// process running: later calls on it fail at once instead of exiting. Every
// connection of the bridge is opened through this. Null when it cannot open.
Display* openDisplay(const char* name);

// True once any connection of the process lost its X server.
bool displayLost();

}  // namespace db::x11
