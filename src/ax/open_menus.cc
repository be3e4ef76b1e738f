/*
 * Looks for open menus in three places in turn: the application's own children, the selected
 * menu-bar item, and the ancestors of the focused element. openMenus stops at the first place that
 * yields something, so later ones cost no requests. Failed reads count as absent, so an app that
 * does not answer gives an empty list.
 */
#include "ax/open_menus.h"

#include "ax/readers.h"

namespace db {

namespace {

// The focused element and its ancestors examined for a surrounding menu.
constexpr int kFocusAncestry = 12;

std::vector<Element> contextMenus(Bridge& b, const Element& app) {
  std::vector<Element> out;
  for (const Element& c : children(b, app).list)
    if (str(b, c, "AXRole") == "AXMenu") out.push_back(c);
  return out;
}

std::optional<Element> selectedMenuBarMenu(Bridge& b, const Element& app) {
  auto bar = elementAttr(b, app, "AXMenuBar");
  if (!bar) return std::nullopt;
  for (const Element& item : children(b, *bar).list) {
    if (boolAttr(b, item, "AXSelected") != true) continue;
    // A selected item without a menu does not end the search.
    if (auto m = menuOf(b, item)) return m;
  }
  return std::nullopt;
}

std::optional<Element> menuAroundFocus(Bridge& b, const Element& app) {
  auto e = elementAttr(b, app, "AXFocusedUIElement");
  std::optional<Element> found;
  for (int seen = 1; e; ++seen) {
    auto role = str(b, *e, "AXRole");
    // The walk goes on after a match, so an outer menu replaces an inner one: from "Doc" in a
    // submenu the result is File's menu.
    if (role == "AXMenu") found = *e;
    if (role == "AXMenuBar" || role == "AXApplication" || role == "AXWindow") break;
    if (seen == kFocusAncestry) break;
    e = elementAttr(b, *e, "AXParent");
  }
  return found;
}

}  // namespace

// The order of the list matters, because pathStart in resolve.cc uses a path's second number as an
// index into it.
std::vector<Element> openMenus(Bridge& b, int32_t pid) {
  Element app = appElement(b, pid);
  auto context = contextMenus(b, app);
  if (!context.empty()) return context;
  if (auto m = selectedMenuBarMenu(b, app)) return {*m};
  if (auto m = menuAroundFocus(b, app)) return {*m};
  return {};
}

std::optional<Element> menuOf(Bridge& b, const std::optional<Element>& element) {
  if (!element) return std::nullopt;
  for (const Element& c : children(b, *element).list)
    if (str(b, c, "AXRole") == "AXMenu") return c;
  return std::nullopt;
}

}  // namespace db
