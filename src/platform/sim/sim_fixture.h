// A bridge on a simulated desktop, for unit and scenario tests.
#pragma once

#include <memory>
#include <string>

#include "core/bridge.h"
#include "platform/sim/sim_desktop.h"
#include "server/request_loop.h"

namespace db::sim {

// A simulated desktop from a scene and a bridge over it.
struct SimBridge {
  explicit SimBridge(const json& scene)
      : desktop(SimDesktop::fromScene(scene)), platform(desktop->platform()), bridge(platform) {}
  explicit SimBridge(const char* sceneText) : SimBridge(json::parse(sceneText)) {}
  // The reply to one request object, as the request loop builds it.
  json run(const json& request) { return answerLine(bridge, request.dump()); }
  // The reply to one raw request line.
  json line(const std::string& text) { return answerLine(bridge, text); }
  SimDesktop& sim() { return *desktop; }

  std::unique_ptr<SimDesktop> desktop;
  Platform platform;
  Bridge bridge;
};

}  // namespace db::sim
