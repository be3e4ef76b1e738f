// The window server of the sway desktop: the views of sway's tree, and
// whether the screen can be read (the compositor offers screencopy).
#pragma once

#include <functional>

#include "platform/wayland/sway_ipc.h"
#include "platform/window_server.h"

namespace db {

class SwayWindowServer : public WindowServer {
 public:
  // ipc: the request thread's connection; readable: whether captures work.
  SwayWindowServer(sway::Ipc& ipc, std::function<bool()> readable) : ipc_(ipc), readable_(std::move(readable)) {}
  nlohmann::json copyWindowInfo(uint32_t options, uint32_t window) override;
  bool preflightScreenCaptureAccess() override { return readable_(); }
  void requestScreenCaptureAccess() override {}

 private:
  sway::Ipc& ipc_;
  std::function<bool()> readable_;
};

}  // namespace db
