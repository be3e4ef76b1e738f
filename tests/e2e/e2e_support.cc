/*
 * Gives the end-to-end tests their hold on a live desktop: it loads the desktop's environment,
 * starts programs on it, talks to the bridge over pipes, and asks the window system for facts to
 * compare with the bridge's answers. desktopReady has to run first, because the shell helpers, App
 * and Bridge work with the process environment it fills in. App starts a program through the
 * desktop script and waits for a window; Bridge exchanges one line of JSON per request and reply.
 * Window queries branch on onSway, using swaymsg there and X tools otherwise, so a window number
 * is a sway container id or an X window id.
 */
#include "e2e_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <X11/Xlib.h>

#include "../support/child_run.h"

namespace e2e {

namespace {

std::string envPath() {
  const char* p = std::getenv("DESKBRIDGE_E2E_ENV");
  return p ? p : "";
}

// Loads "export NAME='value'" and "unset NAME" lines into the environment.
bool loadEnv() {
  std::ifstream in(envPath());
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("unset ", 0) == 0) {
      unsetenv(line.substr(6).c_str());
      continue;
    }
    if (line.rfind("export ", 0) != 0) continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = line.substr(7, eq - 7), value = line.substr(eq + 1);
    // Only one outer pair of single quotes is taken off: export DISPLAY=':99' sets :99. An
    // unquoted value is kept as it stands.
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
    setenv(name.c_str(), value.c_str(), 1);
  }
  return true;
}

}  // namespace

bool desktopReady() {
  // The static runs loadEnv once per process, so later calls return the first answer even if the
  // file changes. An unset variable and an unreadable file both give false.
  static const bool ready = !envPath().empty() && loadEnv();
  return ready;
}

// Tells only that the variable is set; it can be true while desktopReady is false because the file
// could not be read.
bool desktopNamed() { return !envPath().empty(); }

std::string desktopDir() {
  std::string p = envPath();
  // The desktop's directory is the one that holds the environment file: /tmp/d/env gives /tmp/d.
  return p.substr(0, p.find_last_of('/'));
}

