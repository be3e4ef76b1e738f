// Faults on the real desktop: applications that stop answering or die between
// two requests, an X server or accessibility bus that goes away while the
// bridge runs, and a parent that stops reading. Every request must be
// answered within bounded time with a clear message, the bridge must never
// crash or write to standard error, and it ends with status 0 at the end of
// its input.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "e2e_support.h"

namespace {

using e2e::App;
using e2e::json;
using e2e::sh;

const std::string kForm = "/usr/bin/python3 " DESKBRIDGE_SOURCE_DIR "/tests/e2e/apps/form_app.py";

double seconds(const std::function<void()>& fn) {
  auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The first node of a tree reply with this role and label or value.
json node(const json& tree, const std::string& role, const std::string& text) {
  for (auto& n : tree["nodes"])
    if (n["role"] == role && (n.value("label", "") == text || n.value("value", "") == text)) return n;
  return json();
}

// A tree of the application once its accessibility tree has come up.
json treeOf(e2e::Bridge& bridge, pid_t pid) {
  json t;
  e2e::waitUntil(10, [&] {
    t = bridge.run({{"cmd", "tree"}, {"pid", pid}});
    return t.value("ok", false) && !t["nodes"].empty();
  });
  return t;
}

// An element reference to a node of a tree reply.
json ref(const json& tree, pid_t pid, const json& n, const std::string& cmd) {
  json r = {{"cmd", cmd}, {"pid", pid}, {"windowId", tree["windowId"]}, {"path", n["path"]}, {"role", n["role"]}};
  if (n.contains("label")) r["label"] = n["label"];
  if (n.contains("frame")) r["frame"] = n["frame"];
  return r;
}

// The centre of a node's frame as "x" and "y".
json centre(const json& n) {
  const json& f = n["frame"];
  return {{"x", f["x"].get<double>() + f["w"].get<double>() / 2},
          {"y", f["y"].get<double>() + f["h"].get<double>() / 2}};
}

// True when the process is gone or a zombie.
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!stat || !std::getline(stat, line)) return true;
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// The pid a desktop recorded in DIR/pids for a part ("xvfb", "openbox"...).
pid_t pidOfPart(const std::string& dir, const std::string& name) {
  std::ifstream in(dir + "/pids");
  pid_t pid = 0;
  std::string what;
  while (in >> pid >> what)
    if (what == name) return pid;
  return 0;
}

// A private desktop of the test's own (scripts/desktop), for faults that
// take a desktop down. Stopped with everything it started when it goes.
struct OwnDesktop {
  explicit OwnDesktop(const std::string& app) {
    char tmpl[] = "/tmp/deskbridge-fault-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    dir = tmpl;
    std::string quoted;
    for (char c : app) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    if (e2e::shStatus(std::string(DESKBRIDGE_SOURCE_DIR) + "/scripts/desktop start -d '" + dir + "' -s 1024x768 '" +
                      quoted + "' >/dev/null") != 0)
      throw std::runtime_error("the desktop did not start");
    std::ifstream in(dir + "/env");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("export ", 0) != 0) continue;
      auto eq = line.find('=');
      std::string value = line.substr(eq + 1);
      if (value.size() >= 2 && value.front() == '\'') value = value.substr(1, value.size() - 2);
      env.push_back(line.substr(7, eq - 7) + "=" + value);
    }
  }
  ~OwnDesktop() {
    e2e::shStatus(std::string(DESKBRIDGE_SOURCE_DIR) + "/scripts/desktop stop -d '" + dir + "'");
    e2e::shStatus("rm -rf '" + dir + "'");
  }
  // The pid the desktop recorded for a part ("xvfb", "atspi-bus", "app"...).
  pid_t pidOf(const std::string& name) const { return pidOfPart(dir, name); }
  std::string dir;
  std::vector<std::string> env;
};

