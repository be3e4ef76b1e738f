// The platform boundary: every service the logic uses, as one bundle of
// references. A backend (the simulated desktop, the Linux desktop) fills it.
#pragma once

#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/screen_capture.h"
#include "platform/text_recognition.h"
#include "platform/window_server.h"
#include "platform/workspace.h"

namespace db {

// The services of one desktop.
struct Platform {
  Accessibility& ax;
  WindowServer& windows;
  EventSystem& events;
  Workspace& workspace;
  Clock& clock;
  ScreenCapture& capture;
  TextRecognition& text;
};

}  // namespace db
