// Window-list and focus queries, and the modal-dialog refusal.
#pragma once

#include <optional>
#include <string>

#include "core/bridge.h"

namespace db {

// The topmost ordinary window.
struct TopWindow {
  uint32_t id = 0;
  int32_t pid = 0;
  std::string title;
  double w = 0, h = 0;
};

// The topmost window of one process under a point.
struct OwnWindow {
  uint32_t id = 0;
  int64_t layer = 0;
  std::string title;
  double w = 0, h = 0;
};

// An application's modal dialog.
struct ModalDialog {
  uint32_t id = 0;
  std::string title;
};

// The frontmost application's process id.
std::optional<int32_t> frontPid(Bridge& b);
// The topmost ordinary window, under the point when one is given.
std::optional<TopWindow> topWindow(Bridge& b, std::optional<Point> point);
// The topmost window of pid under the point.
std::optional<OwnWindow> ownWindow(Bridge& b, int32_t pid, Point point);
// The number of pid's focused window.
std::optional<uint32_t> focusedWindowId(Bridge& b, int32_t pid);
// pid's first modal window, unless it is the window to ignore.
std::optional<ModalDialog> modalDialog(Bridge& b, int32_t pid, std::optional<uint32_t> ignore);
// Throws "BLOCKED_BY_DIALOG:..." when a modal dialog stands in front of the window.
void refuseIfBlocked(Bridge& b, int32_t pid, std::optional<uint32_t> windowId);

}  // namespace db
