// Synthesised input of the deskbridge binary on the private desktop, checked
// by what GTK3 windows report of the events they got (with GDK's click
// counts), by xdotool, and by the server's pointer, keyboard and keymap state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "core/text.h"
#include "e2e_support.h"
#include "platform/value_text.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace {

using e2e::App;
using e2e::json;
using e2e::sh;

const std::string kPointerApp = "/usr/bin/python3 " DESKBRIDGE_SOURCE_DIR "/tests/e2e/apps/pointer_app.py";
constexpr int kButton1Mask = 1 << 8;

// A fresh event log for a window title.
std::string freshLog(const std::string& title) {
  std::string path = e2e::desktopDir() + "/" + title + ".jsonl";
  std::remove(path.c_str());
  return path;
}

// A window that logs the pointer and key events it gets
// (tests/e2e/apps/pointer_app.py).
struct EventWindow {
  EventWindow(const std::string& title, int x, int y, int w, int h)
      : log(freshLog(title)),
        app(kPointerApp + " " + log + " " + title + " " + std::to_string(x) + " " + std::to_string(y) + " " +
            std::to_string(w) + " " + std::to_string(h)) {}
  // The events logged so far, of one kind ("" for all), from index from on.
  std::vector<json> events(const std::string& kind = "", size_t from = 0) const {
    auto all = e2e::jsonLines(log);
    std::vector<json> out;
    for (size_t i = from; i < all.size(); ++i)
      if (kind.empty() || all[i]["ev"] == kind) out.push_back(all[i]);
    return out;
  }
  // Waits until n events of a kind are logged.
  bool waitFor(const std::string& kind, size_t n, size_t from = 0) const {
    return e2e::waitUntil(5, [&] { return events(kind, from).size() >= n; });
  }
  // The client area on the screen.
  e2e::Geometry area() const { return e2e::xwininfo(app.window()); }
  // The front object that names this window.
  json front() const { return {{"pid", app.pid}, {"windowId", app.window()}}; }

  std::string log;
  App app;
};

void activate(unsigned long win) {
  sh("xdotool windowactivate --sync " + std::to_string(win));
  e2e::waitUntil(2, [&] { return sh("xdotool getactivewindow") == std::to_string(win); });
}

// A request aimed at a window in background mode.
json background(json request, const EventWindow& w) {
  request["front"] = w.front();
  request["background"] = true;
  return request;
}

// The events with the first button held.
std::vector<json> dragged(const std::vector<json>& motions) {
  std::vector<json> out;
  for (const auto& m : motions)
    if (m["buttons"].get<int>() & kButton1Mask) out.push_back(m);
  return out;
}

// Counts the server's keyboard-map changes from its creation on: the XKB map
// notifications of one physical keyboard device (the core keyboard is told
// twice per change, every other device once).
class KeymapWatch {
 public:
  KeymapWatch() : d_(XOpenDisplay(nullptr)) {
    int op = 0, err = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!d_ || !XkbQueryExtension(d_, &op, &event_, &err, &major, &minor)) return;
    XkbSelectEvents(d_, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
    if (XkbDescPtr core = XkbGetMap(d_, XkbKeyTypesMask, XkbUseCoreKbd)) {
      core_ = core->device_spec;
      XkbFreeKeyboard(core, 0, True);
    }
    XSync(d_, False);
  }
  ~KeymapWatch() {
    if (d_) XCloseDisplay(d_);
  }
  KeymapWatch(const KeymapWatch&) = delete;
  KeymapWatch& operator=(const KeymapWatch&) = delete;
  // The changes seen so far.
  int changes() {
    XSync(d_, False);
    while (XPending(d_) > 0) {
      XEvent e;
      XNextEvent(d_, &e);
      auto& xkb = reinterpret_cast<XkbMapNotifyEvent&>(e);
      if (e.type == event_ && xkb.xkb_type == XkbMapNotify && xkb.device != core_) ++perDevice_[xkb.device];
    }
    int most = 0;
    for (auto [device, n] : perDevice_) most = std::max(most, n);
    return most;
  }
  // The keyboard map's keysyms.
  std::vector<KeySym> keymap() {
    int lo = 0, hi = 0, per = 0;
    XDisplayKeycodes(d_, &lo, &hi);
    KeySym* syms = XGetKeyboardMapping(d_, KeyCode(lo), hi - lo + 1, &per);
    std::vector<KeySym> out(syms, syms + (hi - lo + 1) * per);
    XFree(syms);
    return out;
  }