TEST(Faults, AStoppedApplicationOnlyCostsBoundedWaitsInEveryCommand) {
  E2E_REQUIRE_DESKTOP();
  App form(kForm);
  e2e::Bridge bridge;
  json t = treeOf(bridge, form.pid);
  json count = node(t, "Button", "Count");
  json name = node(t, "TextField", "Name:");
  ASSERT_FALSE(count.is_null()) << t.dump();
  sh("xdotool windowactivate --sync " + std::to_string(form.window()));
  json front = {{"pid", form.pid}, {"windowId", form.window()}};
  json at = centre(node(t, "StaticText", "Pressed 0"));
  json setName = ref(t, form.pid, name, "setValue");
  setName["value"] = "Bob";
  struct Case {
    json request;
    double bound;  // seconds
  };
  // The bounds: the gate's 1.5 s plus the accessibility time-outs the window
  // tests may spend, and one time-out per element read otherwise.
  std::vector<Case> cases = {
      {{{"cmd", "click"}, {"x", at["x"]}, {"y", at["y"]}, {"front", front}}, 6},
      {{{"cmd", "type"}, {"text", "a"}, {"front", front}}, 6},
      {{{"cmd", "click"}, {"x", at["x"]}, {"y", at["y"]}, {"front", front}, {"background", true}}, 4},
      {{{"cmd", "type"}, {"text", "a"}, {"front", front}, {"background", true}}, 4},
      {{{"cmd", "front"}, {"pid", form.pid}, {"windowId", form.window()}}, 6},
      {{{"cmd", "openMenu"}, {"pid", form.pid}, {"index", 0}}, 4},
      {{{"cmd", "menuPath"}, {"pid", form.pid}, {"path", {"File", "New"}}}, 4},
      {{{"cmd", "elementAt"}, {"pid", form.pid}, {"x", at["x"]}, {"y", at["y"]}}, 4},
      {ref(t, form.pid, count, "press"), 4},
      {setName, 4},
      {ref(t, form.pid, name, "readValue"), 4},
      {ref(t, form.pid, name, "focusElement"), 4},
      {{{"cmd", "activate"}, {"pid", form.pid}, {"windowId", form.window()}}, 4},
      {{{"cmd", "apps"}}, 1},
  };
  kill(form.pid, SIGSTOP);
  for (auto& c : cases) {
    json reply;
    double took = seconds([&] { reply = bridge.run(c.request); });
    EXPECT_LT(took, c.bound) << c.request << " -> " << reply;
    EXPECT_TRUE(reply.contains("ok")) << reply;
    std::printf("%-12s %.2f s %s\n", c.request["cmd"].get<std::string>().c_str(), took, reply.dump().c_str());
  }
  kill(form.pid, SIGCONT);
  EXPECT_TRUE(e2e::waitUntil(2, e2e::nothingPressed));
  EXPECT_EQ(bridge.stderrText(), "");
}

TEST(Faults, AnApplicationStoppedDuringATreeGivesAPartialOrFailedAnswerInBoundedTime) {
  E2E_REQUIRE_DESKTOP();
  App factory("gtk3-widget-factory");
  e2e::Bridge bridge;
  size_t whole = treeOf(bridge, factory.pid)["nodes"].size();
  // The stop lands at different moments of the walk; some of them while a
  // large batch of calls is still being written to the application.
  for (int delayMs : {0, 2, 5, 10, 20, 30, 45, 60}) {
    std::jthread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      kill(factory.pid, SIGSTOP);
    });
    json t;
    double took = seconds([&] { t = bridge.run({{"cmd", "tree"}, {"pid", factory.pid}, {"maxNodes", 5000}}); });
    stopper.join();
    kill(factory.pid, SIGCONT);
    EXPECT_LT(took, 4.0) << "stopped after " << delayMs << " ms";
    // Either the walk ended before the stop, or it says what it missed.
    EXPECT_TRUE(t.value("ok", true) == false || t.value("partial", false) || t["nodes"].size() == whole)
        << "stopped after " << delayMs << " ms: " << t["nodes"].size() << " of " << whole << " nodes";
    json again = treeOf(bridge, factory.pid);
    EXPECT_EQ(again["partial"], false) << "a whole tree once it answers again";
  }
  EXPECT_EQ(bridge.stderrText(), "");
}

// A window manager that handles requests late must still carry out each
// move and resize as asked: no request may undo an earlier one that the
// window manager had not handled yet when it was sent.
TEST(Faults, AWindowManagerThatAnswersLateStillPlacesTheWindowAsAsked) {
  E2E_REQUIRE_DESKTOP();
  App term("xterm -T e2e-late-wm -geometry 50x10+100+100");
  pid_t wm = pidOfPart(e2e::desktopDir(), "openbox");
  ASSERT_GT(wm, 0);
  e2e::Bridge bridge;
  json set;
  double took;
  {
    // The window manager runs again however the request ends: the tests
    // after this one share the desktop.
    kill(wm, SIGSTOP);
    std::shared_ptr<void> resume(nullptr, [wm](void*) { kill(wm, SIGCONT); });
    took = seconds([&] {
      set = bridge.run({{"cmd", "setFrame"},
                        {"pid", term.pid},
                        {"windowId", term.window()},
                        {"x", 400},
                        {"y", 300},
                        {"w", 500},
                        {"h", 300}});
    });
  }
  ASSERT_ACCESSIBLE(set);
  EXPECT_EQ(set["ok"], true) << set.dump();
  EXPECT_LT(took, 5.0) << "each placement waits a bounded time for the window manager";
  json f;
  EXPECT_TRUE(e2e::waitUntil(3, [&] {
    f = e2e::outerFrame(term.window());
    return f["x"] == 400 && f["y"] == 300;
  })) << f.dump();
  EXPECT_NEAR(f["w"].get<int>(), 500, 12);
  EXPECT_NEAR(f["h"].get<int>(), 300, 20);
  EXPECT_EQ(bridge.stderrText(), "");
}