// Returns standard output alone and drops the exit status; shStatus is for that. Trailing newlines
// go, so the result of mktemp or xdotool can be put straight into a path or another command.
std::string sh(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The body runs after the prelude, so it can use app and find and must start at the left margin.
// What it prints is the result, and a Python traceback comes back the same way because stderr is
// joined in.
std::string pyatspi(pid_t pid, const std::string& body) {
  std::string script =
      "import pyatspi\n"
      "app = next(a for a in pyatspi.Registry.getDesktop(0) if a.get_process_id() == " +
      std::to_string(pid) +
      ")\n"
      "def find(e, role, name=None):\n"
      "    if e.getRoleName() == role and (name is None or e.name == name): return e\n"
      "    for c in e:\n"
      "        f = find(c, role, name)\n"
      "        if f is not None: return f\n"
      "    return None\n" +
      body;
  std::string quoted;
  // Inside single quotes the shell cannot escape a quote, so each one closes the string, adds an
  // escaped quote and opens it again.
  for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return sh("/usr/bin/python3 -c '" + quoted + "' 2>&1");
}

int shStatus(const std::string& command) {
  int st = std::system(command.c_str());
  // A command ended by a signal has no exit code and gives -1.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool waitUntil(double seconds, const std::function<bool()>& cond) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last check after the deadline, so a condition that came true during the final sleep still
  // counts, and a limit of 0 still tests once.
  return cond();
}

bool onSway() {
  const char* sock = std::getenv("SWAYSOCK");
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return sock && *sock && display && *display;
}

namespace {

// The first view of sway's tree that matches (null when none).
json swayView(const json& node, const std::function<bool(const json&)>& match) {
  // Depth first, a node before its children. Workspaces are passed over even if they carry a pid,
  // since only views are wanted.
  if (node.value("type", "") != "workspace" && node.contains("pid") && match(node)) return node;
  for (const char* k : {"nodes", "floating_nodes"})
    for (const auto& n : node.value(k, json::array()))
      if (json v = swayView(n, match); !v.is_null()) return v;
  return nullptr;
}

json swayView(const std::function<bool(const json&)>& match) {
  return swayView(json::parse(sh("swaymsg -t get_tree -r"), nullptr, false), match);
}

json swayViewById(unsigned long id) {
  return swayView([&](const json& v) { return v.value("id", 0ul) == id; });
}

}  // namespace

void activateWindow(unsigned long window) {
  if (onSway())
    sh("swaymsg '[con_id=" + std::to_string(window) + "] focus' >/dev/null");
  else
    sh("xdotool windowactivate --sync " + std::to_string(window) + " 2>/dev/null");
}

App::App(const std::string& command) {
  std::string quoted;
  for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  std::string out =
      sh(std::string(DESKBRIDGE_SOURCE_DIR) + "/scripts/desktop app -d '" + desktopDir() + "' '" + quoted + "'");
  // atoi gives 0 for output that is not a number, so an error message from the script ends in the
  // exception below.
  pid = std::atoi(out.c_str());
  if (pid <= 0) throw std::runtime_error("could not start " + command);
  if (onSway()) {  // the desktop script waited for the view
    if (!waitUntil(10, [&] { return (win_ = findWindow()) != 0; }))
      throw std::runtime_error("no view shown by " + command + "\n" + sh("swaymsg -t get_tree 2>&1"));
    return;
  }
  // Managed is not yet shown: wait until the window is viewable.
  auto shown = [&] { return (win_ = findWindow()) != 0; };
  // Each poll stores its result in win_, so window() has the id as soon as the wait succeeds.
  if (waitUntil(10, shown)) return;
  // A managed window that stays hidden was seen once in CI: what the desktop
  // shows goes to the test's output, and the window manager is asked once to
  // activate the process's managed windows before the test gives up.
  std::string seen = whyNoWindow();
  std::fprintf(stderr, "no window shown by %s after 10 s:\n%s\n", command.c_str(), seen.c_str());
  std::string p = std::to_string(pid);
  sh("for w in $(xdotool search --pid " + p +
     " 2>/dev/null); do "
     "xprop -root _NET_CLIENT_LIST | grep -q \"$(printf '0x%x' \"$w\")\\b\" && xdotool windowactivate \"$w\"; "
     "done 2>/dev/null");
  if (!waitUntil(5, shown)) throw std::runtime_error("no window shown by " + command + "\n" + whyNoWindow());
}

std::string App::whyNoWindow() const {
  std::string p = std::to_string(pid);
  // The braces group the commands so that one redirection catches all their errors, and a command
  // that fails does not stop those after it.
  return sh("{ ps -o stat=,etime= -p " + p +
            " || echo 'process gone'; "
            "xprop -root _NET_SHOWING_DESKTOP _NET_CURRENT_DESKTOP _NET_ACTIVE_WINDOW; "
            "for w in $(xdotool search --pid " +
            p +
            " 2>/dev/null); do echo \"window $w:\"; "
            "xwininfo -id $w | grep -E 'Map State|geometry'; "
            "xprop -id $w WM_STATE _NET_WM_STATE _NET_WM_DESKTOP _NET_WM_WINDOW_TYPE; done; "
            "echo 'apps.log:'; tail -n 20 '" +
            desktopDir() + "/apps.log'; } 2>&1");
}

App::~App() {
  if (pid > 0) {
    kill(pid, SIGTERM);
    // Gone, or a zombie nobody reaps (the desktop script started it).
    waitUntil(2, [&] {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      if (!stat || !std::getline(stat, line)) return true;
      // The program name stands in parentheses and may itself hold spaces or parentheses, so the
      // state is found from the last one: in "123 (a b) Z 1" it is two characters after the ')'.
      auto close = line.rfind(')');
      return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
    });
    kill(pid, SIGKILL);
  }
}

unsigned long App::window() const { return win_; }

unsigned long App::findWindow() const {
  if (onSway()) return swayView([&](const json& v) { return v.value("pid", 0) == pid; }).value("id", 0ul);
  std::string ids = sh("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null");
  std::istringstream in(ids);
  std::string id;
  // xdotool prints ids in decimal and xprop in hexadecimal, hence the conversion: 4194307 is
  // looked up as 0x400003. Being in this list is what makes a window managed.
  std::string clients = sh("xprop -root _NET_CLIENT_LIST");
  while (in >> id) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", std::stoul(id));
    if (clients.find(hex) != std::string::npos) return std::stoul(id);
  }
  return 0;
}

