// deskbridge-sim SCENE.json [--events FILE] [--mcp]: the bridge on a simulated
// desktop; with --mcp the MCP server instead of the line protocol.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "mcp/stdio_server.h"
#include "platform/sim/event_log.h"
#include "platform/sim/sim_desktop.h"
#include "server/request_loop.h"

int main(int argc, char** argv) {
  std::string scenePath, eventsPath;
  bool mcp = false;
  for (int i = 1; i < argc; ++i) {
    // With nothing after it, --events matches no branch, since the scene branch refuses a leading
    // dash, and ends in the usage error with code 2. A second scene path ends there too.
    if (std::strcmp(argv[i], "--events") == 0 && i + 1 < argc)
      eventsPath = argv[++i];
    else if (std::strcmp(argv[i], "--mcp") == 0)
      mcp = true;
    else if (scenePath.empty() && argv[i][0] != '-')
      scenePath = argv[i];
    else {
      std::fprintf(stderr, "usage: deskbridge-sim SCENE.json [--events FILE] [--mcp]\n");
      return 2;
    }
  }
  if (scenePath.empty()) {
    std::fprintf(stderr, "usage: deskbridge-sim SCENE.json [--events FILE] [--mcp]\n");
    return 2;
  }
  std::unique_ptr<db::sim::SimDesktop> desktop;
  try {
    desktop = db::sim::SimDesktop::fromSceneFile(scenePath);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "deskbridge-sim: %s\n", e.what());
    return 2;
  }
  std::ofstream events;
  if (!eventsPath.empty()) {
    // Append mode keeps the lines that earlier runs wrote to the same file.
    events.open(eventsPath, std::ios::app);
    if (!events) {
      std::fprintf(stderr, "deskbridge-sim: cannot write %s\n", eventsPath.c_str());
      return 2;
    }
    // The callback holds the stream by reference, so the stream has to stay alive while the
    // desktop posts events. Flushing after each line lets a reader follow the run live.
    desktop->onEvent = [&events](const db::sim::PostedEvent& p) {
      events << db::sim::eventJson(p).dump() << '\n' << std::flush;
    };
  }
  // Desktop, platform and bridge are declared in order of dependence, so they are destroyed in
  // reverse and the bridge goes before the desktop it works on.
  db::Platform platform = desktop->platform();
  db::Bridge bridge(platform);
  if (mcp) {
    FILE* out = db::mcp::claimStdout();
    if (!out) return 2;
    return db::mcp::runServer(bridge, STDIN_FILENO, out);
  }
  db::prepareProcess();
  return db::runRequestLoop(bridge, STDIN_FILENO, stdout);
}
