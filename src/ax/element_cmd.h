// "press", "setValue", "focusElement" and "readValue" on an element of a snapshot.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/bridge.h"

namespace db {

// An element of a snapshot as a request names it: the record's path, role,
// label and frame, in the app and window of the snapshot.
struct ElementRef {
  int32_t pid = 0;
  std::optional<uint32_t> windowId;
  std::vector<int64_t> path;
  std::optional<std::string> role, label;
  std::optional<Rect> near;
};

// "press": performs the action, else the first the element lists of AXPress, AXPick, AXShowMenu.
json pressElement(Bridge& b, const ElementRef& ref, const std::optional<std::string>& action);

// "setValue": writes the value and checks that the element reads it back.
json setElementValue(Bridge& b, const ElementRef& ref, const std::string& value);

// "focusElement": gives the element the keyboard focus and raises its window.
json focusOnElement(Bridge& b, const ElementRef& ref);

// "readValue": the element's value.
json readElementValue(Bridge& b, const ElementRef& ref);

}  // namespace db