Bridge::Bridge(const std::vector<std::string>& env) : Bridge(std::vector<std::string>{DESKBRIDGE_BIN}, env) {}

Bridge::Bridge(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe");
  // Standard error goes to a file rather than a third pipe, so the bridge cannot block on it and
  // stderrText can read it at any time.
  char tmpl[] = "/tmp/e2e-stderr-XXXXXX";
  int errFd = mkstemp(tmpl);
  errPath_ = tmpl;
  pid_ = testsupport::spawnChild(argv, toChild[0], fromChild[1], errFd, "", env);
  // The parent must drop its copies of the child's ends; with the write end still open here, a
  // read would never see end of file after the bridge exits.
  close(toChild[0]);
  close(fromChild[1]);
  close(errFd);
  signal(SIGPIPE, SIG_IGN);  // a bridge that died shows as a failed write
  in_ = toChild[1];
  out_ = fromChild[0];
}

Bridge::~Bridge() {
  // The bridge has to be reaped before its output pipe is closed and its stderr file removed.
  finish();
  close(out_);
  unlink(errPath_.c_str());
}

int Bridge::finish() {
  if (in_ >= 0) {
    close(in_);
    // -1 marks the child as already reaped, so a second finish, or one after killWith, returns the
    // stored status instead of waiting again. The status is waitpid's raw value.
    in_ = -1;
    waitpid(pid_, &status_, 0);
  }
  return status_;
}

// Does not read a reply. If one comes, it stays queued, and the next run takes it as its own.
void Bridge::send(const json& request) {
  if (in_ < 0) throw std::runtime_error("the bridge's input is closed");
  std::string line = request.dump() + "\n";
  if (write(in_, line.data(), line.size()) != ssize_t(line.size())) throw std::runtime_error("write");
}

int Bridge::killWith(int sig) {
  if (in_ < 0) return status_;
  kill(pid_, sig);
  waitpid(pid_, &status_, 0);
  close(in_);
  in_ = -1;
  return status_;
}

json Bridge::run(const json& request) {
  if (in_ < 0) throw std::runtime_error("the bridge's input is closed");
  std::string line = request.dump() + "\n";
  if (write(in_, line.data(), line.size()) != ssize_t(line.size())) throw std::runtime_error("write");
  for (;;) {
    auto nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string reply = pending_.substr(0, nl);
      // Whatever followed the newline stays in pending_ for the next call, as one read may bring
      // more than one line.
      pending_.erase(0, nl + 1);
      return json::parse(reply);
    }
    pollfd p{out_, POLLIN, 0};
    // The 60 seconds limit each wait for more data, not the whole reply.
    if (poll(&p, 1, 60000) <= 0) throw std::runtime_error("no reply to " + request.dump());
    char buf[65536];
    ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) throw std::runtime_error("bridge ended before replying to " + request.dump());
    pending_.append(buf, size_t(n));
  }
}

