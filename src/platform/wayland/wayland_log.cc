/*
 * Replaces libwayland's client log handler with one that discards every message unread.
 */
#include "platform/wayland/wayland_log.h"

#include <cstdarg>

#include <wayland-client.h>

namespace db::wl {

namespace {

void dropMessage(const char*, va_list) {}

}  // namespace

void silenceWaylandLog() { wl_log_set_handler_client(dropMessage); }

}  // namespace db::wl
