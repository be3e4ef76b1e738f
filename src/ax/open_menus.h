// The menus an application has open, and the menu under a menu item: what a
// snapshot lists first and what a menu walk opens.
#pragma once

#include <optional>
#include <vector>

#include "core/bridge.h"

namespace db {

// The application's open menus: context menus, else the selected menu-bar
// menu, else the menu around the focused element; possibly empty.
std::vector<Element> openMenus(Bridge& b, int32_t pid);

// The first child with role "AXMenu", or absent.
std::optional<Element> menuOf(Bridge& b, const std::optional<Element>& element);

}  // namespace db
