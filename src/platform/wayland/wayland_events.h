// The event system of a Wayland desktop. A Wayland compositor delivers
// injected input to the surface under the pointer and to the focused one;
// there is no delivery to one process, so background requests are refused.
// Pointer events go through a virtual pointer of our own. Keys would need a
// virtual keyboard with its own keymap, which this backend does not drive
// yet: key events, and pointer events that carry modifiers, are refused
// before anything is posted.
#pragma once

#include <memory>

#include "platform/events.h"
#include "platform/wayland/sway_ipc.h"
#include "platform/wayland/virtual_pointer.h"

namespace db {

// The refusal of every background request on Wayland.
inline constexpr const char* kNoPerProcessDelivery =
    "Wayland has no per-process delivery: input goes to the surface under the pointer and the focused one only";

// The refusal of keys, and of all input when the compositor gave no pointer.
inline constexpr const char* kNoKeyboard = "Keys cannot be sent on this Wayland desktop yet: nothing was posted";
inline constexpr const char* kNoPointer =
    "The Wayland compositor offers no virtual pointer (zwlr_virtual_pointer_manager_v1): nothing was posted";

// Why the event cannot be posted on a Wayland desktop whose compositor
// gives a virtual pointer or not; nullopt when it can.
std::optional<std::string> waylandRefusal(const Event& e, bool pointerAvailable);

// The Linux input code of a mouse button (BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, then BTN_SIDE...).
uint32_t linuxButton(int mouseButton);

class WaylandEvents : public EventSystem {
 public:
  // ipc: the request thread's connection to sway (for the outputs' layout).
  explicit WaylandEvents(sway::Ipc& ipc);
  Point pointerLocation() override { return location_; }
  void post(const Event& e) override;
  void postToPid(int32_t, const Event&) override {}
  std::optional<std::string> perProcessDeliveryMissing() override { return kNoPerProcessDelivery; }
  std::optional<std::string> cannotPost(const Event& e) override;
  std::optional<std::string> keysToPidDropped(int32_t) override { return kNoPerProcessDelivery; }

 private:
  Rect layout();
  sway::Ipc& ipc_;
  std::unique_ptr<wl::VirtualPointer> pointer_;
  Point location_;
};

}  // namespace db
