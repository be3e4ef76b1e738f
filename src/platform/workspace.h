// The workspace: running applications, activation and the screens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace db {

// The regular activation policy (ordinary applications).
constexpr int kActivationPolicyRegular = 0;
constexpr int kActivationPolicyAccessory = 1;
constexpr int kActivationPolicyProhibited = 2;

// Activation option: bring all of the application's windows forward.
constexpr unsigned kActivateAllWindows = 1;

// One running application as the workspace describes it.
struct RunningApp {
  int32_t pid = 0;
  std::optional<std::string> name;      // localized name
  std::optional<std::string> bundleId;  // bundle identifier (an application id)
  bool hidden = false;
  bool terminated = false;
  int activationPolicy = kActivationPolicyRegular;
};

// One display.
struct Screen {
  Rect frame;        // global screen points
  double scale = 1;  // pixels per point
};

// The operations the logic calls on the workspace and screens.
class Workspace {
 public:
  virtual ~Workspace() = default;
  // The frontmost application's pid, or nullopt.
  virtual std::optional<int32_t> frontmostApplication() = 0;
  // The running applications, in the workspace's order.
  virtual std::vector<RunningApp> runningApplications() = 0;
  // The application of a pid, or nullopt.
  virtual std::optional<RunningApp> runningApplication(int32_t pid) = 0;
  // Asks to show a hidden application; the result is not used.
  virtual void unhide(int32_t pid) = 0;
  // Asks to activate an application; the result is not used.
  virtual void activate(int32_t pid, unsigned options) = 0;
  // The displays in the system's order.
  virtual std::vector<Screen> screens() = 0;
  // The main screen's frame, or nullopt when the system reports none.
  virtual std::optional<Rect> mainScreen() = 0;
  // The bounds of the main display.
  virtual Rect mainDisplayBounds() = 0;
};

}  // namespace db
