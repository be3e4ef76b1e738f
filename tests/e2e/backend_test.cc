// The Linux backend's services on the private desktop, checked with xdotool,
// xprop and xwininfo.
#include <gtest/gtest.h>
#include <algorithm>

#include <chrono>
#include <fstream>
#include <thread>

#include "e2e_support.h"
#include "platform/x11/key_typer.h"
#include "platform/x11/linux_desktop.h"
#include "platform/x11/linux_events.h"

#include <X11/Xlib.h>

namespace {

using e2e::App;
using e2e::sh;

// Blocks the test's own thread for at least ms milliseconds. The tests use it to space out input
// events and to give a window time to repaint; where there is a condition to watch, they poll with
// waitUntil instead.
void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Types text the way the keyboard commands do: one key event pair per
// character with its text attached, a newline as the Return key.
void typeKeys(db::EventSystem& ev, const std::u16string& text, std::optional<int32_t> pid = {}) {
  // One lambda hides the two routes: with a pid the event goes to that process alone, without one
  // it goes through the ordinary post, which the front window receives.
  auto post = [&](const db::Event& e) { pid ? ev.postToPid(*pid, e) : ev.post(e); };
  for (size_t i = 0; i < text.size(); ++i) {
    db::Event down, up;
    down.type = db::kCGEventKeyDown;
    up.type = db::kCGEventKeyUp;
    size_t n = (text[i] >= 0xD800 && text[i] <= 0xDBFF) ? 2 : 1;
    if (text[i] == u'\n') {
      // The key code alone stands for the newline, so unicode stays empty in both events.
      down.keyCode = up.keyCode = 36;
    } else {
      down.unicode = up.unicode = text.substr(i, n);
    }
    post(down);
    pause(12);
    post(up);
    pause(2);
    // The loop header adds one, so only the extra unit is skipped here: 1 after a surrogate pair,
    // 0 otherwise. Without it the low surrogate would be typed again as a character of its own.
    i += n - 1;
  }
}

// The server's keyboard map, read over a connection of the test's own.
std::vector<KeySym> keymap() {
  Display* d = XOpenDisplay(nullptr);
  int lo = 0, hi = 0, per = 0;
  XDisplayKeycodes(d, &lo, &hi);
  // The reply holds per symbols for each key code, and per is known only after the call. With
  // codes 8 to 255 and per 7, that makes 248 * 7 = 1736 entries.
  KeySym* syms = XGetKeyboardMapping(d, KeyCode(lo), hi - lo + 1, &per);
  // The symbols are copied out before XFree releases Xlib's array, so the vector may outlive the
  // connection and be compared later.
  std::vector<KeySym> out(syms, syms + (hi - lo + 1) * per);
  XFree(syms);
  XCloseDisplay(d);
  return out;
}

TEST(Backend, WindowListHasAppsWithTheirFrames) {
  E2E_REQUIRE_DESKTOP();
  App term("xterm -T e2e-list -geometry 60x10+100+120");
  db::LinuxDesktop desktop;
  auto list = desktop.platform().windows.copyWindowInfo(17, 0);
  unsigned long win = term.window();
  ASSERT_NE(win, 0u);
  // Points into list, so list must stay alive and unchanged for as long as mine is used.
  const nlohmann::json* mine = nullptr;
  for (const auto& e : list)
    if (e["kCGWindowNumber"] == win) mine = &e;
  // Must be an ASSERT: the lines below dereference mine, which is still null when no entry carries
  // the window's number.
  ASSERT_NE(mine, nullptr) << list.dump();
  EXPECT_EQ((*mine)["kCGWindowOwnerPID"], term.pid);
  EXPECT_EQ((*mine)["kCGWindowName"], "e2e-list");
  EXPECT_EQ((*mine)["kCGWindowLayer"], 0);
  EXPECT_EQ((*mine)["kCGWindowIsOnscreen"], true);
  // Bounds: the client grown by the window manager's frame extents.
  auto g = e2e::xwininfo(win);
  // The sed keeps only what follows the equals sign, which leaves four numbers in the order left,
  // right, top, bottom.
  std::string ext = sh("xprop -id " + std::to_string(win) + " _NET_FRAME_EXTENTS | sed 's/.*= //'");
  int l = 0, r = 0, t = 0, b = 0;
  // All four numbers have to parse. A window without the property yields other text, and the sums
  // below would then run on zeros.
  ASSERT_EQ(std::sscanf(ext.c_str(), "%d, %d, %d, %d", &l, &r, &t, &b), 4) << ext;
  // The origin moves out by the left and top extents, and the size grows by both sides. With
  // extents 1, 1, 20, 1, a client at 100,120 gives X 99, Y 100, Width w + 2 and Height h + 21.
  EXPECT_EQ((*mine)["kCGWindowBounds"],
            (nlohmann::json{{"X", g.x - l}, {"Y", g.y - t}, {"Width", g.w + l + r}, {"Height", g.h + t + b}}));
  // Frontmost first: the new window is on top of the ordinary windows (a
  // pop-up or tooltip another application still shows may be above it).
  auto top = std::find_if(list.begin(), list.end(), [](const auto& e) { return e["kCGWindowLayer"] == 0; });
  ASSERT_NE(top, list.end());
  EXPECT_EQ((*top)["kCGWindowNumber"], win) << list.dump();
  // The workspace lists its process, frontmost from the active window.
  auto app = desktop.platform().workspace.runningApplication(term.pid);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->name, "xterm");
  EXPECT_EQ(app->bundleId, "XTerm");
  EXPECT_FALSE(app->hidden);
  // Activates explicitly, so the frontmost check doesn't depend on whether the window manager
  // focuses new windows by itself.
  sh("xdotool windowactivate --sync " + std::to_string(win));
  EXPECT_EQ(desktop.platform().workspace.frontmostApplication(), term.pid);
  // One window by number, and a window that is gone.
  EXPECT_EQ(desktop.platform().windows.copyWindowInfo(8, uint32_t(win))[0]["kCGWindowNumber"], win);
  EXPECT_TRUE(desktop.platform().windows.copyWindowInfo(8, 12345).empty());
}

