#include "platform/wayland/typing_keymap.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <xkbcommon/xkbcommon.h>

namespace db::wl {

namespace {

// The highest keycode given to a spare key: X clients of the compositor
// (XWayland) see no keycode above it.
constexpr uint32_t kLastSpareKeycode = 255;

uint32_t maskOfModifier(xkb_keymap* km, const char* name) {
  xkb_mod_index_t i = xkb_keymap_mod_get_index(km, name);
  return i == XKB_MOD_INVALID ? 0 : 1u << i;
}

// True when the level of the key is reached with no modifier (shift false)
// or with Shift alone (shift true).
bool levelReached(xkb_keymap* km, xkb_keycode_t kc, xkb_level_index_t level, uint32_t shiftMask, bool& shift) {
  xkb_mod_mask_t masks[8];
  size_t n = xkb_keymap_key_get_mods_for_level(km, kc, 0, level, masks, 8);
  for (size_t i = 0; i < n; ++i)
    if (masks[i] == 0) {
      shift = false;
      return true;
    }
  for (size_t i = 0; i < n; ++i)
    if (masks[i] == shiftMask) {
      shift = true;
      return true;
    }
  return false;
}

}  // namespace

TypingKeymap::TypingKeymap() {
  context_ = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  if (!context_) return;
  xkb_context_set_log_verbosity(context_, 0);
  xkb_context_set_log_level(context_, XKB_LOG_LEVEL_CRITICAL);
  const xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
  base_ = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!base_) return;
  std::unique_ptr<char, decltype(&std::free)> text(xkb_keymap_get_as_string(base_, XKB_KEYMAP_FORMAT_TEXT_V1),
                                                   std::free);
  if (text) baseText_ = text.get();
  if (baseText_.find("xkb_symbols") == std::string::npos) {
    xkb_keymap_unref(base_);
    base_ = nullptr;
    return;
  }
  shiftMask_ = maskOfModifier(base_, XKB_MOD_NAME_SHIFT);
  controlMask_ = maskOfModifier(base_, XKB_MOD_NAME_CTRL);
  altMask_ = maskOfModifier(base_, XKB_MOD_NAME_ALT);
  indexLayout();
}

TypingKeymap::~TypingKeymap() {
  if (base_) xkb_keymap_unref(base_);
  if (context_) xkb_context_unref(context_);
}

void TypingKeymap::indexLayout() {
  xkb_keycode_t last = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(base_), kLastSpareKeycode);
  for (xkb_keycode_t kc = xkb_keymap_min_keycode(base_); kc <= xkb_keymap_max_keycode(base_); ++kc) {
    if (!xkb_keymap_key_get_name(base_, kc)) continue;
    if (xkb_keymap_num_layouts_for_key(base_, kc) == 0) {
      if (kc <= last) spare_.push_back(kc);
      continue;
    }
    for (xkb_level_index_t level = 0; level < xkb_keymap_num_levels_for_key(base_, kc, 0); ++level) {
      const xkb_keysym_t* syms = nullptr;
      if (xkb_keymap_key_get_syms_by_level(base_, kc, 0, level, &syms) != 1) continue;
      if (keys::isNumLockKeysym(syms[0])) continue;
      bool shift = false;
      if (!levelReached(base_, kc, level, shiftMask_, shift)) continue;
      // The first key found keeps a keysym, except that a key without Shift beats one with it.
      auto it = layout_.find(syms[0]);
      if (it == layout_.end() || (it->second.shift && !shift)) layout_[syms[0]] = {kc, shift};
    }
  }
}

bool TypingKeymap::bind(const std::vector<uint32_t>& keysyms, const std::set<uint32_t>& keep) {
  if (!valid()) return false;
  bool changed = false;
  std::set<uint32_t> wanted;  // spare keycodes this call uses
  for (uint32_t sym : keysyms) {
    if (layout_.count(sym)) continue;
    ++clock_;
    auto have = std::find_if(bound_.begin(), bound_.end(), [&](const auto& b) { return b.second == sym; });
    if (have != bound_.end()) {
      boundAt_[have->first] = clock_;
      wanted.insert(have->first);
      continue;
    }
    // A free spare key, else the one bound longest ago that is neither held nor wanted now.
    std::optional<uint32_t> pick;
    for (uint32_t kc : spare_) {
      if (keep.count(kc) || wanted.count(kc)) continue;
      if (!bound_.count(kc)) {
        pick = kc;
        break;
      }
      if (!pick || boundAt_[kc] < boundAt_[*pick]) pick = kc;
    }
    if (!pick) continue;  // every spare key is in use: this keysym waits for a later call
    bound_[*pick] = sym;
    boundAt_[*pick] = clock_;
    wanted.insert(*pick);
    changed = true;
  }
  return changed;
}

std::optional<KeyStroke> TypingKeymap::strokeOf(uint32_t keysym) const {
  if (auto it = layout_.find(keysym); it != layout_.end()) return it->second;
  for (const auto& [kc, sym] : bound_)
    if (sym == keysym) return KeyStroke{kc, false};
  return std::nullopt;
}

std::string TypingKeymap::text() const {
  if (!valid()) return {};
  // The symbols section is the last one; its closing line starts a line.
  size_t symbols = baseText_.find("xkb_symbols");
  size_t end = baseText_.find("\n};", symbols);
  if (end == std::string::npos) return baseText_;
  std::string keys;
  for (const auto& [kc, sym] : bound_) {
    char name[64];
    if (xkb_keysym_get_name(sym, name, sizeof name) <= 0) continue;
    keys += "\n\tkey <" + std::string(xkb_keymap_key_get_name(base_, kc)) + "> { [ " + name + " ] };";
  }
  return baseText_.substr(0, end) + keys + baseText_.substr(end);
}

uint32_t TypingKeymap::maskOf(const keys::Mods& m) const {
  return (m.shift ? shiftMask_ : 0) | (m.control ? controlMask_ : 0) | (m.alt ? altMask_ : 0);
}

}  // namespace db::wl
