// deskbridge-record [--pid P]... [--screen] [--max-nodes N]: writes the
// desktop of its session (sway or X11, see platform/linux/desktop.h) to
// stdout as a scene of the simulated desktop.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/linux/desktop.h"
#include "record/record_args.h"
#include "record/scene_text.h"
#include "record/scene_writer.h"
#include "server/request_loop.h"

int main(int argc, char** argv) {
  auto options = db::parseRecordArgs(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::fprintf(stderr, "%s\n", db::kRecordUsage);
    return 2;
  }
  try {
    db::prepareProcess();
    auto desktop = db::openDesktop();
    db::Platform platform = desktop->platform();
    db::Bridge bridge(platform);
    db::json scene = db::recordScene(bridge, *options);
    // A desktop that answers has at least one display.
    if (scene.value("displays", db::json::array()).empty()) {
      std::fprintf(stderr, "deskbridge-record: no desktop answered (see DISPLAY, WAYLAND_DISPLAY and SWAYSOCK)\n");
      return 1;
    }
    std::string text = db::sceneText(scene);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "deskbridge-record: %s\n", e.what());
    return 1;
  }
}