TEST(Backend, FrontTypingArrivesAndRestoresTheKeymap) {
  E2E_REQUIRE_DESKTOP();
  std::string out = e2e::desktopDir() + "/typed.txt";
  // Removes the file of an earlier run, which would otherwise satisfy the wait below before a
  // single key has arrived.
  std::remove(out.c_str());
  App term("xterm -T e2e-type -e /bin/sh");
  sh("xdotool windowactivate --sync " + std::to_string(term.window()));
  // Taken before the desktop object exists and before any typing, so it is the state the keymap
  // has to return to.
  auto before = keymap();
  db::LinuxDesktop desktop;
  auto& ev = desktop.platform().events;
  std::u16string cmd =
      u"printf '%s' 'Hi \u00e9\U0001F600 \u00e9t\u00e9 A~' > " + std::u16string(out.begin(), out.end()) + u"\n";
  typeKeys(ev, cmd);
  EXPECT_TRUE(e2e::waitUntil(5, [&] { return e2e::readFile(out) == "Hi \u00e9\U0001F600 \u00e9t\u00e9 A~"; }))
      << e2e::readFile(out);
  EXPECT_TRUE(e2e::nothingPressed());
  // Two new characters: at most one change to bind them and one to restore.
  EXPECT_TRUE(e2e::waitUntil(3, [&] { return keymap() == before; })) << [&] {
    // This lambda builds the failure message, and gtest evaluates it only when the wait has
    // failed. It lists each changed entry as index=before/now.
    auto now = keymap();
    std::string d = std::to_string(before.size()) + " vs " + std::to_string(now.size()) + ":";
    // Stops at the shorter of the two maps, since their sizes can differ when the number of
    // symbols per key code has changed.
    for (size_t i = 0; i < std::min(now.size(), before.size()); ++i)
      if (now[i] != before[i])
        d += " " + std::to_string(i) + "=" + std::to_string(before[i]) + "/" + std::to_string(now[i]);
    return d;
  }();
  // Read after the wait for the restored map, so the count covers restoring as well as binding.
  // The static_cast is unchecked and relies on LinuxDesktop handing out a LinuxEvents.
  EXPECT_LE(static_cast<db::LinuxEvents&>(ev).keyTyper().keymapChanges(), 4);
}

TEST(Backend, KeysToOneProcessReachOnlyIt) {
  E2E_REQUIRE_DESKTOP();
  std::string dir = e2e::desktopDir();
  std::remove((dir + "/entry1.txt").c_str());
  std::remove((dir + "/entry2.txt").c_str());
  App target("zenity --entry --title=e2e-target --text=target > " + dir + "/entry1.txt");
  App front("zenity --entry --title=e2e-front --text=front > " + dir + "/entry2.txt");
  // The other dialog must hold the focus before typing starts; otherwise keys sent by the ordinary
  // route would reach the target too and the test would prove nothing.
  sh("xdotool windowactivate --sync " + std::to_string(front.window()));
  db::LinuxDesktop desktop;
  auto& ev = desktop.platform().events;
  // The final newline accepts the dialog, and only then does zenity print the entry to the
  // redirected file. The X after the space also covers a character that needs Shift.
  typeKeys(ev, u"b\u00e9g\U0001F600 X\n", target.pid);
  EXPECT_TRUE(e2e::waitUntil(5, [&] { return e2e::readFile(dir + "/entry1.txt") == "b\u00e9g\U0001F600 X\n"; }))
      << e2e::readFile(dir + "/entry1.txt");
  // The front dialog got nothing: Return on it now answers an empty entry.
  EXPECT_EQ(sh("xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //'"),
            sh("printf '0x%x' " + std::to_string(front.window())));
  // Sent without a pid, so it goes to the active window. Had a stray character landed in the front
  // entry, it would stand before the newline in entry2.txt.
  typeKeys(ev, u"\n");
  EXPECT_TRUE(e2e::waitUntil(5, [&] { return e2e::readFile(dir + "/entry2.txt") == "\n"; }))
      << e2e::readFile(dir + "/entry2.txt");
  EXPECT_TRUE(e2e::nothingPressed());
}

