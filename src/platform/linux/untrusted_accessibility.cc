// An accessibility service that answers as a platform without the permission:
// not trusted, and every call fails with the "API disabled" code.
#include "platform/linux/accessibility_factory.h"

namespace db {

namespace {

// Keeps no state, so its answers never depend on the element passed in or on earlier calls.
// Methods that return a code report the error, with an empty value beside it where they return a
// pair.
class UntrustedAccessibility : public Accessibility {
 public:
  bool isProcessTrusted() override { return false; }
  void requestTrust() override {}
  Element createApplication(int32_t) override { return {}; }
  void setMessagingTimeout(const Element&, float) override {}
  Element createSystemWide() override { return {}; }
  AXResult copyAttributeValue(const Element&, const std::string&) override {
    return {kAXErrorAPIDisabled, {}};
  }
  int setAttributeValue(const Element&, const std::string&, const Value&) override {
    return kAXErrorAPIDisabled;
  }
  int performAction(const Element&, const std::string&) override { return kAXErrorAPIDisabled; }
  // The return type has no room for an error code, so failure shows as an empty list, just as
  // getPid shows it as nullopt.
  std::vector<std::string> copyActionNames(const Element&) override { return {}; }
  std::pair<int, Element> copyElementAtPosition(const Element&, float, float) override {
    return {kAXErrorAPIDisabled, {}};
  }
  std::optional<int32_t> getPid(const Element&) override { return std::nullopt; }
  std::pair<int, uint32_t> getWindow(const Element&) override { return {kAXErrorAPIDisabled, 0}; }
};

}  // namespace

// The display is ignored, so a null one serves equally well. The caller owns the result.
std::unique_ptr<Accessibility> makeLinuxAccessibility(Display*) {
  return std::make_unique<UntrustedAccessibility>();
}

}  // namespace db
