// Support for end-to-end tests on the private desktop: its environment,
// shell commands, applications started and stopped per test, and a running
// deskbridge process driven through pipes.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace e2e {

using json = nlohmann::json;

// True when the private desktop's env file was given (DESKBRIDGE_E2E_ENV) and
// loaded into this process's environment.
bool desktopReady();

// True when DESKBRIDGE_E2E_ENV names a private desktop to run on.
bool desktopNamed();

// True when the desktop is sway (its env file sets SWAYSOCK and WAYLAND_DISPLAY).
bool onSway();

// Gives the window the focus and brings it to the front: xdotool on X11, a
// focus command by con_id on sway.
void activateWindow(unsigned long window);

// The desktop's directory (the env file's folder).
std::string desktopDir();

// Runs a shell command; returns its standard output (trailing newline cut).
std::string sh(const std::string& command);

// Runs a pyatspi snippet with `app` bound to the AT-SPI application of pid
// and `find(e, role, name=None)` defined; returns what it prints.
std::string pyatspi(pid_t pid, const std::string& body);

// Runs a shell command; returns its exit status.
int shStatus(const std::string& command);

// Polls cond every 20 ms for at most seconds; true when it held.
bool waitUntil(double seconds, const std::function<bool()>& cond);

// A test application: started through scripts/desktop (which waits for its
// window), killed when the value goes.
struct App {
  explicit App(const std::string& command);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  pid_t pid = 0;
  // The managed client window the process showed first (on sway: its view's con_id).
  unsigned long window() const;

 private:
  // A viewable managed client window of the process (xdotool), 0 when none.
  unsigned long findWindow() const;
  // What the desktop shows of a process without a viewable window: whether
  // it still runs, its managed windows' states, and the end of the apps' log.
  std::string whyNoWindow() const;
  unsigned long win_ = 0;
};

// A deskbridge process reading requests from a pipe.
class Bridge {
 public:
  // env: "NAME=value" entries set for the bridge on top of this process's.
  explicit Bridge(const std::vector<std::string>& env = {});
  // Another program speaking the same protocol, with its arguments
  // (argv[0] is the program's path).
  explicit Bridge(const std::vector<std::string>& argv, const std::vector<std::string>& env);
  ~Bridge();
  // Sends one request and reads its reply line.
  json run(const json& request);
  // Closes the bridge's input and waits for it to end; its wait status.
  int finish();
  // Sends one request without waiting for its reply.
  void send(const json& request);
  // Sends the bridge a signal and waits for it to end; its wait status.
  int killWith(int sig);
  // The bridge's process id.
  pid_t pid() const { return pid_; }
  // What the bridge wrote to its standard error (must stay empty).
  std::string stderrText();

 private:
  pid_t pid_ = 0;
  int in_ = -1, out_ = -1;
  int status_ = -1;
  std::string errPath_;
  std::string pending_;
};

// Geometry of a window as xwininfo reports it (absolute upper-left, size).
struct Geometry {
  int x = 0, y = 0, w = 0, h = 0;
};
Geometry xwininfo(unsigned long window);

// The window's own area without decorations, in screen coordinates:
// xwininfo on X11, the view's surface (rect and window_rect) on sway.
Geometry windowArea(unsigned long window);

// A shown window with exactly this title, 0 when none: xdotool on X11 (title
// a regular expression), sway's tree on sway (title taken literally).
unsigned long windowTitled(const std::string& title);

// True when no pointer button and no key is down on the server.
bool nothingPressed();

// The JSON lines of a file, in order (lines that are not JSON skipped).
std::vector<json> jsonLines(const std::string& path);

// The pointer's location on the server (xdotool), as {x, y}.
std::pair<int, int> pointerLocation();

// The whole content of a file ("" when it cannot be read).
std::string readFile(const std::string& path);

// The visible frame of a client window: its geometry grown by the window
// manager's decorations, as xwininfo and xprop tell; on sway the view's rect
// (with its border) grown upwards by its title bar (deco_rect).
nlohmann::json outerFrame(unsigned long window);

// The record of a "tree" reply with this role and label, or null.
json node(const json& tree, const std::string& role, const std::string& label);

// The element command cmd on record n of the tree: its path, role, label,
// frame and the tree's window.
json ref(pid_t pid, const json& tree, const json& n, const std::string& cmd);

}  // namespace e2e

// Fails the test when the bridge answers that it has no accessibility
// service: on the private desktop the accessibility bus must be there.
#define ASSERT_ACCESSIBLE(reply)                                                          \
  do {                                                                                    \
    if ((reply).value("error", "") == "NO_ACCESSIBILITY")                                 \
      GTEST_FAIL() << "the private desktop has no accessibility bus: " << (reply).dump(); \
  } while (0)

// The end-to-end tests run on the private desktop that scripts/e2e starts
// and names in DESKBRIDGE_E2E_ENV. Without that variable (the tests run by
// hand) they skip; with it, a desktop that cannot be reached fails them.
#define E2E_REQUIRE_DESKTOP()                                                                                  \
  do {                                                                                                         \
    if (!e2e::desktopNamed()) GTEST_SKIP() << "no private desktop named (run scripts/e2e)";                    \
    if (!e2e::desktopReady()) GTEST_FAIL() << "the private desktop named in DESKBRIDGE_E2E_ENV did not start"; \
  } while (0)
