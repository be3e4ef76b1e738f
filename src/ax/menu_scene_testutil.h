// A small application with a menu bar, for the tests of menu reads.
#pragma once

#include <nlohmann/json.hpp>

namespace db::testutil {

// App 7: window with a text field; menu bar Apple, File (Copy..., selectable),
// Edit; File's menu holds a separator, a disabled Copy cmd+c, Recent with a
// submenu and a checked Wrap.
inline nlohmann::json menuScene() {
  return nlohmann::json::parse(R"({"apps": [{"pid": 7,
    "windows": [{"id": "win", "role": "AXWindow", "children": [{"id": "field", "role": "AXTextField"}]}],
    "menuBar": {"id": "bar", "role": "AXMenuBar", "children": [
      {"id": "apple", "role": "AXMenuBarItem", "title": "Apple"},
      {"id": "file", "role": "AXMenuBarItem", "title": "File", "children": [
        {"id": "file-menu", "role": "AXMenu", "children": [
          {"id": "sep", "role": "AXMenuItem", "title": ""},
          {"id": "copy", "role": "AXMenuItem", "title": "Copy", "enabled": false,
           "attrs": {"AXMenuItemCmdChar": "C", "AXMenuItemCmdModifiers": 0}},
          {"id": "recent", "role": "AXMenuItem", "title": "Recent", "enabled": true, "children": [
            {"role": "AXStaticText"}, {"id": "recent-menu", "role": "AXMenu", "children": [
              {"id": "doc", "role": "AXMenuItem", "title": "Doc"}]}]},
          {"id": "wrap", "role": "AXMenuItem", "title": "Wrap", "attrs": {"AXMenuItemMarkChar": "\u2713"}},
          {"id": "nomark", "role": "AXMenuItem", "title": "Plain", "attrs": {"AXMenuItemMarkChar": ""}},
          {"id": "text", "role": "AXStaticText", "title": "Not an item"}]}]},
      {"id": "edit", "role": "AXMenuBarItem", "title": "Edit"}]},
    "focusedElement": "field"}]})");
}

}  // namespace db::testutil
