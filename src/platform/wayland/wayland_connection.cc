/*
 * Opens the display connection and runs the user's callback for the globals within the
 * constructor's round trip, so what it binds is there once construction ends.
 */
#include "platform/wayland/wayland_connection.h"

#include "platform/wayland/wayland_log.h"

namespace db::wl {

namespace {

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* iface, uint32_t version) {
  (*static_cast<Connection::OnGlobal*>(data))(registry, name, iface, version);
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

}  // namespace

Connection::Connection(const OnGlobal& onGlobal) : onGlobal_(onGlobal) {
  silenceWaylandLog();
  display_ = wl_display_connect(nullptr);
  if (!display_) return;
  registry_ = wl_display_get_registry(display_);
  // The listener keeps this pointer for later dispatches, so it must be the member: the
  // constructor's parameter may be gone by then.
  wl_registry_add_listener(registry_, &kRegistryListener, &onGlobal_);
  wl_display_roundtrip(display_);
}

Connection::~Connection() {
  if (!display_) return;
  wl_registry_destroy(registry_);
  // Lets the user's last destroy requests reach the compositor before the connection closes.
  wl_display_roundtrip(display_);
  wl_display_disconnect(display_);
}

bool Connection::roundtrip() { return display_ && wl_display_roundtrip(display_) >= 0; }

}  // namespace db::wl
