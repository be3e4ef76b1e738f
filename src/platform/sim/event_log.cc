/*
 * Turns one posted event into a flat JSON object whose keys depend on the event type, so a reader
 * must treat everything beyond time, route, type, location and flags as optional.
 */
#include "platform/sim/event_log.h"

#include "platform/value_text.h"

namespace db::sim {

nlohmann::json eventJson(const PostedEvent& p) {
  const Event& e = p.event;
  nlohmann::json j = {{"t", p.ms},         {"route", p.pid ? nlohmann::json(*p.pid) : nlohmann::json("system")},
                      {"type", e.type},    {"x", e.location.x},
                      {"y", e.location.y}, {"flags", e.flags}};
  // These three fields are copied only when the event carries them, so an absent key differs from
  // a stored 0.
  if (auto it = e.fields.find(kCGMouseEventClickState); it != e.fields.end()) j["click"] = it->second;
  if (auto it = e.fields.find(kCGMouseEventWindowUnderMousePointer); it != e.fields.end()) j["w91"] = it->second;
  if (auto it = e.fields.find(kCGMouseEventWindowUnderMousePointerThatCanHandleThisEvent); it != e.fields.end())
    j["w92"] = it->second;
  // A modifier change is not matched here and is excluded below too, so it gets neither a key nor
  // a button.
  if (e.type == kCGEventKeyDown || e.type == kCGEventKeyUp) {
    j["key"] = e.keyCode;
    if (!e.unicode.empty()) j["text"] = toUtf8(e.unicode);
  }
  if (e.type == kCGEventScrollWheel) {
    j["wheel1"] = e.wheel1;
    j["wheel2"] = e.wheel2;
    j["units"] = e.scrollUnits;
  } else if (e.type != kCGEventKeyDown && e.type != kCGEventKeyUp && e.type != kCGEventFlagsChanged) {
    j["button"] = e.mouseButton;
  }
  return j;
}

}  // namespace db::sim
