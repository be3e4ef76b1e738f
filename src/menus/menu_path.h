// "menuPath" and "openMenu": walking menus by title and opening a menu-bar menu.
#pragma once

#include <string>
#include <vector>

#include "core/bridge.h"

namespace db {

// Walks the titles through the application's menu bar; presses the last one when asked.
json menuPath(Bridge& b, int32_t pid, const std::vector<std::string>& path, bool press);

// Opens the menu-bar menu at index.
json openMenu(Bridge& b, int32_t pid, int64_t index);

}  // namespace db