 private:
  Display* d_;
  int event_ = -1;
  int core_ = -1;
  std::map<int, int> perDevice_;
};

json at(int x, int y) { return {{"x", x}, {"y", y}}; }
json where(const json& e) { return {{"x", e["x"]}, {"y", e["y"]}}; }

TEST(Input, BackgroundPointerReachesOnlyTheTarget) {
  E2E_REQUIRE_DESKTOP();
  EventWindow target("e2e-bg-target", 100, 100, 420, 320);
  EventWindow front("e2e-bg-front", 100, 100, 420, 320);  // covers the target
  activate(front.app.window());
  sh("xdotool mousemove 1500 900");
  auto g = target.area();
  e2e::Bridge bridge;
  json click = bridge.run(background({{"cmd", "click"}, {"x", g.x + 50}, {"y", g.y + 50}}, target));
  ASSERT_ACCESSIBLE(click);
  ASSERT_EQ(click["ok"], true) << click.dump();
  EXPECT_EQ(click["background"], true);
  json drag = bridge.run(background(
      {{"cmd", "drag"}, {"x", g.x + 60}, {"y", g.y + 80}, {"x2", g.x + 260}, {"y2", g.y + 180}, {"ms", 200}}, target));
  ASSERT_EQ(drag["ok"], true) << drag.dump();
  json scroll = bridge.run(background({{"cmd", "scroll"}, {"dy", -80}, {"x", g.x + 100}, {"y", g.y + 100}}, target));
  ASSERT_EQ(scroll["ok"], true) << scroll.dump();

  ASSERT_TRUE(target.waitFor("scroll", 2)) << e2e::readFile(target.log);
  auto presses = target.events("press"), releases = target.events("release");
  ASSERT_EQ(presses.size(), 2u) << e2e::readFile(target.log);
  ASSERT_EQ(releases.size(), 2u) << e2e::readFile(target.log);
  EXPECT_EQ(where(presses[0]), at(g.x + 50, g.y + 50));
  EXPECT_EQ(presses[1]["clicks"], 1);  // the drag's press is not a second click
  EXPECT_EQ(where(presses[1]), at(g.x + 60, g.y + 80));
  EXPECT_EQ(where(releases[1]), at(g.x + 260, g.y + 180));
  auto moves = dragged(target.events("motion"));
  ASSERT_GE(moves.size(), 8u) << e2e::readFile(target.log);  // 200 ms: 12 steps
  EXPECT_EQ(where(moves.back()), at(g.x + 260, g.y + 180));
  for (const auto& s : target.events("scroll")) {
    EXPECT_EQ(s["dir"], "down");
    EXPECT_EQ(where(s), at(g.x + 100, g.y + 100));
  }
  // Nothing reached the front window, the pointer stayed, the front stayed.
  EXPECT_EQ(front.events(), std::vector<json>()) << e2e::readFile(front.log);
  EXPECT_EQ(e2e::pointerLocation(), (std::pair{1500, 900}));
  EXPECT_EQ(sh("xdotool getactivewindow"), std::to_string(front.app.window()));
  EXPECT_TRUE(e2e::nothingPressed());
  EXPECT_EQ(bridge.stderrText(), "");
}

