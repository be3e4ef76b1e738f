/*
 * Reads menu elements through the bridge and turns them into text and JSON records.
 * describeMenuItems builds one record per titled item and takes its "keys" from shortcut, which
 * prefers the command character and falls back to the glyph code. normTitle works on text alone
 * and makes titles comparable.
 */
#include "menus/menu_discovery.h"

#include <cstdio>

#include "ax/open_menus.h"
#include "ax/readers.h"
#include "core/text.h"

namespace db {

namespace {

// Removes every occurrence of what from text.
std::string removeAll(std::string text, const std::string& what) {
  // The search restarts from the front after each removal, so a match formed by the joined ends
  // goes too. An empty what would loop forever.
  for (size_t p; (p = text.find(what)) != std::string::npos;) text.erase(p, what.size());
  return text;
}

// The key name of a menu glyph code, or "".
std::string glyphName(int64_t code) {
  switch (code) {
    case 2:
      return "tab";
    case 11:
      return "return";
    case 23:
      return "delete";
    case 27:
      return "esc";
    default:
      return "";
  }
}

}  // namespace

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
  // Trimmed last, so the blank before an ellipsis goes as well: "Save As ..." becomes "save as".
  return trimBlanks(t);
}

// "f1" to "f12": the name of function key n.
std::string functionKeyName(int64_t n) {
  char name[8];
  std::snprintf(name, sizeof name, "f%d", static_cast<int>(n));
  return name;
}

std::string shortcut(Bridge& b, const Element& item) {
  // A character that is only whitespace counts as none, which lets the glyph decide.
  std::string key = trimWhitespace(str(b, item, "AXMenuItemCmdChar").value_or(""));
  if (key.empty()) {
    auto glyph = intAttr(b, item, "AXMenuItemCmdGlyph");
    // Glyph 115 gives "f5"; modifiers are not added to function keys.
    if (glyph && *glyph >= 111 && *glyph <= 122) return functionKeyName(*glyph - 110);
    if (glyph) key = glyphName(*glyph);
  }
  if (key.empty()) return "";
  int64_t m = intAttr(b, item, "AXMenuItemCmdModifiers").value_or(0);
  std::string out;
  // Bit 8 is inverted: set, it leaves cmd out. 12 is 8 + 4, so "S" gives "ctrl+s"; missing
  // modifiers count as 0 and give "cmd+s".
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
    // Untitled items are skipped, so a record's position need not match the item's position.
    if (!title || title->empty()) continue;
    json rec = {{"label", *title}};
    // Only an explicit false counts; an item without the attribute is not marked disabled.
    if (boolAttr(b, item, "AXEnabled") == false) rec["disabled"] = true;
    if (auto keys = shortcut(b, item); !keys.empty()) rec["keys"] = keys;
    if (menuOf(b, item)) rec["submenu"] = true;
    if (auto mark = str(b, item, "AXMenuItemMarkChar"); mark && !mark->empty()) rec["checked"] = true;
    out.push_back(std::move(rec));
  }
  return out;
}

}  // namespace db
