// The accessibility service: how the bridge reads and changes other
// applications' user interfaces. Backends: the simulated desktop and AT-SPI2.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/geometry.h"

namespace db {

// Result codes of the accessibility service.
constexpr int kAXSuccess = 0;
constexpr int kAXErrorFailure = -25200;
constexpr int kAXErrorIllegalArgument = -25201;
constexpr int kAXErrorInvalidUIElement = -25202;
constexpr int kAXErrorCannotComplete = -25204;  // the application did not answer in time
constexpr int kAXErrorAttributeUnsupported = -25205;
constexpr int kAXErrorActionUnsupported = -25206;
constexpr int kAXErrorNoValue = -25212;
constexpr int kAXErrorAPIDisabled = -25211;

// A handle to one accessibility element. Handles compare by identity: two
// handles of the same element of the same application are equal.
struct Element {
  std::shared_ptr<void> ref;  // backend data, released with the last handle
  std::string key;            // backend identity of the element; empty: no element
  explicit operator bool() const { return !key.empty(); }
  bool operator==(const Element& o) const { return key == o.key; }
};

// Something the service returned that is none of the other kinds (a URL, an
// attributed string, a mixed array...).
struct OtherValue {
  std::string what;
  bool operator==(const OtherValue&) const = default;
};

// An attribute value as loosely typed as the service gives it: nothing, an
// element, a list of elements, a string, a number, a boolean, a point value,
// a size value, or something else.
using Value =
    std::variant<std::monostate, Element, std::vector<Element>, std::string, double, bool, Point, Size, OtherValue>;

// The answer of an attribute read: a result code and, on success, a value.
struct AXResult {
  int code = kAXErrorFailure;
  Value value;
};

// The operations the logic calls on the accessibility service.
class Accessibility {
 public:
  virtual ~Accessibility() = default;
  // True when the bridge may read and act on other applications.
  virtual bool isProcessTrusted() = 0;
  // Asks the system to let the user grant trust; the result is not used.
  virtual void requestTrust() = 0;
  // The bridge has answered every request and waits for the next: work an
  // application may do while nobody waits for it can be asked for now.
  virtual void idle() {}
  // An element for the application of pid, also for a process that does not run.
  virtual Element createApplication(int32_t pid) = 0;
  // Later requests to that application give up after seconds with -25204.
  virtual void setMessagingTimeout(const Element& app, float seconds) = 0;
  // The system-wide element (its "AXFocusedApplication" is the focused app).
  virtual Element createSystemWide() = 0;
  // Reads one attribute.
  virtual AXResult copyAttributeValue(const Element& e, const std::string& name) = 0;
  // Writes one attribute; returns the result code.
  virtual int setAttributeValue(const Element& e, const std::string& name, const Value& v) = 0;
  // Performs one action; returns the result code.
  virtual int performAction(const Element& e, const std::string& action) = 0;
  // The element's action names; empty on failure.
  virtual std::vector<std::string> copyActionNames(const Element& e) = 0;
  // Whether the reads to come take the action names of every element read
  // (a recording of whole trees), so that a backend that fetches ahead
  // fetches them along; until called again. Nothing by default.
  virtual void readActionsAlong(bool on) { (void)on; }
  // The deepest element of the application at a screen point, or an empty
  // element with the failure code.
  virtual std::pair<int, Element> copyElementAtPosition(const Element& app, float x, float y) = 0;
  // The element's process id, or nullopt.
  virtual std::optional<int32_t> getPid(const Element& e) = 0;
  // The window server's number of a window element: result code and number.
  virtual std::pair<int, uint32_t> getWindow(const Element& e) = 0;
  // How many more records the reads under way (a tree's walk) can list at
  // most, or nullopt for no limit: a backend that fetches ahead fetches no
  // more than they can use. createApplication lifts the limit.
  virtual void limitReads(std::optional<size_t> records) { (void)records; }
  // The element reached from e by child indexes, each into the list its
  // "AXChildren" gives; an empty element when an index is out of range or a
  // list cannot be read. A backend may answer it in fewer round trips.
  virtual Element descendantAt(const Element& e, const std::vector<int64_t>& indexes) {
    Element cur = e;
    for (int64_t i : indexes) {
      AXResult r = copyAttributeValue(cur, "AXChildren");
      auto* kids = std::get_if<std::vector<Element>>(&r.value);
      if (r.code != kAXSuccess || !kids || i < 0 || static_cast<uint64_t>(i) >= kids->size()) return {};
      cur = (*kids)[static_cast<size_t>(i)];
    }
    return cur;
  }
};

}  // namespace db