TEST(Backend, FrontClickActivatesTheWindowUnderThePointer) {
  E2E_REQUIRE_DESKTOP();
  App lower("xterm -T e2e-lower -geometry 40x10+50+400");
  App upper("xterm -T e2e-upper -geometry 40x10+600+400");
  // The upper window has to be active first, so that a later change of the active window can only
  // come from the click.
  sh("xdotool windowactivate --sync " + std::to_string(upper.window()));
  db::LinuxDesktop desktop;
  auto& ev = desktop.platform().events;
  auto g = e2e::xwininfo(lower.window());
  db::Event move, down, up;
  move.type = db::kCGEventMouseMoved;
  down.type = db::kCGEventLeftMouseDown;
  up.type = db::kCGEventLeftMouseUp;
  // All three events share one point, 30 pixels in from the client's corner, so the press and
  // release form a click and not a drag.
  move.location = down.location = up.location = {g.x + 30.0, g.y + 30.0};
  ev.post(move);
  pause(60);
  ev.post(down);
  pause(30);
  ev.post(up);
  EXPECT_EQ(ev.pointerLocation(), (db::Point{g.x + 30.0, g.y + 30.0}));
  // xdotool prints the window number in decimal, which is why it can be compared with to_string
  // directly. The wait allows for the window manager changing the focus after the click.
  EXPECT_TRUE(e2e::waitUntil(3, [&] { return sh("xdotool getactivewindow") == std::to_string(lower.window()); }));
  EXPECT_TRUE(e2e::nothingPressed());
}

}  // namespace

namespace {

// Writes an image as a binary PPM (RGB) for ImageMagick.
void writePpm(const db::Image& img, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << img.width << " " << img.height << "\n255\n";
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      // Each row starts at y * stride, not y * width * 4, because rows may carry padding.
      uint32_t p = *reinterpret_cast<const uint32_t*>(img.pixels->data() + size_t(y) * img.stride + size_t(x) * 4);
      // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the top byte is dropped. A
      // pixel of 0xFF102030 is written as the bytes 10 20 30.
      char rgb[3] = {char((p >> 16) & 0xFF), char((p >> 8) & 0xFF), char(p & 0xFF)};
      out.write(rgb, 3);
    }
}

// Pixels that differ between two image files (ImageMagick's count).
long differingPixels(const std::string& a, const std::string& b) {
  // compare prints its metric on standard error, hence the redirection, and null: discards the
  // difference picture it would otherwise write.
  std::string n = sh("compare -metric AE '" + a + "' '" + b + "' null: 2>&1");
  return std::atol(n.c_str());
}

TEST(Backend, DisplayCaptureMatchesTheScreen) {
  E2E_REQUIRE_DESKTOP();
  App term("xterm -T e2e-shot -geometry 50x8+200+200");
  db::LinuxDesktop desktop;
  auto& cap = desktop.platform().capture;
  auto content = cap.shareableContent();
  ASSERT_FALSE(content.displays.empty());
  db::ContentFilter filter;
  filter.display = content.displays[0];
  db::CaptureConfig config;
  // The pointer is left out so that it can't add differing pixels.
  config.showsCursor = false;
  config.sourceRect = db::Rect{100, 150, 640, 360};
  // The output size equals the source rectangle, so nothing is scaled and a count of exactly 0 can
  // be demanded.
  config.width = 640;
  config.height = 360;
  db::Image img = cap.captureImage(filter, config);
  ASSERT_EQ(img.width, 640);
  ASSERT_EQ(img.height, 360);
  std::string dir = e2e::desktopDir();
  writePpm(img, dir + "/ours.ppm");
  // Crops the same rectangle as sourceRect; +repage drops the crop's offset so that both images
  // start at 0,0.
  sh("import -window root -crop 640x360+100+150 +repage '" + dir + "/theirs.png'");
  EXPECT_EQ(differingPixels(dir + "/ours.ppm", dir + "/theirs.png"), 0);
}

