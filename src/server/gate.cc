#include "server/gate.h"

#include "core/args.h"
#include "server/dispatch.h"
#include "core/failure.h"
#include "windows/background_target.h"
#include "windows/foreground_gate.h"

namespace db {

const std::set<std::string> INPUT_COMMANDS = {"click", "hold", "stroke", "drag",    "move",
                                              "type",  "key",  "scroll", "openMenu"};

namespace {

// Clears the background target on every way out of a request.
struct ClearTarget {
  Bridge& b;
  ~ClearTarget() { b.bgTarget.reset(); }
};

// Refuses a command that needs the desktop once the desktop has gone away.
// "ping" still answers, and "ocr" reads only a file.
void refuseIfDesktopGone(Bridge& b, const std::string& cmd) {
  if (!b.desktopGone || cmd == "ping" || cmd == "ocr" || !knownCommand(cmd)) return;
  if (auto gone = b.desktopGone()) throw Failure(*gone);
}

}  // namespace

std::optional<Point> requestPoint(const std::string& cmd, const json& request) {
  auto x = argNum(request, "x"), y = argNum(request, "y");
  if (x && y) return Point{*x, *y};
  if (cmd == "stroke") {
    auto pts = parsePoints(field(request, "points"));
    if (!pts.empty()) return pts.front();
  }
  return std::nullopt;
}

json handle(Bridge& b, const json& request) {
  std::string cmd = argString(request, "cmd").value_or("");
  bool input = INPUT_COMMANDS.count(cmd) > 0;
  bool background = input && argBool(request, "background").value_or(false);
  const json* front = argObject(request, "front");
  ClearTarget clear{b};
  refuseIfDesktopGone(b, cmd);
  if (background) {
    if (!b.platform.ax.isProcessTrusted()) throw Failure("NO_ACCESSIBILITY");
    if (!front) throw Failure("NEEDS_FRONT:no app named");
    b.bgTarget = prepareBackground(b, *front, cmd, requestPoint(cmd, request));
  } else if (input && front) {
    if (!b.platform.ax.isProcessTrusted()) throw Failure("NO_ACCESSIBILITY");
    ensureFront(b, *front, requestPoint(cmd, request));
  }
  json reply = dispatch(b, cmd, request);
  if (background) reply["background"] = true;
  return reply;
}

}  // namespace db
