/*
 * Types through a virtual keyboard whose keymap travels to the compositor as a sealed memory file.
 * Construction binds the globals, creates the device and sends the first keymap; until that has
 * succeeded, the other calls do nothing. The held keys and modifiers are remembered here, so that
 * repeats are dropped, a new keymap spares the keys still down, and destruction can release what
 * is left.
 */
#include "platform/wayland/virtual_keyboard.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "platform/common/monotonic.h"
#include "platform/wayland/wayland_connection.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace db::wl {

namespace {

// A sealed memory file holding the text with its terminating zero; -1 when none can be made.
int keymapFile(const std::string& text) {
  int fd = memfd_create("deskbridge-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  size_t size = text.size() + 1;
  if (write(fd, text.c_str(), size) != ssize_t(size)) {
    close(fd);
    return -1;
  }
  // Sealed only after the write, which F_SEAL_WRITE would refuse; from here on neither size nor
  // content can change under the compositor's mapping.
  fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  return fd;
}

}  // namespace

struct VirtualKeyboard::State {
  wl_seat* seat = nullptr;
  zwp_virtual_keyboard_manager_v1* manager = nullptr;
  zwp_virtual_keyboard_v1* keyboard = nullptr;
  bool keymapSent = false;
  Connection connection;  // declared last: it goes after the objects bound on it

  // The callback fills manager and seat while connection is being constructed. They are declared
  // before it, so their null initializers have already run and cannot wipe what it stores.
  State()
      : connection([this](wl_registry* reg, uint32_t name, std::string_view iface, uint32_t version) {
          if (iface == zwp_virtual_keyboard_manager_v1_interface.name)
            manager = bindGlobal<zwp_virtual_keyboard_manager_v1>(reg, name, zwp_virtual_keyboard_manager_v1_interface,
                                                                  version, 1);
          else if (iface == wl_seat_interface.name && !seat)
            seat = bindGlobal<wl_seat>(reg, name, wl_seat_interface, version, 1);
        }) {
    if (manager && seat) keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
  }

  ~State() {
    if (keyboard) zwp_virtual_keyboard_v1_destroy(keyboard);
    if (manager) zwp_virtual_keyboard_manager_v1_destroy(manager);
    if (seat) wl_seat_destroy(seat);
  }

  // A display error is permanent in libwayland, so after one the keyboard stays unavailable.
  bool working() const { return keyboard && keymapSent && wl_display_get_error(connection.display()) == 0; }
};

VirtualKeyboard::VirtualKeyboard() : s_(std::make_unique<State>()) {
  if (!s_->keyboard || !keymap_.valid()) return;
  sendKeymap();
}

VirtualKeyboard::~VirtualKeyboard() {
  if (!available()) return;
  // Iterates over a copy because key() erases from down_.
  for (uint32_t kc : std::set<uint32_t>(down_)) key(kc, false);
  setModifiers({});
}

bool VirtualKeyboard::available() const { return s_->working(); }

void VirtualKeyboard::sendKeymap() {
  std::string text = keymap_.text();
  int fd = keymapFile(text);
  if (fd < 0) return;
  zwp_virtual_keyboard_v1_keymap(s_->keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(text.size() + 1));
  // libwayland duplicated the descriptor when it queued the request, so ours can be closed before
  // the roundtrip.
  close(fd);
  s_->keymapSent = s_->connection.roundtrip();
}

void VirtualKeyboard::prepare(const std::vector<uint32_t>& keysyms) {
  if (available() && keymap_.bind(keysyms, down_)) {
    sendKeymap();
    // The modifier state goes with the keymap: set it again in its terms.
    zwp_virtual_keyboard_v1_modifiers(s_->keyboard, keymap_.maskOf(mods_), 0, 0, 0);
  }
}

std::optional<KeyStroke> VirtualKeyboard::strokeOf(uint32_t keysym) {
  if (!available()) return std::nullopt;
  // A keysym that has a key costs no roundtrip. A stroke on a spare key holds until a later
  // binding reuses that key, which cannot happen while it is down.
  if (auto s = keymap_.strokeOf(keysym)) return s;
  prepare({keysym});
  return keymap_.strokeOf(keysym);
}

void VirtualKeyboard::key(uint32_t keycode, bool down) {
  // The protocol takes evdev codes, 8 below xkb's: 38 is sent as 30. Codes under 8 would wrap
  // around, and a press or release that changes nothing is dropped.
  if (!available() || keycode < 8 || down == (down_.count(keycode) > 0)) return;
  zwp_virtual_keyboard_v1_key(s_->keyboard, monotonicMs(), keycode - 8,
                              down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  if (down)
    down_.insert(keycode);
  else
    down_.erase(keycode);
  s_->connection.roundtrip();
}

void VirtualKeyboard::setModifiers(const keys::Mods& m) {
  if (!available() || m == mods_) return;
  // Kept so that prepare() can send the same modifiers again after a keymap change.
  mods_ = m;
  zwp_virtual_keyboard_v1_modifiers(s_->keyboard, keymap_.maskOf(m), 0, 0, 0);
  s_->connection.roundtrip();
}

}  // namespace db::wl
