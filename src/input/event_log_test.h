// Test helpers: the simulated desktop's event log as JSON objects (virtual
// time rounded to the microsecond) and builders of expected events.
#pragma once

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/sim/event_log.h"
#include "platform/sim/sim_fixture.h"

namespace db::testlog {

using nlohmann::json;

// Every posted event so far, in order.
inline json logOf(sim::SimBridge& s) {
  json out = json::array();
  for (const auto& p : s.sim().events) {
    json j = sim::eventJson(p);
    j["t"] = std::round(j["t"].get<double>() * 1000) / 1000;
    out.push_back(j);
  }
  return out;
}

// Virtual milliseconds since the start, rounded to the microsecond.
inline double elapsed(sim::SimBridge& s) { return std::round(s.sim().elapsedMs() * 1000) / 1000; }

// The posted events of one type.
inline json ofType(const json& log, int type) {
  json out = json::array();
  for (const auto& e : log)
    if (e["type"] == type) out.push_back(e);
  return out;
}

// An expected mouse event on the system stream; click < 0 leaves out the click state.
inline json mouse(double t, int type, double x, double y, uint64_t flags = 0, int click = -1, int button = 0) {
  json j = {{"t", t}, {"route", "system"}, {"type", type}, {"x", x}, {"y", y}, {"flags", flags}, {"button", button}};
  if (click >= 0) j["click"] = click;
  return j;
}

// An expected modifier event on the system stream at the pointer (x, y).
inline json modifiers(double t, uint64_t flags, double x, double y) {
  return {{"t", t}, {"route", "system"}, {"type", 12}, {"x", x}, {"y", y}, {"flags", flags}};
}

// An expected key event on the system stream at the pointer (x, y).
inline json keyEv(double t, bool down, int code, uint64_t flags, const std::string& text = "", double x = 0,
                  double y = 0) {
  json j = {{"t", t},         {"route", "system"}, {"type", down ? 10 : 11}, {"x", x}, {"y", y},
            {"flags", flags}, {"key", code}};
  if (!text.empty()) j["text"] = text;
  return j;
}

}  // namespace db::testlog
