// deskbridge: the bridge on the Linux desktop of its session (sway or X11,
// see platform/linux/desktop.h). Takes no arguments.
#include <unistd.h>

#include <cstdio>

#include "platform/linux/desktop.h"
#include "platform/x11/input_guard.h"
#include "server/request_loop.h"

int main() {
  // Before any thread: the guard is forked from a single-threaded process,
  // and the ending signals stay blocked in every thread but their own.
  db::startInputGuard();
  db::handleEndingSignals();
  db::prepareProcess();
  auto desktop = db::openDesktop();
  db::Platform platform = desktop->platform();
  db::Bridge bridge(platform);
  bridge.desktopGone = [&desktop] { return desktop->goneMessage(); };
  return db::runRequestLoop(bridge, STDIN_FILENO, stdout);
}