std::string Bridge::stderrText() {
  std::ifstream in(errPath_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Geometry xwininfo(unsigned long window) {
  std::string out = sh("xwininfo -id " + std::to_string(window));
  Geometry g;
  auto num = [&](const std::string& key) {
    auto at = out.find(key);
    // A missing key gives 0, so a window that is gone yields an all-zero geometry.
    return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + key.size());
  };
  g.x = num("Absolute upper-left X:");
  g.y = num("Absolute upper-left Y:");
  g.w = num("Width:");
  g.h = num("Height:");
  return g;
}

Geometry windowArea(unsigned long window) {
  if (!onSway()) return xwininfo(window);
  json v = swayViewById(window);
  if (v.is_null()) return {};
  const json &r = v["rect"], &s = v["window_rect"];
  // window_rect is relative to rect: a rect at x 100 with a window_rect at x 2 puts the content at
  // 102. The size is the content's own.
  return {r["x"].get<int>() + s["x"].get<int>(), r["y"].get<int>() + s["y"].get<int>(), s["width"], s["height"]};
}

unsigned long windowTitled(const std::string& title) {
  if (onSway()) return swayView([&](const json& v) { return v.value("name", "") == title; }).value("id", 0ul);
  // The title is used as a regular expression inside single quotes, so it must hold no quote and
  // no characters special to a pattern. The first of several matches wins.
  std::string id = sh("xdotool search --onlyvisible --name '^" + title + "$' | head -1");
  return id.empty() ? 0 : std::stoul(id);
}

std::vector<json> jsonLines(const std::string& path) {
  std::vector<json> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // Lines that do not parse are skipped, and a missing file gives an empty list.
    json j = json::parse(line, nullptr, false);
    if (!j.is_discarded()) out.push_back(j);
  }
  return out;
}

std::pair<int, int> pointerLocation() {
  int x = -1, y = -1;
  std::sscanf(sh("xdotool getmouselocation").c_str(), "x:%d y:%d", &x, &y);
  return {x, y};
}

bool nothingPressed() {
  Display* d = XOpenDisplay(nullptr);
  // Without a display nothing can be known, so the answer is false rather than "nothing pressed".
  if (!d) return false;
  Window root = None, child = None;
  int rx, ry, wx, wy;
  unsigned mask = 0;
  XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
  char keys[32];
  // The keymap has one bit per key code, 256 in 32 bytes, so any non-zero byte means a key is
  // down.
  XQueryKeymap(d, keys);
  XCloseDisplay(d);
  bool anyKey = false;
  for (char k : keys) anyKey = anyKey || k != 0;
  // Caps Lock is not among the modifiers tested, so leaving it switched on does not count as
  // pressed.
  return !anyKey && (mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)) == 0 &&
         (mask & (ShiftMask | ControlMask | Mod1Mask)) == 0;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

nlohmann::json outerFrame(unsigned long window) {
  if (onSway()) {
    json v = swayViewById(window);
    if (v.is_null()) return nullptr;
    const json& r = v["rect"];
    int title = v["deco_rect"]["height"];
    return {{"x", r["x"]}, {"y", r["y"].get<int>() - title}, {"w", r["width"]}, {"h", r["height"].get<int>() + title}};
  }
  Geometry g = xwininfo(window);
  std::string ext = sh("xprop -id " + std::to_string(window) + " _NET_FRAME_EXTENTS | sed 's/.*= //'");
  int l = 0, r = 0, t = 0, b = 0;
  // The extents come as left, right, top, bottom. With 1, 1, 24, 1 a 640x480 window at 100,100
  // becomes 642x505 at 99,76. Without the property sscanf matches nothing and the zeros stay.
  std::sscanf(ext.c_str(), "%d, %d, %d, %d", &l, &r, &t, &b);
  return {{"x", g.x - l}, {"y", g.y - t}, {"w", g.w + l + r}, {"h", g.h + t + b}};
}

json node(const json& tree, const std::string& role, const std::string& label) {
  for (auto& n : tree["nodes"])
    if (n["role"] == role && n.value("label", "") == label) return n;
  // Null tells the caller that nothing matched. A node without a label matches an empty one.
  return json();
}

// Needs a node that came from this tree, as path and windowId belong together. Label and frame are
// copied only when present, and the caller may add fields, such as the value for setValue.
json ref(pid_t pid, const json& tree, const json& n, const std::string& cmd) {
  json r = {{"cmd", cmd}, {"pid", pid}, {"path", n["path"]}, {"role", n["role"]}, {"windowId", tree["windowId"]}};
  if (n.contains("label")) r["label"] = n["label"];
  if (n.contains("frame")) r["frame"] = n["frame"];
  return r;
}

}  // namespace e2e
