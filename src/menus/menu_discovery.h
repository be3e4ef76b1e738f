// Menu discovery and description: open menus, menus under items, item
// lists, title normalisation, shortcut text and menu item records.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/bridge.h"

namespace db {

// The application's open menus: context menus, else the selected menu-bar
// menu, else the menu around the focused element; possibly empty.
std::vector<Element> openMenus(Bridge& b, int32_t pid);

// The first child with role "AXMenu", or absent.
std::optional<Element> menuOf(Bridge& b, const std::optional<Element>& element);

// The children with role "AXMenuItem" or "AXMenuBarItem", in order.
std::vector<Element> menuItems(Bridge& b, const Element& menu);

// Lower-cased, ellipses removed, blanks and tabs trimmed.
std::string normTitle(const std::string& text);

// The item's shortcut as text such as "cmd+shift+s", or "".
std::string shortcut(Bridge& b, const Element& item);

// Menu item records of the titled items.
json describeMenuItems(Bridge& b, const std::vector<Element>& items);

}  // namespace db
