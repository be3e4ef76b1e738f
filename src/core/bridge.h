// The bridge's process-wide state and its platform, passed to every handler.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/platform.h"

namespace db {

using json = nlohmann::json;

// Where the events of one background-mode request go.
struct BgTarget {
  int32_t pid = 0;
  std::optional<uint32_t> windowId;
  std::optional<Point> point;
};

// Process-wide state, created once at start and kept for the life of the
// process. Only the request thread touches it.
struct Bridge {
  explicit Bridge(Platform& p) : platform(p) {}
  Platform& platform;
  // Processes already asked to expose web content.
  std::set<int32_t> webAccessibilityAsked;
  // Event source of the system-wide input stream.
  EventSource hidSource = EventSource::HIDSystemState;
  // Private event source for background-mode events.
  EventSource bgSource = EventSource::Private;
  // The background target, set only during one background-mode request.
  std::optional<BgTarget> bgTarget;
  // Asked before every command that needs the desktop: the message to refuse
  // it with once the desktop has gone away for good (its display server
  // ended), nullopt while it serves. Unset: the desktop never goes away.
  std::function<std::optional<std::string>()> desktopGone;
};

}  // namespace db