TEST(Faults, AnApplicationKilledAfterASnapshotIsReportedGone) {
  E2E_REQUIRE_DESKTOP();
  App form(kForm);
  e2e::Bridge bridge;
  json t = treeOf(bridge, form.pid);
  json count = node(t, "Button", "Count");
  ASSERT_FALSE(count.is_null()) << t.dump();
  std::string window = std::to_string(form.window());
  json front = {{"pid", form.pid}, {"windowId", form.window()}};
  json at = centre(count);
  kill(form.pid, SIGKILL);
  ASSERT_TRUE(e2e::waitUntil(5, [&] { return ended(form.pid); }));
  ASSERT_TRUE(e2e::waitUntil(
      5, [&] { return sh("xprop -root _NET_CLIENT_LIST").find(sh("printf 0x%x " + window)) == std::string::npos; }));
  std::string gone = "That window isn't open any more (window " + window + ").";
  struct Case {
    json request;
    std::string error;
  };
  std::vector<Case> cases = {
      {ref(t, form.pid, count, "press"), gone},
      {ref(t, form.pid, count, "readValue"), gone},
      {{{"cmd", "tree"}, {"pid", form.pid}, {"windowId", form.window()}}, gone},
      {{{"cmd", "tree"}, {"pid", form.pid}}, "That app has no open window to read."},
      {{{"cmd", "activate"}, {"pid", form.pid}, {"windowId", form.window()}}, "That app isn't running."},
      {{{"cmd", "click"}, {"x", at["x"]}, {"y", at["y"]}, {"front", front}, {"background", true}},
       "NEEDS_FRONT:app is not running"},
      {{{"cmd", "type"}, {"text", "a"}, {"front", front}, {"background", true}}, "NEEDS_FRONT:app is not running"},
  };
  for (auto& c : cases) {
    json reply;
    double took = seconds([&] { reply = bridge.run(c.request); });
    EXPECT_EQ(reply["error"], c.error) << c.request;
    EXPECT_LT(took, 1.0) << c.request;
  }
  // Front mode tries for its 1.5 seconds, then names what is in front.
  json click;
  double took = seconds([&] {
    click = bridge.run({{"cmd", "click"}, {"x", at["x"]}, {"y", at["y"]}, {"front", front}});
  });
  EXPECT_EQ(click["error"].get<std::string>().rfind("NOT_FRONT:", 0), 0u) << click;
  EXPECT_LT(took, 2.5);
  EXPECT_TRUE(e2e::nothingPressed());
  EXPECT_EQ(bridge.stderrText(), "");
}

TEST(Faults, TheXServerGoingAwayGivesClearErrorsAndAnOrderlyEnd) {
  E2E_REQUIRE_DESKTOP();
  OwnDesktop desk(kForm);
  pid_t form = desk.pidOf("app");
  e2e::Bridge bridge(desk.env);
  json t = treeOf(bridge, form);
  ASSERT_EQ(t["ok"], true) << t.dump();
  json count = node(t, "Button", "Count");
  json apps = bridge.run({{"cmd", "apps"}});
  ASSERT_EQ(apps["apps"].size(), 1u) << apps;

  pid_t xvfb = desk.pidOf("xvfb");
  ASSERT_GT(xvfb, 0);
  kill(xvfb, SIGKILL);
  ASSERT_TRUE(e2e::waitUntil(5, [&] { return ended(xvfb); }));

  const std::string gone = "The X display is gone: nothing on the desktop can be seen or used any more.";
  json front = {{"pid", form}, {"windowId", t["windowId"]}};
  std::vector<json> requests = {
      {{"cmd", "apps"}},
      {{"cmd", "tree"}, {"pid", form}},
      ref(t, form, count, "press"),
      {{"cmd", "click"}, {"x", 10}, {"y", 10}},
      {{"cmd", "click"}, {"x", 10}, {"y", 10}, {"front", front}},
      {{"cmd", "type"}, {"text", "a"}, {"front", front}, {"background", true}},
      {{"cmd", "move"}, {"x", 10}, {"y", 10}},
      {{"cmd", "capture"}, {"out", desk.dir + "/after.jpg"}},
      {{"cmd", "perms"}},
      {{"cmd", "activate"}, {"pid", form}},
  };
  for (const json& q : requests) {
    json reply;
    double took = seconds([&] { reply = bridge.run(q); });
    EXPECT_EQ(reply["error"], gone) << q << " -> " << reply;
    EXPECT_LT(took, 1.0) << q;
  }
  EXPECT_EQ(bridge.run({{"cmd", "ping"}})["pong"], true);
  EXPECT_EQ(bridge.run({{"cmd", "ocr"}, {"path", desk.dir + "/none.png"}})["error"], "Couldn't read the image.");
  int status = bridge.finish();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(bridge.stderrText(), "");
  EXPECT_FALSE(std::ifstream(desk.dir + "/after.jpg").good());
}

