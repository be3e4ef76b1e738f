/*
 * Answers window queries from a short-lived copy of sway's view list, and turns activation and
 * placement into sway command strings. The window lookups go through views(), which fetches the
 * tree again when the copy is missing or too old; rootArea() keeps the box around the outputs in
 * the same way. Activating or placing a window drops the view copy so that the next lookup sees
 * the result, while forget() drops both copies.
 */
#include "platform/wayland/sway_desk.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace db::atspi {

XClient clientOfView(const sway::View& v) {
  XClient c;
  c.id = static_cast<unsigned long>(v.id);
  c.pid = v.pid;
  c.title = v.title;
  c.window.id = c.id;
  if (v.pid > 0) c.window.pid = v.pid;
  c.window.title = v.title;
  c.window.client = v.surface;
  // Each extent is the gap between surface and frame on its side. A frame at x 100, 404 wide,
  // around a surface at x 102, 400 wide, gives left 102 - 100 = 2 and right 504 - 502 = 2.
  c.window.frame.left = std::lround(v.surface.x - v.frame.x);
  c.window.frame.top = std::lround(v.surface.y - v.frame.y);
  c.window.frame.right = std::lround(v.frame.maxX() - v.surface.maxX());
  c.window.frame.bottom = std::lround(v.frame.maxY() - v.surface.maxY());
  c.hidden = v.scratchpad;
  return c;
}

std::string placementCommand(int64_t conId, std::optional<Point> origin, std::optional<Size> size) {
  if (!origin && !size) return {};
  auto px = [](double d) { return std::to_string(std::lround(d)); };
  std::string cmd = "[con_id=" + std::to_string(conId) + "] floating enable";
  // Sizes below 1 are raised to 1, so Size{0, 0} asks for 1 px by 1 px. Origins are only rounded
  // and may be negative, as they are for outputs left of or above the layout's zero point.
  if (size)
    cmd += ", resize set width " + px(std::max(1.0, size->w)) + " px height " + px(std::max(1.0, size->h)) + " px";
  if (origin) cmd += ", move absolute position " + px(origin->x) + " px " + px(origin->y) + " px";
  return cmd;
}

namespace {

double secondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

bool SwayDesk::fresh(double at) const { return secondsNow() - at < kMemoryLife; }

void SwayDesk::forget() {
  views_.reset();
  root_.reset();
}

std::vector<sway::View> SwayDesk::views() {
  if (views_ && fresh(viewsAt_)) return *views_;
  auto tree = ipc_.request(sway::kGetTree);
  // A failed request is not remembered: this caller gets an empty list and the next call asks sway
  // again.
  if (!tree) return {};
  views_ = sway::viewsOf(*tree);
  viewsAt_ = secondsNow();
  return *views_;
}

std::vector<XClient> SwayDesk::clients(int32_t pid) {
  std::vector<XClient> out;
  for (const auto& v : views())
    if (v.pid == pid) out.push_back(clientOfView(v));
  return out;
}

std::optional<XClient> SwayDesk::client(unsigned long id) {
  if (auto v = sway::viewById(views(), static_cast<int64_t>(id))) return clientOfView(*v);
  return std::nullopt;
}

unsigned long SwayDesk::activeWindow() {
  for (const auto& v : views())
    if (v.focused) return static_cast<unsigned long>(v.id);
  return 0;
}

void SwayDesk::activate(unsigned long id) {
  auto v = sway::viewById(views(), static_cast<int64_t>(id));
  if (!v) return;
  std::string sel = "[con_id=" + std::to_string(id) + "] ";
  // A view in the scratchpad is on no workspace, so it has to be brought out rather than just
  // focused.
  ipc_.command(sel + (v->scratchpad ? "scratchpad show" : "focus"));
  views_.reset();
}

void SwayDesk::setFrame(unsigned long id, std::optional<Point> origin, std::optional<Size> size) {
  // sway applies a command before it answers: the new frame reads back at once.
  std::string cmd = placementCommand(static_cast<int64_t>(id), origin, size);
  if (!cmd.empty()) ipc_.command(cmd);
  views_.reset();
}

Rect SwayDesk::rootArea() {
  if (root_ && fresh(rootAt_)) return *root_;
  auto outputs = ipc_.request(sway::kGetOutputs);
  if (!outputs) return {};
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
  for (const auto& s : sway::screensOf(*outputs)) {
    // The first output sets the box instead of being merged with the zeros: a single output from x
    // 1920 to 3840 gives a box starting at 1920, not at 0. With no active output the box is empty,
    // and that answer is remembered too.
    x0 = any ? std::min(x0, s.frame.minX()) : s.frame.minX();
    y0 = any ? std::min(y0, s.frame.minY()) : s.frame.minY();
    x1 = any ? std::max(x1, s.frame.maxX()) : s.frame.maxX();
    y1 = any ? std::max(y1, s.frame.maxY()) : s.frame.maxY();
    any = true;
  }
  root_ = Rect{x0, y0, x1 - x0, y1 - y0};
  rootAt_ = secondsNow();
  return *root_;
}

}  // namespace db::atspi
