#include "platform/wayland/sway_workspace.h"

#include <map>

#include "platform/linux/processes.h"
#include "platform/wayland/sway_tree.h"

namespace db {

namespace {

std::vector<sway::View> views(sway::Ipc& ipc) {
  auto tree = ipc.request(sway::kGetTree);
  return tree ? sway::viewsOf(*tree) : std::vector<sway::View>{};
}

// The applications owning views, in the order of their first view.
std::vector<RunningApp> apps(const std::vector<sway::View>& vs) {
  std::vector<RunningApp> out;
  std::map<int32_t, size_t> index;
  for (const auto& v : vs) {
    if (v.pid <= 0) continue;
    auto it = index.find(v.pid);
    if (it == index.end()) {
      index[v.pid] = out.size();
      RunningApp a;
      a.pid = v.pid;
      a.name = processName(v.pid);
      if (!v.appId.empty()) a.bundleId = v.appId;
      a.hidden = v.scratchpad;
      a.terminated = !processAlive(v.pid);
      out.push_back(a);
    } else {
      // Hidden only when every view is in the scratchpad.
      out[it->second].hidden = out[it->second].hidden && v.scratchpad;
    }
  }
  return out;
}

std::string focusCommand(int64_t conId) { return "[con_id=" + std::to_string(conId) + "] focus"; }

}  // namespace

std::optional<int32_t> SwayWorkspace::frontmostApplication() {
  for (const auto& v : views(ipc_))
    if (v.focused && v.pid > 0) return v.pid;
  return std::nullopt;
}

std::vector<RunningApp> SwayWorkspace::runningApplications() { return apps(views(ipc_)); }

std::optional<RunningApp> SwayWorkspace::runningApplication(int32_t pid) {
  for (const auto& a : apps(views(ipc_)))
    if (a.pid == pid) return a;
  return std::nullopt;
}

void SwayWorkspace::unhide(int32_t pid) {
  // A view shown from the scratchpad floats on the current workspace.
  for (const auto& v : views(ipc_))
    if (v.pid == pid && v.scratchpad) ipc_.command("[con_id=" + std::to_string(v.id) + "] scratchpad show");
}

void SwayWorkspace::activate(int32_t pid, unsigned) {
  // The topmost view of the process takes the focus (its workspace comes
  // with it); one in the scratchpad only when it has no other.
  std::optional<int64_t> shown, hidden;
  for (const auto& v : views(ipc_)) {
    if (v.pid != pid) continue;
    if (!v.scratchpad && !shown) shown = v.id;
    if (v.scratchpad && !hidden) hidden = v.id;
  }
  if (shown)
    ipc_.command(focusCommand(*shown));
  else if (hidden)
    ipc_.command("[con_id=" + std::to_string(*hidden) + "] scratchpad show");
}

std::vector<Screen> SwayWorkspace::screens() {
  auto outputs = ipc_.request(sway::kGetOutputs);
  return outputs ? sway::screensOf(*outputs) : std::vector<Screen>{};
}

std::optional<Rect> SwayWorkspace::mainScreen() {
  auto s = screens();
  if (s.empty()) return std::nullopt;
  return s.front().frame;
}

Rect SwayWorkspace::mainDisplayBounds() {
  auto s = screens();
  return s.empty() ? Rect{} : s.front().frame;
}

}  // namespace db
