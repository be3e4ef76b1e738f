// The event system of a Wayland desktop. A Wayland compositor delivers
// injected input to the surface under the pointer and to the focused one;
// there is no delivery to one process, so background requests are refused.
// Pointer events go through a virtual pointer of our own, keys through a
// virtual keyboard of our own that carries its own keymap; events a missing
// device would carry are refused before anything is posted.
#pragma once

#include <map>
#include <memory>

#include "platform/events.h"
#include "platform/linux/key_table.h"
#include "platform/wayland/sway_ipc.h"
#include "platform/wayland/virtual_keyboard.h"
#include "platform/wayland/virtual_pointer.h"

namespace db {

// The refusal of every background request on Wayland.
inline constexpr const char* kNoPerProcessDelivery =
    "Wayland has no per-process delivery: input goes to the surface under the pointer and the focused one only";

// The refusal of keys when the compositor gave no keyboard, and of pointer
// events when it gave no pointer.
inline constexpr const char* kNoKeyboard =
    "The Wayland compositor offers no virtual keyboard (zwp_virtual_keyboard_manager_v1): nothing was posted";
inline constexpr const char* kNoPointer =
    "The Wayland compositor offers no virtual pointer (zwlr_virtual_pointer_manager_v1): nothing was posted";

// Why the event cannot be posted on a Wayland desktop whose compositor
// gives a virtual pointer and keyboard or not; nullopt when it can.
std::optional<std::string> waylandRefusal(const Event& e, bool pointerAvailable, bool keyboardAvailable);

// The Linux input code of a mouse button (BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, then BTN_SIDE...).
uint32_t linuxButton(int mouseButton);

class WaylandEvents : public EventSystem {
 public:
  // ipc: the request thread's connection to sway (for the outputs' layout).
  explicit WaylandEvents(sway::Ipc& ipc);
  // Releases every key still held and the modifiers.
  ~WaylandEvents() override;
  Point pointerLocation() override { return location_; }
  void post(const Event& e) override;
  void postToPid(int32_t, const Event&) override {}
  std::optional<std::string> perProcessDeliveryMissing() override { return kNoPerProcessDelivery; }
  std::optional<std::string> cannotPost(const Event& e) override;
  std::optional<std::string> keysToPidDropped(int32_t) override { return kNoPerProcessDelivery; }
  // Gives every character of the text a key, in one keymap change.
  void prepareText(std::u16string_view text) override;

 private:
  // A key held down by a key-down event, released by its key-up.
  struct HeldKey {
    uint32_t keycode = 0;
    keys::Mods mods;  // the modifiers it holds down
  };
  Rect layout();
  void postKey(const Event& e);
  // Presses and releases one keysym's key with the modifiers mods (Shift
  // from the key's level when the text decides it).
  void typeKeysym(uint32_t keysym, keys::Mods mods, bool textLevel);
  void releaseHeld(int keyCode);
  // The modifiers held by "flags changed" events and by held modifier keys.
  keys::Mods heldMods() const;
  sway::Ipc& ipc_;
  std::unique_ptr<wl::VirtualPointer> pointer_;
  std::unique_ptr<wl::VirtualKeyboard> keyboard_;
  Point location_;
  keys::Mods flagMods_;              // set by "flags changed" events
  std::map<int, HeldKey> heldKeys_;  // virtual key code -> held key
};

}  // namespace db
