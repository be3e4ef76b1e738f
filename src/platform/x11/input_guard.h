// Nothing the bridge holds on the X server outlives it, whatever ends it.
//
// At start the bridge forks the input guard: a small child process that
// waits on a pipe whose only writer is the bridge. When the bridge ends in
// any way (end of input, a signal, SIGKILL, a crash) the kernel closes that
// pipe, and the guard releases, on an X connection of its own, every key and
// button the shared held record (held_record.h) still shows down and undoes
// the keymap bindings it shows, then exits. The catchable ending signals
// (SIGTERM, SIGINT, SIGHUP) are handled in the bridge itself first, so that
// everything is released before the process ends.
#pragma once

#include <sys/types.h>

#include "platform/linux/held_record.h"

namespace db {

// Shares the held record and forks the guard. Call first in main, before any
// thread starts. Without a fork the bridge runs unguarded.
void startInputGuard();

// Handles SIGTERM, SIGINT and SIGHUP (those not ignored from the start) on a
// thread of their own: release what is held, then end by the signal as its
// default would. Call before any
// other thread starts (the signals are blocked for every later thread).
void handleEndingSignals();

// Releases on a new connection to $DISPLAY what the record shows: XTest keys
// and buttons up, the bindings that still hold undone and owner's keycode
// claims dropped; the record is cleared.
void releaseHeld(HeldRecord& record, pid_t owner);

}  // namespace db
