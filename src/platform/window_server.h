// The window server: its list of windows and the screen-recording permission.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace db {

// Option bits of a window-list query.
constexpr uint32_t kCGWindowListOptionOnScreenOnly = 1;
constexpr uint32_t kCGWindowListOptionIncludingWindow = 8;
constexpr uint32_t kCGWindowListExcludeDesktopElements = 16;

// Keys of a window-list entry. Any of them may be missing or of another type.
inline constexpr const char* kCGWindowLayer = "kCGWindowLayer";            // integer
inline constexpr const char* kCGWindowOwnerPID = "kCGWindowOwnerPID";      // integer
inline constexpr const char* kCGWindowNumber = "kCGWindowNumber";          // integer
inline constexpr const char* kCGWindowBounds = "kCGWindowBounds";          // {"X","Y","Width","Height"}
inline constexpr const char* kCGWindowAlpha = "kCGWindowAlpha";            // number
inline constexpr const char* kCGWindowName = "kCGWindowName";              // string
inline constexpr const char* kCGWindowIsOnscreen = "kCGWindowIsOnscreen";  // boolean

// The operations the logic calls on the window server.
class WindowServer {
 public:
  virtual ~WindowServer() = default;
  // Option 17 with window 0: the on-screen windows, frontmost first, desktop
  // excluded. Option 8 with a window number: an array whose first entry is
  // that window, empty when it is gone. Entries are JSON objects keyed as above.
  virtual nlohmann::json copyWindowInfo(uint32_t options, uint32_t window) = 0;
  // Whether the screen may be recorded (never prompts).
  virtual bool preflightScreenCaptureAccess() = 0;
  // Lets the system ask for screen recording; the result is not used.
  virtual void requestScreenCaptureAccess() = 0;
};

}  // namespace db