TEST(Input, FrontDragAndScrollArrive) {
  E2E_REQUIRE_DESKTOP();
  EventWindow w("e2e-front-drag", 100, 100, 520, 420);
  auto g = w.area();
  e2e::Bridge bridge;
  json drag = bridge.run({{"cmd", "drag"},
                          {"x", g.x + 40},
                          {"y", g.y + 40},
                          {"x2", g.x + 340},
                          {"y2", g.y + 240},
                          {"ms", 300},
                          {"front", w.front()}});
  ASSERT_ACCESSIBLE(drag);
  ASSERT_EQ(drag["ok"], true) << drag.dump();
  ASSERT_TRUE(w.waitFor("release", 1)) << e2e::readFile(w.log);
  auto presses = w.events("press");
  ASSERT_EQ(presses.size(), 1u) << e2e::readFile(w.log);
  EXPECT_EQ(where(presses[0]), at(g.x + 40, g.y + 40));
  EXPECT_EQ(where(w.events("release")[0]), at(g.x + 340, g.y + 240));
  auto moves = dragged(w.events("motion"));
  ASSERT_GE(moves.size(), 10u) << e2e::readFile(w.log);  // 300 ms: 18 steps
  EXPECT_TRUE(std::is_sorted(moves.begin(), moves.end(), [](const json& a, const json& b) { return a["x"] < b["x"]; }));
  EXPECT_EQ(where(moves.back()), at(g.x + 340, g.y + 240));

  // 80 pixels up and 40 to the right: two wheel clicks up, one to the right.
  size_t before = w.events().size();
  json scroll = bridge.run(
      {{"cmd", "scroll"}, {"dy", 80}, {"dx", -40}, {"x", g.x + 200}, {"y", g.y + 150}, {"front", w.front()}});
  ASSERT_EQ(scroll["ok"], true) << scroll.dump();
  ASSERT_TRUE(w.waitFor("scroll", 3, before)) << e2e::readFile(w.log);
  std::vector<std::string> dirs;
  for (const auto& s : w.events("scroll", before)) dirs.push_back(s["dir"]);
  EXPECT_EQ(dirs, (std::vector<std::string>{"up", "up", "right"}));
  EXPECT_EQ(e2e::pointerLocation(), (std::pair{g.x + 200, g.y + 150}));
  EXPECT_TRUE(e2e::nothingPressed());
}

// Double and triple clicks arrive with GDK's click count; a single click
// right after them stays single. Front mode and background mode alike.
TEST(Input, MultipleClicksArriveAsSuch) {
  E2E_REQUIRE_DESKTOP();
  EventWindow w("e2e-clicks", 100, 100, 420, 320);
  EventWindow cover("e2e-clicks-cover", 700, 100, 300, 200);
  auto g = w.area();
  e2e::Bridge bridge;
  for (bool bg : {false, true}) {
    for (int count : {2, 3, 2, 1}) {
      if (bg) activate(cover.app.window());
      size_t before = w.events().size();
      json click = {{"cmd", "click"}, {"x", g.x + 100}, {"y", g.y + 100}, {"count", count}};
      json reply = bridge.run(bg ? background(click, w) : json(click));
      ASSERT_ACCESSIBLE(reply);
      ASSERT_EQ(reply["ok"], true) << reply.dump();
      ASSERT_TRUE(w.waitFor("release", size_t(count), before)) << e2e::readFile(w.log);
      // GDK reports every press, and after the second and third one more
      // with the click count.
      const std::vector<std::vector<int>> want = {{}, {1}, {1, 1, 2}, {1, 1, 2, 1, 3}};
      std::vector<int> clicks;
      for (const auto& p : w.events("press", before)) clicks.push_back(p["clicks"]);
      EXPECT_EQ(clicks, want[size_t(count)]) << "background " << bg << ": " << e2e::readFile(w.log);
    }
  }
  EXPECT_TRUE(e2e::nothingPressed());
}

// A "type" request binds all the characters the keyboard map lacks in one
// change and restores the map in one more, whatever the mode or route. A
// text with more of them than spare keycodes binds the rest in one more
// change, keeping the bindings it still needs.
TEST(Input, TypingChangesTheKeymapOnceAndRestoresIt) {
  E2E_REQUIRE_DESKTOP();
  EventWindow w("e2e-keymap", 100, 100, 420, 320);
  EventWindow cover("e2e-keymap-cover", 700, 100, 300, 200);
  const std::string text = "\u00e9t\u00e9 \u00fc\U0001F600 \u00f1\u00e9";
  std::u16string letters;  // 25 distinct letters, then the first three again
  for (char16_t c = 0x100; c < 0x119; ++c) letters += c;
  const std::string many = db::toUtf8(letters + u"\u0100\u0101\u0102");
  struct Case {
    std::string text;
    const char* mode;
    bool background;
    int changes;
  };
  const Case cases[] = {
      {text, "keys", false, 2}, {text, "unicode", false, 2}, {text, "keys", true, 2}, {many, "keys", false, 3}};
  e2e::Bridge bridge;
  KeymapWatch watch;
  const auto before = watch.keymap();
  for (const auto& c : cases) {
    std::string what = std::string(c.mode) + (c.background ? " background " : " ") + std::to_string(c.text.size());
    activate((c.background ? cover : w).app.window());
    size_t from = w.events().size();
    int changes = watch.changes();
    json request = {{"cmd", "type"}, {"text", c.text}, {"mode", c.mode}};
    json reply = bridge.run(c.background ? background(request, w) : request);
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    size_t keys = db::graphemeCount(c.text);
    ASSERT_TRUE(w.waitFor("keyup", keys, from)) << what << ": " << e2e::readFile(w.log);
    std::string typed;
    for (const auto& k : w.events("key", from)) typed += k["text"].get<std::string>();
    EXPECT_EQ(typed, c.text) << what;
    EXPECT_TRUE(e2e::waitUntil(3, [&] { return watch.keymap() == before; })) << what;
    EXPECT_EQ(watch.changes() - changes, c.changes) << what;
  }
  EXPECT_TRUE(e2e::nothingPressed());
}

