// One client connection to the Wayland display of $WAYLAND_DISPLAY, with the
// globals its user wants bound: the connect, registry and round trip that
// every Wayland device of the bridge (screencopy, pointer, keyboard) starts
// with.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include <wayland-client.h>

namespace db::wl {

class Connection {
 public:
  // Called for each global the compositor announces: its registry name,
  // interface name and version.
  using OnGlobal = std::function<void(wl_registry*, uint32_t name, std::string_view iface, uint32_t version)>;
  // Connects (libwayland's log silenced) and hands every global of the first
  // round trip to onGlobal; display() is null when no display answered.
  explicit Connection(const OnGlobal& onGlobal);
  // Disconnects; the user destroys what it bound first.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  wl_display* display() const { return display_; }
  // Waits until the compositor has handled every request sent so far; false
  // when the connection is broken.
  bool roundtrip();

 private:
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  OnGlobal onGlobal_;
};

// Binds the global name as iface at the announced version, at most max.
template <class T>
T* bindGlobal(wl_registry* registry, uint32_t name, const wl_interface& iface, uint32_t version, uint32_t max) {
  return static_cast<T*>(wl_registry_bind(registry, name, &iface, version < max ? version : max));
}

}  // namespace db::wl
