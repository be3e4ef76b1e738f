// deskbridge-mcp: the MCP server (stdio) on the Linux desktop of its session.
// Takes no arguments; stdout carries MCP messages only.
#include <unistd.h>

#include <cstdio>

#include "mcp/stdio_server.h"
#include "platform/linux/desktop.h"
#include "platform/x11/input_guard.h"

int main() {
  // As in deskbridge: nothing held outlives the server, whatever ends it.
  db::startInputGuard();
  db::handleEndingSignals();
  FILE* out = db::mcp::claimStdout();
  if (!out) {
    std::perror("deskbridge-mcp: stdout");
    return 1;
  }
  auto desktop = db::openDesktop();
  db::Platform platform = desktop->platform();
  db::Bridge bridge(platform);
  bridge.desktopGone = [&desktop] { return desktop->goneMessage(); };
  return db::mcp::runServer(bridge, STDIN_FILENO, out);
}
