// Menu description: item lists, title normalisation, shortcut text and menu
// item records.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ax/open_menus.h"
#include "core/bridge.h"

namespace db {

// The children with role "AXMenuItem" or "AXMenuBarItem", in order.
std::vector<Element> menuItems(Bridge& b, const Element& menu);

// Lower-cased, ellipses removed, blanks and tabs trimmed.
std::string normTitle(const std::string& text);

// The item's shortcut as text such as "cmd+shift+s", or "".
std::string shortcut(Bridge& b, const Element& item);

// Menu item records of the titled items.
json describeMenuItems(Bridge& b, const std::vector<Element>& items);

}  // namespace db
