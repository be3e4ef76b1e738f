// "menuPath" and "openMenu": walking menus by title and opening a menu-bar menu.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/bridge.h"

namespace db {

// Pause after pressing an item open whose menu fills only when open, in seconds.
constexpr double kMenuFillPause = 0.35;

// The item a title picks, or absent with the candidates it could not choose
// between (empty when nothing matched).
struct Picked {
  std::optional<Element> item;
  std::vector<Element> candidates;
};

// Picks among the titled items: exact normalised title, else the one prefix
// match, else the one containing match.
Picked pickTitled(Bridge& b, const std::vector<Element>& items, const std::string& wanted);

// Walks the titles through the application's menu bar; presses the last one when asked.
json menuPath(Bridge& b, int32_t pid, const std::vector<std::string>& path, bool press);

// Opens the menu-bar menu at index.
json openMenu(Bridge& b, int32_t pid, int64_t index);

}  // namespace db
