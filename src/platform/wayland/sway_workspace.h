// The workspace of the sway desktop: the processes that own views, the
// focused view's owner, activation through sway's commands, and the outputs.
#pragma once

#include "platform/wayland/sway_ipc.h"
#include "platform/workspace.h"

namespace db {

class SwayWorkspace : public Workspace {
 public:
  explicit SwayWorkspace(sway::Ipc& ipc) : ipc_(ipc) {}
  std::optional<int32_t> frontmostApplication() override;
  std::vector<RunningApp> runningApplications() override;
  std::optional<RunningApp> runningApplication(int32_t pid) override;
  void unhide(int32_t pid) override;
  void activate(int32_t pid, unsigned options) override;
  std::vector<Screen> screens() override;
  std::optional<Rect> mainScreen() override;
  Rect mainDisplayBounds() override;

 private:
  sway::Ipc& ipc_;
};

}  // namespace db
