// Element records: what one element of a snapshot looks like to the parent
// process, and the attribute reads that describe it.
#pragma once

#include <optional>
#include <string>

#include "core/bridge.h"

namespace db {

// Values of this many user-perceived characters or fewer are shown whole.
constexpr size_t kRecordValueLimit = 300;

// A role or subrole name as shown to the parent process: the service name
// without its leading "AX" (its first two characters).
std::string shortRole(const std::string& role);

// True for "AXSecureTextField" as role or subrole.
bool isSecure(const std::string& role, const std::optional<std::string>& subrole);

// True for the roles that are always worth recording.
bool isActionable(const std::string& role);

// True for the container roles that may be anonymous wrappers.
bool isPassThrough(const std::string& role);

// A frame object with "x", "y" as given and non-negative "w", "h".
json frameJson(const Rect& r);

// What the snapshot reads of every visited element, in reading order.
struct ElementFacts {
  std::string role;  // "AXUnknown" when missing
  std::optional<std::string> subrole;
  std::string label;  // title, description, or the title element's value
  std::string value;  // shown value: cut, empty for secure fields
  bool secure = false;
  std::string placeholder;
  std::string help;
  std::optional<Rect> frame;
};

// Reads role, subrole, title, description, help, placeholder, the title
// element's value (only when title and description are empty), the value
// (never for secure fields) and the frame.
ElementFacts readFacts(Bridge& b, const Element& e);
// The same, with the frame already read.
ElementFacts readFacts(Bridge& b, const Element& e, const std::optional<Rect>& frame);

// The element record: facts plus "AXEnabled", "AXFocused" and "AXSelected",
// which are read here.
json elementRecord(Bridge& b, const Element& e, const ElementFacts& f, const json& path, int64_t depth, bool offscreen);

}  // namespace db