TEST(Faults, TheAccessibilityBusGoingAwayGivesClearErrorsWithoutHanging) {
  E2E_REQUIRE_DESKTOP();
  OwnDesktop desk(kForm);
  pid_t form = desk.pidOf("app");
  e2e::Bridge bridge(desk.env);
  json t = treeOf(bridge, form);
  ASSERT_EQ(t["ok"], true) << t.dump();
  json count = node(t, "Button", "Count");

  // The launcher that owns the accessibility bus's name on this desktop's
  // session bus (not always the one the desktop started: a name request can
  // start another), the bus daemon at the address it gives, and the registry.
  std::string session;
  for (const auto& e : desk.env)
    if (e.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0) session = e.substr(25);
  std::string onBus = "DBUS_SESSION_BUS_ADDRESS='" + session + "' dbus-send --session --print-reply=literal ";
  std::string owner = sh(onBus +
                         "--dest=org.freedesktop.DBus /org/freedesktop/DBus "
                         "org.freedesktop.DBus.GetConnectionUnixProcessID string:org.a11y.Bus");
  std::string address = sh(onBus + "--dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress");
  address = address.substr(address.find_first_not_of(' '));
  address = address.substr(0, address.find(','));
  std::vector<pid_t> parts;
  for (pid_t p : {pid_t(std::atoi(owner.c_str() + owner.find_last_of(' ') + 1)), desk.pidOf("atspi-bus"),
                  desk.pidOf("atspi-registry")})
    if (p > 0 && !ended(p)) parts.push_back(p);
  std::istringstream daemons(sh("pgrep -f -- '--address=" + address + "'"));
  size_t before = parts.size();
  for (pid_t p; daemons >> p;) parts.push_back(p);
  ASSERT_GT(parts.size(), before) << "no accessibility bus daemon at " << address;
  for (pid_t p : parts) kill(p, SIGKILL);
  ASSERT_TRUE(e2e::waitUntil(5, [&] {
    for (pid_t p : parts)
      if (!ended(p)) return false;
    return true;
  }));

  for (const json& q : {json{{"cmd", "tree"}, {"pid", form}}, ref(t, form, count, "press"),
                        json{{"cmd", "focused"}, {"pid", form}}, json{{"cmd", "perms"}}}) {
    json reply;
    double took = seconds([&] { reply = bridge.run(q); });
    EXPECT_LT(took, 4.0) << q;
    std::printf("%s %.2f s %s\n", q["cmd"].get<std::string>().c_str(), took, reply.dump().substr(0, 300).c_str());
    if (q["cmd"] == "tree") {
      bool refused = reply["ok"] == false || reply["nodes"].empty();
      EXPECT_TRUE(refused) << reply.dump().substr(0, 300);
    }
  }
  // The window server still serves what needs no accessibility.
  json apps = bridge.run({{"cmd", "apps"}});
  EXPECT_EQ(apps["ok"], true) << apps;
  int status = bridge.finish();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(bridge.stderrText(), "");
}

TEST(Faults, AParentThatStopsReadingEndsTheBridgeQuietly) {
  E2E_REQUIRE_DESKTOP();
  int in[2], out[2], err[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    close(err[0]);
    close(err[1]);
    execl(DESKBRIDGE_BIN, DESKBRIDGE_BIN, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  close(out[0]);  // the parent stops reading
  signal(SIGPIPE, SIG_IGN);
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += "{\"cmd\":\"apps\"}\n";
  ASSERT_GT(write(in[1], lines.data(), lines.size()), 0);
  // The bridge ends at its first reply that cannot be written, with its input
  // still open.
  int status = 0;
  bool ended = e2e::waitUntil(10, [&] { return waitpid(pid, &status, WNOHANG) == pid; });
  close(in[1]);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(ended) << "still running with nobody reading";
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  char buf[256];
  EXPECT_EQ(read(err[0], buf, sizeof buf), 0) << "wrote to stderr";
  close(err[0]);
}

}  // namespace