TEST(Backend, WindowCaptureShowsACoveredWindowWhole) {
  E2E_REQUIRE_DESKTOP();
  App below("xterm -T e2e-below -geometry 50x8+300+300 -bg navy -fg white");
  App above("xterm -T e2e-above -geometry 50x8+350+330 -bg darkred");
  // Puts the covering window on top. It is placed 50 pixels right of and 30 below the other, so
  // the two overlap while the capture is taken.
  sh("xdotool windowactivate --sync " + std::to_string(above.window()));
  db::LinuxDesktop desktop;
  auto& cap = desktop.platform().capture;
  auto content = cap.shareableContent();
  std::optional<db::ShareableWindow> win;
  for (const auto& w : content.windows)
    if (w.windowId == below.window()) win = w;
  ASSERT_TRUE(win);
  EXPECT_EQ(win->ownerPid, below.pid);
  db::ContentFilter filter;
  filter.window = win;
  db::CaptureConfig config;
  config.showsCursor = false;
  config.width = int(win->frame.w);
  config.height = int(win->frame.h);
  // Has to happen before the window is raised below; afterwards it would no longer be covered.
  db::Image covered = cap.captureImage(filter, config);
  std::string dir = e2e::desktopDir();
  writePpm(covered, dir + "/covered.ppm");
  // Now uncover it and read the screen where it is.
  sh("xdotool windowactivate --sync " + std::to_string(below.window()));
  e2e::waitUntil(2, [&] { return sh("xdotool getactivewindow") == std::to_string(below.window()); });
  // Being active doesn't yet mean being repainted, so the uncovered part gets time to be drawn
  // before the screen is read.
  pause(200);
  char crop[64];
  std::snprintf(crop, sizeof crop, "%dx%d+%d+%d", int(win->frame.w), int(win->frame.h), int(win->frame.x),
                int(win->frame.y));
  sh("import -window root -crop " + std::string(crop) + " +repage '" + dir + "/uncovered.png'");
  // The title bar's look follows focus; the client area must be identical.
  std::string body = std::to_string(int(win->frame.w)) + "x" + std::to_string(int(win->frame.h) - 40) + "+0+40";
  // Both images lose the same top 40 rows: a 320x150 frame becomes 320x110+0+40.
  sh("convert '" + dir + "/covered.ppm' -crop " + body + " +repage '" + dir + "/a.png'");
  sh("convert '" + dir + "/uncovered.png' -crop " + body + " +repage '" + dir + "/b.png'");
  EXPECT_EQ(differingPixels(dir + "/a.png", dir + "/b.png"), 0);
}

// The capture service keeps its window list from the server's events: every
// change made before a request shows in that request's list.
TEST(Backend, CaptureWindowListFollowsEveryChange) {
  E2E_REQUIRE_DESKTOP();
  App term("xterm -T e2e-watched -geometry 40x6+100+120");
  db::LinuxDesktop desktop;
  auto& cap = desktop.platform().capture;
  auto listed = [&](unsigned long id) -> std::optional<db::ShareableWindow> {
    // Each call asks for a fresh list, so the result reflects the moment of the call.
    for (const auto& w : cap.shareableContent().windows)
      if (w.windowId == id) return w;
    return std::nullopt;
  };
  auto frameOnScreen = [&](unsigned long id) {
    auto f = e2e::outerFrame(id);
    return db::Rect{f["x"].get<double>(), f["y"].get<double>(), f["w"].get<double>(), f["h"].get<double>()};
  };
  std::string id = std::to_string(term.window());
  // This first list comes before any change, so the steps below test how it is kept up to date and
  // not how it is first built.
  ASSERT_TRUE(listed(term.window()));
  struct Step {
    const char* what;
    std::string command;
  };
  for (const Step& step : std::vector<Step>{
           {"moved", "xdotool windowmove --sync " + id + " 400 300"},
           {"resized", "xdotool windowsize --sync " + id + " 500 200"},
           {"moved again at once", "xdotool windowmove --sync " + id + " 150 260"},
       }) {
    sh(step.command);
    // Asked once, with no waiting: a list that caught up only later would fail here.
    auto w = listed(term.window());
    ASSERT_TRUE(w) << step.what;
    EXPECT_EQ(w->frame, frameOnScreen(term.window())) << step.what;
  }
  // A window shown after the first list, then taken away again.
  App second("xterm -T e2e-second -geometry 30x4+600+500");
  ASSERT_TRUE(listed(second.window()));
  EXPECT_EQ(listed(second.window())->frame, frameOnScreen(second.window()));
  sh("xdotool windowunmap --sync " + std::to_string(second.window()));
  // The window still exists but is unmapped, so it must leave the list; mapping it again must
  // bring back the same number.
  EXPECT_FALSE(listed(second.window()));
  sh("xdotool windowmap --sync " + std::to_string(second.window()));
  EXPECT_TRUE(listed(second.window()));
}

}  // namespace
