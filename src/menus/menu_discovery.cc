#include "menus/menu_discovery.h"

#include <cstdio>

#include "ax/readers.h"
#include "core/text.h"

namespace db {

namespace {

// The focused element and its ancestors examined for a surrounding menu.
constexpr int kFocusAncestry = 12;

// Removes every occurrence of what from text.
std::string removeAll(std::string text, const std::string& what) {
  for (size_t p; (p = text.find(what)) != std::string::npos;) text.erase(p, what.size());
  return text;
}

// The key name of a menu glyph code, or "".
std::string glyphName(int64_t code) {
  switch (code) {
    case 2: return "tab";
    case 11: return "return";
    case 23: return "delete";
    case 27: return "esc";
    default: return "";
  }
}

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
    if (auto m = menuOf(b, item)) return m;
  }
  return std::nullopt;
}

std::optional<Element> menuAroundFocus(Bridge& b, const Element& app) {
  auto e = elementAttr(b, app, "AXFocusedUIElement");
  std::optional<Element> found;
  for (int seen = 1; e; ++seen) {
    auto role = str(b, *e, "AXRole");
    if (role == "AXMenu") found = *e;
    if (role == "AXMenuBar" || role == "AXApplication" || role == "AXWindow") break;
    if (seen == kFocusAncestry) break;
    e = elementAttr(b, *e, "AXParent");
  }
  return found;
}

}  // namespace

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

std::vector<Element> menuItems(Bridge& b, const Element& menu) {
  std::vector<Element> out;
  for (const Element& c : children(b, menu).list) {
    auto role = str(b, c, "AXRole");
    if (role == "AXMenuItem" || role == "AXMenuBarItem") out.push_back(c);
  }
  return out;
}

std::string normTitle(const std::string& text) {
  std::string t = lowerCase(text);
  t = removeAll(t, "\u2026");
  t = removeAll(t, "...");
  return trimBlanks(t);
}

// "f1" to "f12": the name of function key n.
std::string functionKeyName(int64_t n) {
  char name[8];
  std::snprintf(name, sizeof name, "f%d", static_cast<int>(n));
  return name;
}

std::string shortcut(Bridge& b, const Element& item) {
  std::string key = trimWhitespace(str(b, item, "AXMenuItemCmdChar").value_or(""));
  if (key.empty()) {
    auto glyph = intAttr(b, item, "AXMenuItemCmdGlyph");
    if (glyph && *glyph >= 111 && *glyph <= 122) return functionKeyName(*glyph - 110);
    if (glyph) key = glyphName(*glyph);
  }
  if (key.empty()) return "";
  int64_t m = intAttr(b, item, "AXMenuItemCmdModifiers").value_or(0);
  std::string out;
  if (!(m & 8)) out += "cmd+";
  if (m & 4) out += "ctrl+";
  if (m & 2) out += "alt+";
  if (m & 1) out += "shift+";
  return out + lowerCase(key);
}

json describeMenuItems(Bridge& b, const std::vector<Element>& items) {
  json out = json::array();
  for (const Element& item : items) {
    auto title = str(b, item, "AXTitle");
    if (!title || title->empty()) continue;
    json rec = {{"label", *title}};
    if (boolAttr(b, item, "AXEnabled") == false) rec["disabled"] = true;
    if (auto keys = shortcut(b, item); !keys.empty()) rec["keys"] = keys;
    if (menuOf(b, item)) rec["submenu"] = true;
    if (auto mark = str(b, item, "AXMenuItemMarkChar"); mark && !mark->empty()) rec["checked"] = true;
    out.push_back(std::move(rec));
  }
  return out;
}

}  // namespace db
