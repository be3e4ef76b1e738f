#include "server/gate.h"

#include "core/args.h"
#include "core/failure.h"
#include "server/dispatch.h"
#include "windows/background_target.h"
#include "windows/foreground_gate.h"

namespace db {

namespace {

// Clears the background target on every way out of a request.
struct ClearTarget {
  Bridge& b;
  ~ClearTarget() { b.bgTarget.reset(); }
};

// Refuses a command that needs the desktop once the desktop has gone away.
// Unknown commands keep their own answer.
void refuseIfDesktopGone(Bridge& b, const CommandEntry* command) {
  if (!b.desktopGone || !command || command->withoutDesktop) return;
  if (auto gone = b.desktopGone()) throw Failure(*gone);
}

}  // namespace

std::optional<Point> requestPoint(const std::string& cmd, const json& request) {
  const CommandEntry* c = commandEntry(cmd);
  if (!c || !c->input()) return std::nullopt;
  return c->landsAt(request);
}

json handle(Bridge& b, const json& request) {
  std::string cmd = argString(request, "cmd").value_or("");
  const CommandEntry* command = commandEntry(cmd);
  bool input = command && command->input();
  bool background = input && argBool(request, "background").value_or(false);
  const json* front = argObject(request, "front");
  ClearTarget clear{b};
  refuseIfDesktopGone(b, command);
  if (background) {
    if (!b.platform.ax.isProcessTrusted()) throw Failure("NO_ACCESSIBILITY");
    if (!front) throw Failure("NEEDS_FRONT:no app named");
    b.bgTarget = prepareBackground(b, *front, cmd, command->landsAt(request));
  } else if (input && front) {
    if (!b.platform.ax.isProcessTrusted()) throw Failure("NO_ACCESSIBILITY");
    ensureFront(b, *front, command->landsAt(request));
  }
  json reply = dispatch(b, cmd, request);
  if (background) reply["background"] = true;
  return reply;
}

}  // namespace db
