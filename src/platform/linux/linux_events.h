// The event system of the Linux desktop: XTest for the system-wide input
// stream, XSendEvent for events aimed at one process.
#pragma once

#include "platform/linux/x11_types.h"

#include <memory>

#include "platform/events.h"

namespace db {

class KeyTyper;

class LinuxEvents : public EventSystem {
 public:
  explicit LinuxEvents(Display* dpy);
  ~LinuxEvents() override;
  Point pointerLocation() override;
  void post(const Event& e) override;
  void postToPid(int32_t pid, const Event& e) override;

 private:
  Display* dpy_;
  std::unique_ptr<KeyTyper> keys_;
};

}  // namespace db
