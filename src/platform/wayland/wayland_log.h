// libwayland's client log (protocol errors, a lost connection) goes to
// stderr by default; the bridge writes nothing there.
#pragma once

namespace db::wl {

// Drops every message of libwayland's client log, for the whole process.
void silenceWaylandLog();

}  // namespace db::wl
