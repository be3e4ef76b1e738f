// Windows and dialogs of the toolkits the bridge reads, beyond the GTK 3 form:
// a GTK terminal, a Qt application whose window is a plain widget, modal
// dialogs that run their own event loop (Qt's QMessageBox, GTK's
// dialog.run()), and a window on another desktop. Checked with pyatspi,
// xprop, xdotool and the applications' own records of what reached them.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "e2e_support.h"

namespace {

using e2e::App;
using e2e::json;
using e2e::sh;

const std::string kQt = "/usr/bin/python3 " DESKBRIDGE_SOURCE_DIR "/tests/e2e/apps/qt_app.py";
const std::string kForm4 = "/usr/bin/python3 " DESKBRIDGE_SOURCE_DIR "/tests/e2e/apps/form_app4.py";
const std::string kDialog = "/usr/bin/python3 " DESKBRIDGE_SOURCE_DIR "/tests/e2e/apps/dialog_app.py";
const std::string kBig = "/usr/bin/python3 " DESKBRIDGE_SOURCE_DIR "/tests/e2e/apps/big_app.py";

// The first node of a tree with this role whose label is text.
json node(const json& tree, const std::string& role, const std::string& label) {
  for (auto& n : tree["nodes"])
    if (n["role"] == role && n.value("label", "") == label) return n;
  return json();
}

// An element reference for the commands that act on one.
json ref(const json& tree, pid_t pid, const json& n, const std::string& cmd) {
  json r = {{"cmd", cmd}, {"pid", pid}, {"windowId", tree["windowId"]}, {"path", n["path"]}, {"role", n["role"]}};
  if (n.contains("label")) r["label"] = n["label"];
  if (n.contains("frame")) r["frame"] = n["frame"];
  return r;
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

// The last JSON line an application wrote to its record, or null.
json lastRecord(const std::string& path) {
  auto lines = e2e::jsonLines(path);
  return lines.empty() ? json::object() : lines.back();
}

// A fresh file name in the desktop's directory.
std::string recordPath(const std::string& name) {
  std::string path = e2e::desktopDir() + "/" + name;
  std::remove(path.c_str());
  return path;
}

// Clicks the window's own background through the bridge, front and background.
std::vector<json> clicksOn(e2e::Bridge& bridge, pid_t pid, unsigned long window, int dx, int dy) {
  e2e::Geometry g = e2e::windowArea(window);
  json front = {{"pid", pid}, {"windowId", window}};
  std::vector<json> out;
  for (bool background : {false, true}) {
    json req = {{"cmd", "click"}, {"x", g.x + dx}, {"y", g.y + dy}, {"front", front}};
    if (background) req["background"] = true;
    out.push_back(bridge.run(req));
  }
  return out;
}

// The front and background clicks of clicksOn are refused, the window being
// blocked by its dialog; on sway the background one is refused before that,
// as every background request there.
void expectBlocked(const std::vector<json>& replies, const std::string& blocked) {
  EXPECT_EQ(replies.at(0)["error"], blocked) << replies.at(0).dump();
  std::string background = e2e::onSway() ? "NEEDS_FRONT:Wayland has no per-process delivery" : blocked;
  EXPECT_EQ(replies.at(1).value("error", "").rfind(background, 0), 0u) << replies.at(1).dump();
}

TEST(Toolkits, ATerminalsTextIsInTheTreeAndUnderThePoint) {
  E2E_REQUIRE_DESKTOP();
  // One shell command line: the terminal shows the marker, then waits.
  App term("xfce4-terminal --disable-server --hide-toolbar -T 'Term Test' -x sh -c 'echo MARKER-4711; exec sleep 600'");
  std::string oracle;
  ASSERT_TRUE(e2e::waitUntil(10, [&] {
    oracle =
        e2e::pyatspi(term.pid,
                     "t = find(app, 'terminal')\n"
                     "e = t.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)\n"
                     "print(e.x + e.width // 2, e.y + e.height // 2, 'MARKER-4711' in t.queryText().getText(0, -1))\n");
    return oracle.find("True") != std::string::npos;
  })) << oracle;
  int cx = 0, cy = 0;
  ASSERT_EQ(std::sscanf(oracle.c_str(), "%d %d", &cx, &cy), 2) << oracle;
  e2e::Bridge bridge;
  json t = treeOf(bridge, term.pid);
  json area;
  for (auto& n : t["nodes"])
    if (n["role"] == "TextArea") area = n;
  ASSERT_FALSE(area.is_null()) << t.dump();
  EXPECT_NE(area.value("value", "").find("MARKER-4711"), std::string::npos) << area.dump();
  json at = bridge.run({{"cmd", "elementAt"}, {"pid", term.pid}, {"x", cx}, {"y", cy}});
  EXPECT_EQ(at["role"], "TextArea") << at.dump();
  json read = bridge.run(ref(t, term.pid, area, "readValue"));
  EXPECT_NE(read.value("value", "").find("MARKER-4711"), std::string::npos) << read.dump();
}

TEST(Toolkits, AnXtermIsReadAsItsWindow) {
  E2E_REQUIRE_DESKTOP();
  App term("xterm -T 'Xterm Test'");
  e2e::Bridge bridge;
  json t = bridge.run({{"cmd", "tree"}, {"pid", term.pid}});
  EXPECT_EQ(t["ok"], true) << t.dump();
  EXPECT_EQ(t["title"], "Xterm Test");
  EXPECT_EQ(t["windowId"], term.window());
  e2e::Geometry g = e2e::xwininfo(term.window());
  json at = bridge.run({{"cmd", "elementAt"}, {"pid", term.pid}, {"x", g.x + g.w / 2}, {"y", g.y + g.h / 2}});
  EXPECT_EQ(at["role"], "Window") << at.dump();
}

TEST(Toolkits, AQtWindowThatIsAPlainWidgetIsReadAndPressed) {
  E2E_REQUIRE_DESKTOP();
  std::string record = recordPath("qt-plain.jsonl");
  App qt(kQt + " > " + record);
  e2e::Bridge bridge;
  json t = treeOf(bridge, qt.pid);
  ASSERT_EQ(t["ok"], true) << t.dump();
  EXPECT_EQ(t["title"], "Qt Plain Window");
  EXPECT_EQ(t["windowId"], qt.window());
  json count = node(t, "Button", "Count");
  ASSERT_FALSE(count.is_null()) << t.dump();
  json press = bridge.run(ref(t, qt.pid, count, "press"));
  EXPECT_EQ(press["ok"], true) << press.dump();
  EXPECT_TRUE(e2e::waitUntil(3, [&] { return lastRecord(record).value("presses", 0) == 1; }));
}

TEST(Toolkits, AQtModalDialogBlocksItsWindow) {
  E2E_REQUIRE_DESKTOP();
  std::string record = recordPath("qt-modal.jsonl");
  App qt(kQt + " --ask > " + record);
  unsigned long main = 0, dialog = 0;
  ASSERT_TRUE(e2e::waitUntil(5, [&] {
    main = e2e::windowTitled("Qt Plain Window");
    dialog = e2e::windowTitled("Really\\?");
    return main && dialog;
  }));
  ASSERT_NE(sh("xprop -id " + std::to_string(dialog) + " _NET_WM_STATE").find("MODAL"), std::string::npos);
  e2e::Bridge bridge;
  treeOf(bridge, qt.pid);
  std::string blocked = "BLOCKED_BY_DIALOG:" + std::to_string(main) + ":" + std::to_string(dialog) + ":Really?";
  expectBlocked(clicksOn(bridge, qt.pid, main, 180, 200), blocked);
  EXPECT_EQ(lastRecord(record).value("clicks", -1), 0) << "no click reached the window";
}

TEST(Toolkits, AGtkDialogWithItsOwnMainLoopKeepsTheAppReadableAndBlocksItsWindow) {
  E2E_REQUIRE_DESKTOP();
  std::string record = recordPath("gtk-run.jsonl");
  App app(kDialog + " > " + record);
  e2e::Bridge bridge;
  json t = treeOf(bridge, app.pid);
  json open = node(t, "Button", "Open");
  ASSERT_FALSE(open.is_null()) << t.dump();
  json press = bridge.run(ref(t, app.pid, open, "press"));
  EXPECT_EQ(press["ok"], true) << press.dump();
  unsigned long dialog = 0;
  ASSERT_TRUE(e2e::waitUntil(5, [&] { return (dialog = e2e::windowTitled("Question")) != 0; }));
  EXPECT_EQ(lastRecord(record).value("dialogs", 0), 1);
  // The application answers again once the dialog is up (the press itself
  // waits out its time-out: the toolkit answers it when the dialog closes).
  json again;
  e2e::waitUntil(3, [&] {
    again = bridge.run({{"cmd", "tree"}, {"pid", app.pid}});
    return again.value("ok", false);
  });
  EXPECT_EQ(again["ok"], true) << again.dump();
  EXPECT_EQ(again["windowId"], dialog) << again.dump();
  EXPECT_FALSE(node(again, "Button", "OK").is_null()) << again.dump();
  std::string blocked =
      "BLOCKED_BY_DIALOG:" + std::to_string(app.window()) + ":" + std::to_string(dialog) + ":Question";
  expectBlocked(clicksOn(bridge, app.pid, app.window(), 180, 200), blocked);
  EXPECT_EQ(lastRecord(record).value("clicks", -1), 0) << "no click reached the window";
  // The dialog answers, and its loop returns.
  json ok = node(again, "Button", "OK");
  ASSERT_FALSE(ok.is_null()) << again.dump();
  EXPECT_EQ(bridge.run(ref(again, app.pid, ok, "press"))["ok"], true);
  EXPECT_TRUE(e2e::waitUntil(3, [&] { return lastRecord(record)["answers"].size() == 1; })) << lastRecord(record);
}

TEST(Toolkits, AWindowOnAnotherDesktopIsActivatedThere) {
  E2E_REQUIRE_DESKTOP();
  std::string record = recordPath("gtk-desktop.jsonl");
  App app(kDialog + " > " + record);
  std::string id = std::to_string(app.window());
  ASSERT_EQ(e2e::shStatus("xdotool set_desktop_for_window " + id + " 1"), 0);
  ASSERT_TRUE(
      e2e::waitUntil(3, [&] { return sh("xprop -id " + id + " _NET_WM_DESKTOP").find("= 1") != std::string::npos; }));
  e2e::Bridge bridge;
  json apps = bridge.run({{"cmd", "apps"}});
  json mine;
  for (auto& a : apps["apps"])
    if (a["pid"] == app.pid) mine = a;
  ASSERT_FALSE(mine.is_null()) << apps.dump();
  EXPECT_EQ(mine["hidden"], false) << "on another desktop, not minimized: " << mine.dump();
  json act = bridge.run({{"cmd", "activate"}, {"pid", app.pid}});
  EXPECT_EQ(act["ok"], true) << act.dump();
  bool there = e2e::waitUntil(3, [&] {
    return sh("xprop -root _NET_CURRENT_DESKTOP").find("= 1") != std::string::npos &&
           sh("xprop -root _NET_ACTIVE_WINDOW").find(sh("printf 0x%x " + id)) != std::string::npos;
  });
  EXPECT_TRUE(there) << sh("xprop -root _NET_CURRENT_DESKTOP _NET_ACTIVE_WINDOW") << " window " << id;
  // Back to the first desktop for the tests after this one.
  sh("xdotool set_desktop 0");
}

TEST(Toolkits, Gtk4FocusFollowsAClickIntoAnEntry) {
  E2E_REQUIRE_DESKTOP();
  App form(kForm4);
  e2e::Bridge bridge;
  json t = treeOf(bridge, form.pid);
  json name = node(t, "TextField", "Name:");
  ASSERT_FALSE(name.is_null()) << t.dump();
  double x = name["frame"]["x"].get<double>() + name["frame"]["w"].get<double>() / 2;
  double y = name["frame"]["y"].get<double>() + name["frame"]["h"].get<double>() / 2;
  json at = bridge.run({{"cmd", "elementAt"}, {"pid", form.pid}, {"x", x}, {"y", y}});
  EXPECT_EQ(at["role"], "TextField") << at.dump();
  json front = {{"pid", form.pid}, {"windowId", t["windowId"]}};
  EXPECT_EQ(bridge.run({{"cmd", "click"}, {"x", x}, {"y", y}, {"front", front}})["ok"], true);
  EXPECT_EQ(bridge.run({{"cmd", "type"}, {"text", "Q"}, {"front", front}})["ok"], true);
  EXPECT_TRUE(e2e::waitUntil(3, [&] {
    return e2e::pyatspi(form.pid, "print('Q' in find(app, 'text', 'Name:').queryText().getText(0, 1000))") == "True";
  }));
  json focused = bridge.run({{"cmd", "focused"}, {"pid", form.pid}});
  EXPECT_EQ(focused["found"], true) << focused.dump();
  EXPECT_EQ(focused["role"], "TextField") << focused.dump();
  EXPECT_EQ(focused["label"], "Name:") << focused.dump();
}

// A GTK 3 window of 5,000 widgets keeps the application busy for seconds
// while its accessibility tree is first built. Every "tree" answers with the
// window (never that the app has none), within its time budget, and says
// "partial" or "truncated" when it did not list everything; the entries it
// did list are found again, and the points of their frames lead back to
// them. The oracle is the text the app gave them.
TEST(Toolkits, ABigGtkWindowStaysAWindow) {
  E2E_REQUIRE_DESKTOP();
  App big(kBig);
  e2e::Bridge bridge;
  json most, frame;
  for (int round = 0; round < 6; ++round) {
    auto t0 = std::chrono::steady_clock::now();
    json t = bridge.run({{"cmd", "tree"}, {"pid", big.pid}, {"maxNodes", 6000}});
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::fprintf(stderr, "big window tree %d: %.0f ms, %zu nodes, partial %d, truncated %d\n", round, ms,
                 t["nodes"].size(), t.value("partial", false), t.value("truncated", false));
    ASSERT_EQ(t["ok"], true) << t.dump().substr(0, 2000);
    if (t["nodes"].empty()) {
      // Nothing listed is only honest as a miss: the app did not answer in
      // time. A cut ("truncated") alone would claim an empty window.
      EXPECT_EQ(t["partial"], true) << t.dump();
    } else {
      EXPECT_EQ(t["windowId"], big.window());
    }
    if (most.is_null() || t["nodes"].size() > most["nodes"].size()) most = t;
    if (t["frame"]["w"] > 0) frame = t["frame"];
  }
  // Whatever the trees listed, the first button is found under the point at
  // the top left of the window's content.
  ASSERT_FALSE(frame.is_null());
  json first;
  for (double y = frame["y"].get<double>() + 5; y < frame["y"].get<double>() + 120 && first.is_null(); y += 10) {
    json at = bridge.run({{"cmd", "elementAt"}, {"pid", big.pid}, {"x", frame["x"].get<double>() + 30}, {"y", y}});
    if (at["role"] == "Button") first = at;
  }
  EXPECT_EQ(first.value("label", ""), "Button 0") << first.dump();
  // Entries whose middle the window shows: the grid is wider and taller than
  // its scrolled window, whose scroll bars cover the last row and column.
  auto shown = [&](const json& f) {
    double x = f["x"].get<double>() + f["w"].get<double>() / 2, y = f["y"].get<double>() + f["h"].get<double>() / 2;
    return x < frame["x"].get<double>() + frame["w"].get<double>() - 40 &&
           y < frame["y"].get<double>() + frame["h"].get<double>() - 40;
  };
  int checked = 0;
  for (auto& n : most["nodes"]) {
    if (n["role"] != "TextField" || !n.contains("frame") || !shown(n["frame"]) || checked >= 30) continue;
    std::string label = n.value("label", "");
    ASSERT_EQ(label.rfind("Field ", 0), 0u) << n.dump();
    json read = bridge.run(ref(most, big.pid, n, "readValue"));
    EXPECT_EQ(read["value"], "Entry " + label.substr(6)) << read.dump();
    const json& f = n["frame"];
    json at = bridge.run({{"cmd", "elementAt"},
                          {"pid", big.pid},
                          {"x", f["x"].get<double>() + f["w"].get<double>() / 2},
                          {"y", f["y"].get<double>() + f["h"].get<double>() / 2}});
    EXPECT_EQ(at["label"], label) << at.dump();
    ++checked;
  }
  std::fprintf(stderr, "big window: %d entries found again\n", checked);
  if (!most["nodes"].empty()) {
    EXPECT_GT(checked, 0);
  }
  EXPECT_TRUE(bridge.stderrText().empty());
}

}  // namespace
