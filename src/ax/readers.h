// Element attribute access: small readers over the accessibility service that
// answer absent instead of failing. Only `perform` throws.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/bridge.h"
#include "platform/value_text.h"

namespace db {

// Messaging time-out of every application element, in seconds.
constexpr float kAppMessagingTimeout = 1.5f;

// The raw value of an attribute, or absent (nullopt) on any error.
std::optional<Value> attr(Bridge& b, const Element& e, const std::string& name);

// A string attribute: strings as they are, numbers as decimal text, booleans
// as "1"/"0"; anything else absent.
std::optional<std::string> str(Bridge& b, const Element& e, const std::string& name);

// The element's rectangle from "AXPosition" and "AXSize", or absent.
std::optional<Rect> frame(Bridge& b, const Element& e);

// The element's rectangle, and whether the app did not answer in time.
struct Place {
  std::optional<Rect> frame;
  bool timedOut = false;
};
Place placeOf(Bridge& b, const Element& e);

// The element's children, and whether the application did not answer in time.
struct Children {
  std::vector<Element> list;
  bool timedOut = false;
};
Children children(Bridge& b, const Element& e);

// The window server's number of a window element, or absent (also for 0).
std::optional<uint32_t> windowID(Bridge& b, const Element& e);

// The application element of pid, with the 1.5-second messaging time-out.
Element appElement(Bridge& b, int32_t pid);

// Asks the application once per process to expose web content; true when
// this call asked.
bool enableWebAccessibility(Bridge& b, int32_t pid);

// Performs an action; throws "The app refused <action> (<code>)." on refusal.
void perform(Bridge& b, const Element& e, const std::string& action);

// An attribute that is an element, or absent.
std::optional<Element> elementAttr(Bridge& b, const Element& e, const std::string& name);

// An attribute that is an array of elements (empty otherwise).
std::vector<Element> elementsAttr(Bridge& b, const Element& e, const std::string& name);

// An attribute that is a boolean, or absent.
std::optional<bool> boolAttr(Bridge& b, const Element& e, const std::string& name);

// An attribute that is a whole number, or absent.
std::optional<int64_t> intAttr(Bridge& b, const Element& e, const std::string& name);

}  // namespace db
