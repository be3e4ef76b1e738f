#include "windows/window_queries.h"

#include "ax/readers.h"
#include "core/failure.h"
#include "core/text.h"
#include "windows/window_list.h"

namespace db {

namespace {

// Smallest width and height of a window that `topWindow` counts.
constexpr double kMinTopWindowSide = 40;
// Longest dialog title quoted in a refusal, in user-perceived characters.
constexpr size_t kTitleLimit = 60;

// The focused application's pid as the accessibility service reports it.
std::optional<int32_t> focusedAppPid(Bridge& b) {
  Accessibility& ax = b.platform.ax;
  AXResult r = ax.copyAttributeValue(ax.createSystemWide(), "AXFocusedApplication");
  if (r.code != kAXSuccess) return std::nullopt;
  auto* app = std::get_if<Element>(&r.value);
  if (!app || !*app) return std::nullopt;
  auto pid = ax.getPid(*app);
  if (!pid || *pid <= 0) return std::nullopt;
  return pid;
}

// Whether an entry is an ordinary, visible window of at least 40 by 40
// points (under the point, when one is given).
bool qualifiesAsTop(const json& e, std::optional<Point> point) {
  if (entryInt(e, kCGWindowLayer) != 0) return false;
  if (!entryPid(e) || !entryNumber(e) || !hasBounds(e) || !entryVisible(e)) return false;
  Rect r = entryRect(e);
  if (r.width() < kMinTopWindowSide || r.height() < kMinTopWindowSide) return false;
  return !point || r.contains(*point);
}

}  // namespace

std::optional<int32_t> frontPid(Bridge& b) {
  if (b.platform.ax.isProcessTrusted())
    if (auto pid = focusedAppPid(b)) return pid;
  b.platform.clock.runUntil(b.platform.clock.now());
  return b.platform.workspace.frontmostApplication();
}

std::optional<TopWindow> topWindow(Bridge& b, std::optional<Point> point) {
  for (const json& e : onScreenWindowList(b)) {
    if (!qualifiesAsTop(e, point)) continue;
    Rect r = entryRect(e);
    return TopWindow{*entryNumber(e), *entryPid(e), entryTitle(e), r.width(), r.height()};
  }
  return std::nullopt;
}

std::optional<OwnWindow> ownWindow(Bridge& b, int32_t pid, Point point) {
  for (const json& e : onScreenWindowList(b)) {
    if (entryPid(e) != pid || !entryNumber(e) || !hasBounds(e) || !entryVisible(e)) continue;
    Rect r = entryRect(e);
    if (!r.contains(point)) continue;
    return OwnWindow{*entryNumber(e), entryInt(e, kCGWindowLayer).value_or(0), entryTitle(e), r.width(), r.height()};
  }
  return std::nullopt;
}

std::optional<uint32_t> focusedWindowId(Bridge& b, int32_t pid) {
  if (!b.platform.ax.isProcessTrusted()) return std::nullopt;
  auto window = elementAttr(b, appElement(b, pid), "AXFocusedWindow");
  if (!window) return std::nullopt;
  return windowID(b, *window);
}

std::optional<ModalDialog> modalDialog(Bridge& b, int32_t pid, std::optional<uint32_t> ignore) {
  if (!b.platform.ax.isProcessTrusted()) return std::nullopt;
  for (const Element& w : elementsAttr(b, appElement(b, pid), "AXWindows")) {
    if (boolAttr(b, w, "AXModal") != true) continue;
    auto number = windowID(b, w);
    if (!number) continue;
    // The first dialog decides: when it is the window to ignore, nothing blocks.
    if (number == ignore) return std::nullopt;
    return ModalDialog{*number, str(b, w, "AXTitle").value_or("")};
  }
  return std::nullopt;
}

void refuseIfBlocked(Bridge& b, int32_t pid, std::optional<uint32_t> windowId) {
  if (!windowId) return;
  auto dialog = modalDialog(b, pid, windowId);
  if (!dialog) return;
  throw Failure("BLOCKED_BY_DIALOG:" + std::to_string(*windowId) + ":" + std::to_string(dialog->id) + ":" +
                graphemePrefix(dialog->title, kTitleLimit));
}

}  // namespace db