// No key, button or modifier stays down after an input command, whether it
// worked or was refused, in front mode and background mode.
TEST(Input, NothingStaysPressedAfterAnyCommand) {
  E2E_REQUIRE_DESKTOP();
  EventWindow w("e2e-pressed", 100, 100, 420, 320);
  auto g = w.area();
  int x = g.x + 100, y = g.y + 100;
  json points = json::array({json::array({x, y}), json::array({x + 80, y + 40}), json::array({x + 120, y})});
  const json mods = json::array({"shift", "cmd", "alt"});
  const std::vector<std::pair<json, bool>> requests = {
      {{{"cmd", "click"}, {"x", x}, {"y", y}, {"button", "right"}, {"count", 2}, {"mods", mods}}, true},
      {{{"cmd", "hold"}, {"x", x}, {"y", y}, {"button", "middle"}, {"ms", 50}, {"mods", {"ctrl"}}}, true},
      {{{"cmd", "drag"}, {"x", x}, {"y", y}, {"x2", x + 50}, {"y2", y + 50}, {"ms", 50}, {"mods", mods}}, true},
      {{{"cmd", "stroke"}, {"points", points}, {"ms", 100}, {"button", "middle"}, {"mods", {"alt"}}}, true},
      {{{"cmd", "key"}, {"code", 0}, {"mods", {"cmd"}}}, true},
      {{{"cmd", "key"}, {"code", 56}}, true},  // the Shift key itself
      {{{"cmd", "type"}, {"text", "Hi \u00c9\U0001F600~\t"}}, true},
      {{{"cmd", "type"}, {"text", "A\u00e9\U0001F600 x"}, {"mode", "unicode"}}, true},
      {{{"cmd", "scroll"}, {"dy", -40}, {"x", x}, {"y", y}}, true},
      {{{"cmd", "key"}, {"code", 70000}, {"mods", mods}}, false},
      {{{"cmd", "stroke"}, {"points", {{x, y}}}, {"mods", mods}}, false},
      {{{"cmd", "click"}, {"x", x}, {"y", y}, {"mods", mods}, {"front", {{"pid", 999999}}}}, false},
      {background({{"cmd", "click"}, {"x", 1900}, {"y", 1000}, {"mods", mods}}, w), false},
      {background({{"cmd", "click"}, {"x", x}, {"y", y}, {"count", 3}, {"mods", mods}}, w), true},
      {background({{"cmd", "drag"}, {"x", x}, {"y", y}, {"x2", x + 30}, {"y2", y}, {"ms", 50}, {"mods", mods}}, w),
       true},
      {background({{"cmd", "key"}, {"code", 0}, {"mods", mods}}, w), true},
      {background({{"cmd", "type"}, {"text", "Z\u00e9"}}, w), true},
  };
  e2e::Bridge bridge;
  for (const auto& [request, ok] : requests) {
    json reply = bridge.run(request);
    if (reply.value("error", "") == "not available yet") continue;
    EXPECT_EQ(reply["ok"], ok) << request.dump() << " -> " << reply.dump();
    EXPECT_TRUE(e2e::nothingPressed()) << request.dump();
  }
  EXPECT_EQ(bridge.stderrText(), "");
}

}  // namespace
