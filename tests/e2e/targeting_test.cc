// The foreground gate and background targeting with real applications: input
// aimed at a window that is not in front either reaches it (background mode,
// or front mode after bringing it forward) or is refused with the reason that
// stands in the way. Checked with xdotool, xprop and what the applications
// print.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "e2e_support.h"

namespace {

using e2e::App;
using e2e::json;
using e2e::sh;

const std::string kForm = "/usr/bin/python3 " DESKBRIDGE_SOURCE_DIR "/tests/e2e/apps/form_app.py";
const std::string kTwo = "/usr/bin/python3 " DESKBRIDGE_SOURCE_DIR "/tests/e2e/apps/two_windows.py";

std::string activeWindow() { return sh("xdotool getactivewindow"); }

void activate(unsigned long win) {
  sh("xdotool windowactivate --sync " + std::to_string(win) + " 2>/dev/null");
  e2e::waitUntil(2, [&] { return activeWindow() == std::to_string(win); });
}

// The visible window of this process with exactly this title.
unsigned long windowNamed(pid_t pid, const std::string& title) {
  std::string id = sh("xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^" + title +
                      "$' 2>/dev/null | head -1");
  return id.empty() ? 0 : std::stoul(id);
}

// The centre of a window's visible frame.
json centreOf(unsigned long window) {
  json f = e2e::outerFrame(window);
  return {{"x", f["x"].get<int>() + f["w"].get<int>() / 2}, {"y", f["y"].get<int>() + f["h"].get<int>() / 2}};
}

// The first node of a tree reply with this role and label or value.
json node(const json& tree, const std::string& role, const std::string& text) {
  for (auto& n : tree["nodes"])
    if (n["role"] == role && (n.value("label", "") == text || n.value("value", "") == text)) return n;
  return json();
}

// A pid that belonged to a process that has ended.
pid_t endedPid() {
  pid_t p = fork();
  if (p == 0) _exit(0);
  int st = 0;
  waitpid(p, &st, 0);
  return p;
}

// A click request at a point with a front object in background mode.
json bgClick(json front, const json& at) {
  json q = {{"cmd", "click"}, {"front", std::move(front)}, {"background", true}};
  if (!at.is_null()) q.update(at);
  return q;
}

TEST(Targeting, BackgroundRefusalsNameWhatStandsInTheWayAndTheRestArrives) {
  E2E_REQUIRE_DESKTOP();
  std::string out = e2e::desktopDir() + "/two-windows.out";
  std::remove(out.c_str());
  App two(kTwo + " > " + out);
  App term("xterm -T e2e-target-term -geometry 40x6+100+650");
  unsigned long first = 0, second = 0;
  ASSERT_TRUE(e2e::waitUntil(5, [&] {
    first = windowNamed(two.pid, "First");
    second = windowNamed(two.pid, "Second");
    return first && second;
  }));
  e2e::Bridge bridge;
  activate(first);
  json app = {{"pid", two.pid}};
  json toFirst = {{"pid", two.pid}, {"windowId", first}};
  json toSecond = {{"pid", two.pid}, {"windowId", second}};

  struct Case {
    json request;
    std::string error;  // empty: succeeds in background mode
  };
  // With the application in front, its focused window is known.
  json keys = bridge.run({{"cmd", "type"}, {"text", "x"}, {"front", toSecond}, {"background", true}});
  EXPECT_EQ(keys["error"], "NEEDS_FRONT:keys would go to another window of the app") << keys;
  std::vector<Case> cases = {
      {bgClick({{"pid", two.pid}, {"windowId", term.window()}}, centreOf(term.window())), "NEEDS_FRONT:window is gone"},
      {bgClick(toFirst, centreOf(second)), "NEEDS_FRONT:point is outside the window"},
      {bgClick(app, centreOf(term.window())), "NEEDS_FRONT:no window of the app at that point"},
      {bgClick(app, json()), "NEEDS_FRONT:no point and no window"},
      {bgClick({{"pid", 0}}, centreOf(first)), "NEEDS_FRONT:no app named"},
      {{{"cmd", "click"}, {"x", 5}, {"y", 5}, {"background", true}}, "NEEDS_FRONT:no app named"},
      {bgClick({{"pid", endedPid()}}, centreOf(first)), "NEEDS_FRONT:app is not running"},
      // Keys to the focused window arrive though another application is in front.
      {{{"cmd", "type"}, {"text", "bg\n"}, {"front", toFirst}, {"background", true}}, ""},
      // A click without a window number goes to the window under the point.
      {bgClick(app, centreOf(second)), ""},
  };
  activate(term.window());
  sh("xdotool mousemove 5 5");  // the pointer is nowhere near
  for (auto& c : cases) {
    json reply = bridge.run(c.request);
    if (c.error.empty()) {
      EXPECT_EQ(reply["ok"], true) << c.request << " -> " << reply;
      EXPECT_EQ(reply["background"], true);
    } else {
      EXPECT_EQ(reply["error"], c.error) << c.request << " -> " << reply;
    }
  }
  EXPECT_EQ(activeWindow(), std::to_string(term.window())) << "background mode brought nothing forward";
  EXPECT_TRUE(e2e::waitUntil(5, [&] {
    std::string text = e2e::readFile(out);
    return text.find(R"({"window": "First", "text": "bg"})") != std::string::npos &&
           text.find(R"({"window": "Second", "presses": 1})") != std::string::npos;
  })) << e2e::readFile(out);

  // The menu bar is the front application's.
  json menu = bridge.run({{"cmd", "openMenu"}, {"front", app}, {"background", true}});
  EXPECT_EQ(menu["error"], "NEEDS_FRONT:menu bar belongs to the front app") << menu;
  // One window minimised: it is not on screen, though the application shows.
  json secondAt = centreOf(second);
  sh("xdotool windowminimize --sync " + std::to_string(second));
  EXPECT_EQ(bridge.run(bgClick(toSecond, secondAt))["error"], "NEEDS_FRONT:window is not on screen");
  // Both minimised: the application is hidden, and stays so.
  sh("xdotool windowminimize --sync " + std::to_string(first));
  EXPECT_EQ(bridge.run({{"cmd", "type"}, {"text", "x"}, {"front", app}, {"background", true}})["error"],
            "NEEDS_FRONT:app is hidden");
  EXPECT_EQ(bridge.run({{"cmd", "apps"}})["ok"], true);
  EXPECT_EQ(sh("xprop -id " + std::to_string(first) + " WM_STATE | grep -c Iconic"), "1");
  EXPECT_TRUE(e2e::nothingPressed());
  EXPECT_EQ(bridge.stderrText(), "");
}

TEST(Targeting, FrontModeBringsACoveredWindowForwardAndClicksIt) {
  E2E_REQUIRE_DESKTOP();
  App form(kForm);
  e2e::Bridge bridge;
  json t;
  ASSERT_TRUE(e2e::waitUntil(10, [&] {
    t = bridge.run({{"cmd", "tree"}, {"pid", form.pid}});
    return !node(t, "Button", "Count").is_null();
  })) << t.dump();
  json count = node(t, "Button", "Count")["frame"];
  int cx = count["x"].get<int>() + count["w"].get<int>() / 2, cy = count["y"].get<int>() + count["h"].get<int>() / 2;
  // An xterm right over the button.
  App term("xterm -T e2e-cover -geometry 30x4+" + std::to_string(cx - 60) + "+" + std::to_string(cy - 30));
  activate(term.window());
  json front = {{"pid", form.pid}, {"windowId", form.window()}};
  json click = bridge.run({{"cmd", "click"}, {"x", cx}, {"y", cy}, {"front", front}});
  ASSERT_EQ(click["ok"], true) << click;
  EXPECT_FALSE(click.contains("background"));
  EXPECT_EQ(activeWindow(), std::to_string(form.window()));
  EXPECT_TRUE(e2e::waitUntil(3, [&] {
    return !node(bridge.run({{"cmd", "tree"}, {"pid", form.pid}}), "StaticText", "Pressed 1").is_null();
  }));
  // In front, with nothing at the point: the window never becomes ready there.
  auto t0 = std::chrono::steady_clock::now();
  json bare = bridge.run({{"cmd", "click"}, {"x", 1910}, {"y", 1070}, {"front", front}});
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(bare["error"], "NOT_FRONT_WINDOW:" + std::to_string(form.window()) + ":0:nothing:") << bare;
  EXPECT_GT(took, 1.1);
  EXPECT_LT(took, 3.0);
  // Background mode reaches the button under the xterm without raising it.
  activate(term.window());
  json bg = bridge.run({{"cmd", "click"}, {"x", cx}, {"y", cy}, {"front", front}, {"background", true}});
  ASSERT_EQ(bg["ok"], true) << bg;
  EXPECT_EQ(bg["background"], true);
  EXPECT_TRUE(e2e::waitUntil(3, [&] {
    return !node(bridge.run({{"cmd", "tree"}, {"pid", form.pid}}), "StaticText", "Pressed 2").is_null();
  }));
  EXPECT_EQ(activeWindow(), std::to_string(term.window()));
  EXPECT_TRUE(e2e::nothingPressed());
  EXPECT_EQ(bridge.stderrText(), "");
}

}  // namespace
