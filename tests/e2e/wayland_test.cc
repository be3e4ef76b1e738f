// The bridge on a sway desktop (scripts/desktop start --wayland), checked
// against sway's own tree (swaymsg) and the applications' AT-SPI trees.
// These run only on a sway desktop; scripts/e2e --wayland runs them there.
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace {

using e2e::json;

// The sway lane's tests: a desktop that did not start fails them; on the X11
// lane, which leaves them out, run by hand they skip.
#define REQUIRE_SWAY()                                        \
  do {                                                        \
    E2E_REQUIRE_DESKTOP();                                    \
    if (!e2e::onSway()) GTEST_SKIP() << "not a sway desktop"; \
  } while (0)

json swayTree() { return json::parse(e2e::sh("swaymsg -t get_tree -r"), nullptr, false); }

// The view of pid in sway's tree (null when none).
json viewOf(const json& node, int pid) {
  if (node.value("pid", 0) == pid) return node;
  for (const char* k : {"nodes", "floating_nodes"})
    for (const auto& n : node.value(k, json::array()))
      if (json v = viewOf(n, pid); !v.is_null()) return v;
  return nullptr;
}

// An application started through scripts/desktop (which waits for its view).
struct WaylandApp {
  explicit WaylandApp(const std::string& command) {
    std::string quoted;
    for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    pid = std::atoi(e2e::sh(std::string(DESKBRIDGE_SOURCE_DIR) + "/scripts/desktop app -d '" + e2e::desktopDir() +
                            "' '" + quoted + "'")
                        .c_str());
    if (pid <= 0) throw std::runtime_error("could not start " + command);
  }
  ~WaylandApp() {
    kill(pid, SIGTERM);
    e2e::waitUntil(2, [&] { return viewOf(swayTree(), pid).is_null(); });
  }
  json view() const { return viewOf(swayTree(), pid); }
  int64_t id() const { return view().value("id", int64_t{0}); }
  pid_t pid = 0;
};

// The window record of id in an "apps" reply (null when none).
json windowRecord(const json& apps, int64_t id) {
  for (const auto& a : apps.value("apps", json::array()))
    for (const auto& w : a.value("windows", json::array()))
      if (w.value("id", int64_t{-1}) == id) return w;
  return nullptr;
}

TEST(Wayland, AppsWindowsAndPermsFromSway) {
  REQUIRE_SWAY();
  WaylandApp a("zenity --info --title 'Wayland one' --text 'First window'");
  WaylandApp b("zenity --info --title 'Wayland two' --text 'Second window'");
  e2e::Bridge bridge;
  json perms = bridge.run({{"cmd", "perms"}});
  EXPECT_EQ(perms["accessibility"], true) << perms;
  EXPECT_EQ(perms["screen"], true) << perms;
  json apps = bridge.run({{"cmd", "apps"}});
  ASSERT_EQ(apps["ok"], true) << apps;
  for (const WaylandApp* app : {&a, &b}) {
    json view = app->view();
    json w = windowRecord(apps, view["id"]);
    ASSERT_FALSE(w.is_null()) << apps;
    EXPECT_EQ(w["title"], view["name"]) << w;
    EXPECT_EQ((json{{"x", w["x"]}, {"y", w["y"]}, {"w", w["w"]}, {"h", w["h"]}}),
              e2e::outerFrame(view["id"].get<unsigned long>()))
        << w;
  }
  // The focused view's owner is in front.
  int front = viewOf(swayTree(), b.pid)["focused"] ? b.pid : a.pid;
  for (const auto& rec : apps["apps"])
    if (rec["pid"] == a.pid || rec["pid"] == b.pid) {
      EXPECT_EQ(rec["front"], rec["pid"] == front) << rec;
    }
  EXPECT_EQ(bridge.stderrText(), "");
}

TEST(Wayland, ActivateAndSetFrameReadBackFromSway) {
  REQUIRE_SWAY();
  WaylandApp a("zenity --info --title 'Wayland one' --text 'First window'");
  WaylandApp b("zenity --info --title 'Wayland two' --text 'Second window'");
  e2e::Bridge bridge;
  json r = bridge.run({{"cmd", "activate"}, {"pid", a.pid}, {"windowId", a.id()}});
  EXPECT_EQ(r["ok"], true) << r;
  EXPECT_EQ(a.view()["focused"], true);
  r = bridge.run(
      {{"cmd", "setFrame"}, {"pid", a.pid}, {"windowId", a.id()}, {"x", 100}, {"y", 80}, {"w", 500}, {"h", 300}});
  ASSERT_EQ(r["ok"], true) << r;
  json rect = e2e::outerFrame(a.id());
  EXPECT_EQ(rect, (json{{"x", 100}, {"y", 80}, {"w", 500}, {"h", 300}})) << a.view();
  EXPECT_EQ((json{{"x", r["x"]}, {"y", r["y"]}, {"w", r["w"]}, {"h", r["h"]}}), rect) << r;
}

TEST(Wayland, BackgroundRequestsRefusedNothingPosted) {
  REQUIRE_SWAY();
  WaylandApp a("zenity --entry --title 'Wayland entry' --text 'Name'");
  e2e::Bridge bridge;
  json front = {{"pid", a.pid}, {"windowId", a.id()}};
  for (json req : {json{{"cmd", "click"}, {"x", 10}, {"y", 10}}, json{{"cmd", "type"}, {"text", "secret"}},
                   json{{"cmd", "key"}, {"code", 36}}, json{{"cmd", "scroll"}, {"dy", 3}}}) {
    req["background"] = true;
    req["front"] = front;
    json r = bridge.run(req);
    EXPECT_EQ(r["ok"], false) << req;
    EXPECT_EQ(r.value("error", "").rfind("NEEDS_FRONT:Wayland has no per-process delivery", 0), 0u) << r;
  }
  std::string typed = e2e::pyatspi(a.pid, "print(repr(find(app, 'text').queryText().getText(0, -1)))");
  EXPECT_EQ(typed, "''");
  EXPECT_EQ(bridge.stderrText(), "");
}

// The text of the entry of a zenity entry dialog, as its toolkit tells AT-SPI.
std::string entryText(pid_t pid) { return e2e::pyatspi(pid, "print(find(app, 'text').queryText().getText(0, -1))"); }

TEST(Wayland, UnicodeTextAndKeyCombinationsArriveThroughTheKeyboardsOwnKeymap) {
  REQUIRE_SWAY();
  WaylandApp a("zenity --entry --title 'Wayland typing' --text 'Name'");
  std::string inputsBefore = e2e::sh("swaymsg -t get_inputs -r");
  auto bridge = std::make_unique<e2e::Bridge>();
  json front = {{"pid", a.pid}, {"windowId", a.id()}};
  const std::string utf8 = "hello w\xc3\xb6rld \xe2\x9c\x93 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80";
  for (const char* mode : {"keys", "unicode"}) {
    json r = bridge->run({{"cmd", "type"}, {"text", utf8}, {"mode", mode}, {"front", front}});
    ASSERT_EQ(r["ok"], true) << r;
    EXPECT_TRUE(e2e::waitUntil(3, [&] { return entryText(a.pid) == utf8; })) << mode << ": " << entryText(a.pid);
    // ctrl+a selects everything, BackSpace deletes it: the modifier was held for the key.
    for (json key : {json{{"cmd", "key"}, {"code", 0}, {"mods", {"ctrl"}}}, json{{"cmd", "key"}, {"code", 51}}}) {
      key["front"] = front;
      EXPECT_EQ(bridge->run(key)["ok"], true) << key;
    }
    EXPECT_TRUE(e2e::waitUntil(3, [&] { return entryText(a.pid).empty(); })) << mode << ": " << entryText(a.pid);
  }
  // shift gives the upper case; then a plain key arrives without any modifier left held.
  for (json key : {json{{"cmd", "key"}, {"code", 0}, {"mods", {"shift"}}}, json{{"cmd", "key"}, {"code", 11}},
                   json{{"cmd", "type"}, {"text", "!7"}}}) {
    key["front"] = front;
    EXPECT_EQ(bridge->run(key)["ok"], true) << key;
  }
  EXPECT_TRUE(e2e::waitUntil(3, [&] { return entryText(a.pid) == "Ab!7"; })) << entryText(a.pid);
  EXPECT_EQ(bridge->stderrText(), "");
  // Once the bridge is gone, so is its keyboard: the desktop's inputs and keymaps are as they were.
  bridge.reset();
  EXPECT_TRUE(e2e::waitUntil(3, [&] { return e2e::sh("swaymsg -t get_inputs -r") == inputsBefore; }))
      << e2e::sh("swaymsg -t get_inputs -r");
}

TEST(Wayland, AShiftClickHoldsShiftForThePointer) {
  REQUIRE_SWAY();
  WaylandApp a("zenity --entry --title 'Wayland shift click' --text 'Name' --entry-text 'hello world'");
  e2e::Bridge bridge;
  json tree = bridge.run({{"cmd", "tree"}, {"pid", a.pid}, {"windowId", a.id()}});
  json entry;
  for (const auto& n : tree.value("nodes", json::array()))
    if (n.value("role", "") == "TextField") entry = n["frame"];
  ASSERT_FALSE(entry.is_null()) << tree;
  double y = entry["y"].get<double>() + entry["h"].get<double>() / 2;
  double right = entry["x"].get<double>() + entry["w"].get<double>() - 4, left = entry["x"].get<double>() + 4;
  // A click at the end places the cursor there; a shift-click at the start selects everything between.
  EXPECT_EQ(bridge.run({{"cmd", "click"}, {"x", right}, {"y", y}})["ok"], true);
  EXPECT_EQ(bridge.run({{"cmd", "click"}, {"x", left}, {"y", y}, {"mods", {"shift"}}})["ok"], true);
  EXPECT_EQ(bridge.run({{"cmd", "type"}, {"text", "x"}})["ok"], true);
  EXPECT_TRUE(e2e::waitUntil(3, [&] { return entryText(a.pid) == "x"; })) << entryText(a.pid);
  EXPECT_EQ(bridge.stderrText(), "");
}

TEST(Wayland, ABridgeKilledWhileTypingLeavesNoKeyHeld) {
  REQUIRE_SWAY();
  WaylandApp a("zenity --entry --title 'Wayland kill' --text 'Name'");
  {
    e2e::Bridge bridge;
    // Upper case: Shift is held for each character.
    bridge.send({{"cmd", "type"}, {"text", std::string(3000, 'A')}});
    ASSERT_TRUE(e2e::waitUntil(5, [&] { return entryText(a.pid).size() >= 20; })) << entryText(a.pid);
    bridge.killWith(SIGKILL);
  }
  // No key repeats once the keyboard is gone, and the next bridge's keys
  // arrive without a modifier.
  std::string left = entryText(a.pid);
  EXPECT_FALSE(e2e::waitUntil(1, [&] { return entryText(a.pid) != left; })) << entryText(a.pid).size();
  e2e::Bridge next;
  EXPECT_EQ(next.run({{"cmd", "type"}, {"text", "b"}})["ok"], true);
  EXPECT_EQ(next.run({{"cmd", "key"}, {"code", 0}})["ok"], true);
  EXPECT_TRUE(e2e::waitUntil(3, [&] { return entryText(a.pid) == left + "ba"; })) << entryText(a.pid);
  EXPECT_EQ(next.stderrText(), "");
}

TEST(Wayland, ClickPressesTheButtonUnderThePointer) {
  REQUIRE_SWAY();
  WaylandApp a(
      "zenity --question --title 'Wayland click' --text 'Click the button' --ok-label Accept --cancel-label Refuse");
  e2e::Bridge bridge;
  json hit = bridge.run({{"cmd", "tree"}, {"pid", a.pid}, {"windowId", a.id()}});
  json button;
  for (const auto& n : hit.value("nodes", json::array()))
    if (n.value("role", "") == "Button" && n.value("label", "") == "Accept") button = n["frame"];
  ASSERT_FALSE(button.is_null()) << hit;
  double x = button["x"].get<double>() + button["w"].get<double>() / 2,
         y = button["y"].get<double>() + button["h"].get<double>() / 2;
  // The element under the button's centre is the button.
  json at = bridge.run({{"cmd", "elementAt"}, {"pid", a.pid}, {"x", x}, {"y", y}});
  EXPECT_EQ(at.value("label", ""), "Accept") << at;
  json r = bridge.run({{"cmd", "click"}, {"x", x}, {"y", y}});
  EXPECT_EQ(r["ok"], true) << r;
  // The dialog answers and ends.
  EXPECT_TRUE(e2e::waitUntil(5, [&] { return a.view().is_null(); })) << a.view();
  EXPECT_EQ(bridge.stderrText(), "");
}

TEST(Wayland, CaptureShowsTheWindowAndTreeFramesLineUpWithItInEveryToolkit) {
  REQUIRE_SWAY();
  const std::string apps = DESKBRIDGE_SOURCE_DIR "/tests/e2e/apps/";
  struct Case {
    std::string toolkit, command, button, text;  // text: more the capture must show
  };
  const Case cases[] = {
      {"GTK 3",
       "zenity --question --title 'Wayland capture' --text 'Proceed with the wayland test' --ok-label Accept "
       "--cancel-label Refuse",
       "Accept", "Proceed with the wayland test"},
      // A title bar and shadow of its own: the surface is larger than the window sway places.
      {"GTK 3 with a header bar", "/usr/bin/python3 " + apps + "dialog_app.py --header", "Count", "Background"},
      {"GTK 4", "/usr/bin/python3 " + apps + "form_app4.py", "Count", "Remember me"},
      {"Qt 5", "/usr/bin/python3 " + apps + "qt_app.py", "Count", "Ask"},
  };
  e2e::Bridge bridge;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toolkit);
    WaylandApp a(c.command);
    std::string out = e2e::desktopDir() + "/wayland-capture.jpg";
    json cap = bridge.run({{"cmd", "capture"}, {"out", out}, {"windowId", a.id()}, {"ocr", true}, {"maxWidth", 4000}});
    ASSERT_EQ(cap["ok"], true) << cap;
    std::string text;
    json label;
    for (const auto& l : cap.value("lines", json::array())) {
      text += l.value("text", "") + "\n";
      if (l.value("text", "") == c.button) label = l;
    }
    EXPECT_NE(text.find(c.text), std::string::npos) << cap;
    // The button's frame in the tree, in screen coordinates, holds where its label was read.
    json tree = bridge.run({{"cmd", "tree"}, {"pid", a.pid}, {"windowId", a.id()}});
    ASSERT_EQ(tree["ok"], true) << tree;
    json button;
    for (const auto& n : tree.value("nodes", json::array()))
      if (n.value("role", "") == "Button" && n.value("label", "") == c.button) button = n;
    ASSERT_FALSE(button.is_null()) << tree;
    ASSERT_FALSE(label.is_null()) << cap;
    json f = button["frame"];
    double cx = label["x"].get<double>() + label["w"].get<double>() / 2;
    double cy = label["y"].get<double>() + label["h"].get<double>() / 2;
    EXPECT_GE(cx, f["x"].get<double>()) << button << label;
    EXPECT_LE(cx, f["x"].get<double>() + f["w"].get<double>()) << button << label;
    EXPECT_GE(cy, f["y"].get<double>()) << button << label;
    EXPECT_LE(cy, f["y"].get<double>() + f["h"].get<double>()) << button << label;
  }
  // The display captured again shows what changed in between: no pixels of
  // the shot before are left over.
  std::string shot = e2e::desktopDir() + "/wayland-display.jpg";
  json shown;
  {
    WaylandApp a("zenity --info --title 'Wayland again' --text 'Shown once'");
    shown = bridge.run({{"cmd", "capture"}, {"out", shot}});
  }
  json gone = bridge.run({{"cmd", "capture"}, {"out", shot}});
  ASSERT_EQ(gone["ok"], true) << gone;
  EXPECT_NE(shown["thumb"], gone["thumb"]);
  EXPECT_EQ(bridge.stderrText(), "");
}

}  // namespace
