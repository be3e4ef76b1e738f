#include "windows/inventory.h"

#include <map>

#include "windows/window_list.h"
#include "windows/window_queries.h"

namespace db {

namespace {

// Run-loop turn before the workspace is asked, so its list is current.
constexpr double kSettle = 0.05;
// Smallest width and height of a listed window.
constexpr double kMinListedSide = 40;

// Whether an entry is an ordinary window of at least 40 by 40 points.
// Unlike the window searches, transparent windows are listed too.
bool listed(const json& e) {
  return entryInt(e, kCGWindowLayer) == 0 && entryPid(e) && entryNumber(e) && hasBounds(e) &&
         boundsValue(e, "Width") >= kMinListedSide && boundsValue(e, "Height") >= kMinListedSide;
}

json windowRecord(const json& e) {
  return json{{"id", *entryNumber(e)},    {"title", entryTitle(e)},       {"x", boundsValue(e, "X")},
              {"y", boundsValue(e, "Y")}, {"w", boundsValue(e, "Width")}, {"h", boundsValue(e, "Height")}};
}

// The listed windows of every process, front to back.
std::map<int32_t, json> windowsByPid(Bridge& b) {
  std::map<int32_t, json> byPid;
  for (const json& e : onScreenWindowList(b)) {
    if (!listed(e)) continue;
    auto [it, _] = byPid.try_emplace(*entryPid(e), json::array());
    it->second.push_back(windowRecord(e));
  }
  return byPid;
}

}  // namespace

json apps(Bridge& b) {
  auto front = frontPid(b);
  b.platform.clock.runUntil(b.platform.clock.now() + kSettle);
  std::vector<RunningApp> running = b.platform.workspace.runningApplications();
  auto windows = windowsByPid(b);
  json list = json::array();
  for (const RunningApp& app : running) {
    if (app.activationPolicy != kActivationPolicyRegular) continue;
    auto w = windows.find(app.pid);
    list.push_back(json{{"pid", app.pid},
                        {"name", app.name.value_or("?")},
                        {"bundle", app.bundleId.value_or("")},
                        {"front", front == app.pid},
                        {"hidden", app.hidden},
                        {"windows", w == windows.end() ? json::array() : w->second}});
  }
  return json{{"ok", true}, {"apps", list}};
}

json perms(Bridge& b) {
  return json{{"ok", true},
              {"accessibility", b.platform.ax.isProcessTrusted()},
              {"screen", b.platform.windows.preflightScreenCaptureAccess()}};
}

json requestPerms(Bridge& b, const std::string& kind) {
  if (kind == "accessibility")
    b.platform.ax.requestTrust();
  else
    b.platform.windows.requestScreenCaptureAccess();
  return perms(b);
}

}  // namespace db
