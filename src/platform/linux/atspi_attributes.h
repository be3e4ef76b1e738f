// The attributes of AT-SPI objects in the bridge's vocabulary, grouped by
// the AT-SPI interface (or the window manager) that answers them: which
// group an attribute belongs to, the values that an object's fetched data
// decide alone, and where a written value goes. Pure functions, no bus
// access; the reads and writes on the bus are in atspi_node.cc.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/accessibility.h"
#include "platform/linux/atspi_roles.h"

namespace db::atspi {

// An attribute read that succeeded with a value, or failed with a code.
AXResult ok(Value v);
AXResult fail(int code);

// Where an attribute of an object is read from.
enum class AttributeSource {
  Accessible,  // role, names, states and attributes (Accessible)
  ValueText,   // the value: the Value interface, the Text interface or a state
  Component,   // the place on screen (Component), or the window manager's frame
  ActionMenu,  // a menu item's shortcut, from its actions' key bindings (Action)
  Window,      // a top level's states, and what the window manager knows of it
  Relatives,   // other objects: children, parent, window, label
  Unsupported,
};
// Where the attribute of an object is read from; a window's title, place,
// modality and full-screen state come from the window manager.
AttributeSource attributeSource(const std::string& name, bool window);

// What one fetch told about an object, as its attributes read it.
struct NodeData {
  const Facts& facts;
  const std::string& name;
  const std::string& description;
  const std::optional<std::map<std::string, std::string>>& attributes;
  const std::optional<std::string>& text;
  const std::optional<double>& number;
  bool window = false;  // a top level of its application with a window role
};

// The name the object shows: none where the toolkit made one up.
std::string shownName(const std::string& name);
// The value of an attribute that the fetched data decide alone (Accessible
// and ValueText attributes, and the states of windows); nullopt where the
// answer needs more: the window manager, the place on screen, the actions
// or other objects.
std::optional<AXResult> attributeFromData(const NodeData& n, const std::string& name);
// The value of a menu-item shortcut attribute ("AXMenuItemCmdChar",
// "AXMenuItemCmdGlyph", "AXMenuItemCmdModifiers") for a shortcut.
AXResult shortcutAttribute(const std::string& name, const std::optional<Shortcut>& sc);
// "AXMenuItemMarkChar": the check mark of a checked item, "" for one that
// can be checked, no value for others.
AXResult markCharAttribute(const Facts& f);

// Where a written attribute goes.
enum class WriteTarget {
  WindowFrame,  // AXPosition, AXSize of a window: the window manager
  WindowRaise,  // AXMain, AXFocused of a window: the window manager raises it when true
  NodeValue,    // AXValue: the Value or the EditableText interface
  GrabFocus,    // AXFocused true on another object (Component)
  Unsupported,
};
WriteTarget writeTarget(const std::string& name, const Value& v, bool window);

// A value written to an object: the number for its Value interface, the
// text for its EditableText, or why it cannot be written.
struct ValueWrite {
  std::optional<double> number;     // Value.CurrentValue
  std::optional<std::string> text;  // EditableText.SetTextContents
  int code = kAXSuccess;            // otherwise: why neither
};
// A number goes to the Value interface where there is one (a spin button
// also has editable text, but only its value counts), text to the text; a
// string that reads as a number is one.
ValueWrite valueWrite(const Facts& f, const Value& v);

}  // namespace db::atspi
