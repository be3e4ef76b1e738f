// The deskbridge binary on the private desktop against real applications,
// checked with xdotool, xprop, xwininfo and ImageMagick.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "e2e_support.h"

namespace {

using e2e::App;
using e2e::json;
using e2e::sh;

// The id comes back as decimal text, which is why callers compare it with std::to_string of a
// window number.
std::string activeWindow() { return sh("xdotool getactivewindow"); }

// Waits twice: --sync holds xdotool until the switch shows, then the poll gives _NET_ACTIVE_WINDOW
// up to two seconds to agree. A timeout is not reported here, so it only shows in what the test
// checks next.
void activate(unsigned long win) {
  sh("xdotool windowactivate --sync " + std::to_string(win));
  e2e::waitUntil(2, [&] { return activeWindow() == std::to_string(win); });
}

TEST(Bridge, AppsListsApplicationsWithTheirWindowsAndFrames) {
  E2E_REQUIRE_DESKTOP();
  App term("xterm -T e2e-apps -geometry 60x10+150+150");
  App dialog("zenity --info --title=e2e-info --text=hello");
  // Puts the terminal in front of the dialog, so exactly one of the two "front" flags below has to
  // be true.
  activate(term.window());
  e2e::Bridge bridge;
  json reply = bridge.run({{"id", 1}, {"cmd", "apps"}});
  ASSERT_ACCESSIBLE(reply);
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  // Both stay null when no entry carries the pid, and the is_object checks then stop the test
  // before any field is read.
  json termApp, dialogApp;
  for (const auto& a : reply["apps"]) {
    if (a["pid"] == term.pid) termApp = a;
    if (a["pid"] == dialog.pid) dialogApp = a;
  }
  ASSERT_TRUE(termApp.is_object()) << reply.dump();
  ASSERT_TRUE(dialogApp.is_object()) << reply.dump();
  EXPECT_EQ(termApp["name"], "xterm");
  EXPECT_EQ(termApp["bundle"], "XTerm");
  EXPECT_EQ(termApp["front"], true);
  EXPECT_EQ(dialogApp["front"], false);
  EXPECT_EQ(dialogApp["name"], "zenity");
  ASSERT_EQ(termApp["windows"].size(), 1u);
  json w = termApp["windows"][0];
  EXPECT_EQ(w["id"], term.window());
  EXPECT_EQ(w["title"], "e2e-apps");
  json f = e2e::outerFrame(term.window());
  // Builds an object from the four frame keys alone, because w also holds the id and title and
  // would never equal f.
  EXPECT_EQ((json{{"x", w["x"]}, {"y", w["y"]}, {"w", w["w"]}, {"h", w["h"]}}), f);
  ASSERT_EQ(dialogApp["windows"].size(), 1u);
  EXPECT_EQ(dialogApp["windows"][0]["title"], "e2e-info");
  EXPECT_EQ(bridge.stderrText(), "");
}

TEST(Bridge, PermsAndMove) {
  E2E_REQUIRE_DESKTOP();
  e2e::Bridge bridge;
  json perms = bridge.run({{"cmd", "perms"}});
  ASSERT_ACCESSIBLE(perms);
  EXPECT_EQ(perms["screen"], true) << perms.dump();
  json moved = bridge.run({{"cmd", "move"}, {"x", 321}, {"y", 234}});
  EXPECT_EQ(moved["ok"], true) << moved.dump();
  // xdotool prints the screen and window after the position; cut keeps the first two fields, here
  // "x:321 y:234".
  EXPECT_EQ(sh("xdotool getmouselocation | cut -d' ' -f1-2"), "x:321 y:234");
  EXPECT_TRUE(e2e::nothingPressed());
  EXPECT_EQ(bridge.stderrText(), "");
}

TEST(Bridge, CaptureWritesAJpegThatMatchesTheScreen) {
  E2E_REQUIRE_DESKTOP();
  App term("xterm -T e2e-capture -geometry 60x12+260+180 -bg darkgreen -fg white");
  activate(term.window());
  // Parks the pointer at 5,5, outside the compared region, which starts at 200,120.
  sh("xdotool mousemove 5 5");
  e2e::Bridge bridge;
  std::string dir = e2e::desktopDir();
  // The shell draws its prompt a moment after the window shows: the region
  // is compared once two looks at it, half a second apart, agree.
  std::string look = "import -window root -crop 640x400+200+120 +repage '" + dir + "/region-look";
  // look ends inside an open single quote, and each suffix, such as -a.png', closes it. compare
  // prints its metric on standard error, hence 2>&1; AE counts differing pixels, so "0" means the
  // two looks are identical.
  EXPECT_TRUE(e2e::waitUntil(10, [&] {
    sh(look + "-a.png'; sleep 0.5; " + look + "-b.png'");
    return sh("compare -metric AE '" + dir + "/region-look-a.png' '" + dir + "/region-look-b.png' null: 2>&1") == "0";
  })) << "the region did not settle";
  json f = e2e::outerFrame(term.window());
  json reply = bridge.run(
      {{"cmd", "capture"}, {"out", dir + "/region.jpg"}, {"region", {{"x", 200}, {"y", 120}, {"w", 640}, {"h", 400}}}});
  ASSERT_ACCESSIBLE(reply);
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_EQ(reply["rect"], (json{{"x", 200}, {"y", 120}, {"w", 640}, {"h", 400}}));
  // The region keeps its own size, so the JPEG can be compared pixel for pixel with the 640x400
  // crop taken next.
  EXPECT_EQ(sh("identify -format '%m %wx%h' '" + dir + "/region.jpg'"), "JPEG 640x400");
  sh("import -window root -crop 640x400+200+120 +repage '" + dir + "/region-screen.png'");
  // compare prints the error twice, as in "1234.5 (0.0188)". sed keeps the bracketed value, which
  // is scaled to 0..1, and the limit of 0.03 leaves room for JPEG loss.
  double rmse = std::atof(sh("compare -metric RMSE '" + dir + "/region.jpg' '" + dir +
                             "/region-screen.png' null: 2>&1 | sed 's/.*(//; s/)//'")
                              .c_str());
  EXPECT_LT(rmse, 0.03) << "normalised RMSE of the JPEG against the screen";
  // A whole display is scaled to 1280 pixels wide.
  json full = bridge.run({{"cmd", "capture"}, {"out", dir + "/full.jpg"}});
  ASSERT_EQ(full["ok"], true) << full.dump();
  EXPECT_EQ(full["width"], 1280);
  EXPECT_EQ(sh("identify -format '%w' '" + dir + "/full.jpg'"), "1280");
  // A window by its number: the image is the window's frame.
  json win = bridge.run({{"cmd", "capture"}, {"out", dir + "/window.jpg"}, {"windowId", term.window()}});
  ASSERT_EQ(win["ok"], true) << win.dump();
  EXPECT_EQ(win["rect"], f);
  EXPECT_EQ(sh("identify -format '%wx%h' '" + dir + "/window.jpg'"),
            std::to_string(f["w"].get<int>()) + "x" + std::to_string(f["h"].get<int>()));
  EXPECT_EQ(bridge.stderrText(), "");
}

TEST(Bridge, ActivateAndSetFrameMoveAndRaise) {
  E2E_REQUIRE_DESKTOP();
  App lower("xterm -T e2e-act-lower -geometry 50x10+100+100");
  App upper("xterm -T e2e-act-upper -geometry 50x10+150+150");
  // The two windows overlap. Raising the upper one first means the activate command must change
  // both the focus and the stacking order to pass.
  activate(upper.window());
  e2e::Bridge bridge;
  json reply = bridge.run({{"cmd", "activate"}, {"pid", lower.pid}, {"windowId", lower.window()}});
  ASSERT_ACCESSIBLE(reply);
  EXPECT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_TRUE(e2e::waitUntil(3, [&] { return activeWindow() == std::to_string(lower.window()); }));
  // The property lists windows from bottom to top. The greedy sed pattern drops everything up to
  // the last comma, leaving the topmost id in hex, which stoul reads in base 16 with its 0x
  // prefix.
  std::string stack = sh("xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*, //'");
  EXPECT_EQ(std::stoul(stack, nullptr, 16), lower.window()) << "the activated window is on top";
  json set = bridge.run({{"cmd", "setFrame"},
                         {"pid", lower.pid},
                         {"windowId", lower.window()},
                         {"x", 400},
                         {"y", 300},
                         {"w", 500},
                         {"h", 300}});
  ASSERT_ACCESSIBLE(set);
  ASSERT_EQ(set["ok"], true) << set.dump();
  // The reply reads the frame back after the window manager placed it, so it
  // is the frame on screen at once. xterm sizes itself in character cells:
  // the frame it took is what counts.
  json f = e2e::outerFrame(lower.window());
  EXPECT_EQ(f, (json{{"x", set["x"]}, {"y", set["y"]}, {"w", set["w"]}, {"h", set["h"]}})) << set.dump();
  // The origin must match exactly, while the size may be off by the rounding to whole character
  // cells.
  EXPECT_EQ(f["x"], 400);
  EXPECT_EQ(f["y"], 300);
  EXPECT_NEAR(f["w"].get<int>(), 500, 12);
  EXPECT_NEAR(f["h"].get<int>(), 300, 20);
  // Moving back and forth in quick succession never leaves a stale origin or size.
  for (int x : {120, 640, 130}) {
    // Position and size both change on each pass, with integer division: x = 130 asks for y = 65,
    // w = 430 and h = 232. Only the origin is compared with the request; the size is compared with
    // the frame on screen.
    json again = bridge.run({{"cmd", "setFrame"},
                             {"pid", lower.pid},
                             {"windowId", lower.window()},
                             {"x", x},
                             {"y", x / 2},
                             {"w", 300 + x},
                             {"h", 200 + x / 4}});
    EXPECT_EQ(again["x"], x) << again.dump();
    EXPECT_EQ(again["y"], x / 2) << again.dump();
    EXPECT_EQ(e2e::outerFrame(lower.window()),
              (json{{"x", again["x"]}, {"y", again["y"]}, {"w", again["w"]}, {"h", again["h"]}}));
  }
}

TEST(Bridge, FrontInputArrivesInTheFrontApplication) {
  E2E_REQUIRE_DESKTOP();
  std::string out = e2e::desktopDir() + "/front-typed.txt";
  // Removes any earlier output, so the wait below can only be met by what this test types.
  std::remove(out.c_str());
  App other("xterm -T e2e-other -geometry 40x8+700+500");
  App term("xterm -T e2e-front -geometry 60x10+100+500 -e /bin/sh");
  // Starts with the other terminal active, so the click has to move the focus itself.
  activate(other.window());
  e2e::Bridge bridge;
  // A click on the shell's window brings it to the front.
  auto g = e2e::xwininfo(term.window());
  // 40 pixels in from the corner lands inside the terminal's area, not on its edge.
  json click = bridge.run({{"cmd", "click"}, {"x", g.x + 40}, {"y", g.y + 40}});
  ASSERT_ACCESSIBLE(click);
  ASSERT_EQ(click["ok"], true) << click.dump();
  EXPECT_TRUE(e2e::waitUntil(3, [&] { return activeWindow() == std::to_string(term.window()); }));
  EXPECT_TRUE(e2e::nothingPressed());
  // printf '%s' adds no newline, so the file must equal the text exactly. The accented letter and
  // the emoji take two and four bytes in UTF-8. Nothing is written until the line is entered.
  json typed = bridge.run({{"cmd", "type"}, {"text", "printf '%s' 'Caf\u00e9 \U0001F600 ok' > " + out}});
  ASSERT_EQ(typed["ok"], true) << typed.dump();
  EXPECT_TRUE(e2e::nothingPressed());
  // The output file can only appear once the shell takes this key as the end of the line.
  json enter = bridge.run({{"cmd", "key"}, {"code", 36}});
  ASSERT_EQ(enter["ok"], true) << enter.dump();
  EXPECT_TRUE(e2e::waitUntil(5, [&] { return e2e::readFile(out) == "Caf\u00e9 \U0001F600 ok"; })) << e2e::readFile(out);
  // A newline in the text is the Return key.
  std::remove(out.c_str());
  bridge.run({{"cmd", "type"}, {"text", "echo two > " + out + "\n"}});
  EXPECT_TRUE(e2e::waitUntil(5, [&] { return e2e::readFile(out) == "two\n"; })) << e2e::readFile(out);
  EXPECT_TRUE(e2e::nothingPressed());
  EXPECT_EQ(bridge.stderrText(), "");
}

TEST(Bridge, BackgroundTypingReachesOnlyTheTarget) {
  E2E_REQUIRE_DESKTOP();
  std::string dir = e2e::desktopDir();
  std::remove((dir + "/bg1.txt").c_str());
  std::remove((dir + "/bg2.txt").c_str());
  // zenity prints the entry's text when the dialog is accepted, and the redirect turns that into a
  // file the test can read.
  App target("zenity --entry --title=e2e-bg-target --text=target > " + dir + "/bg1.txt");
  App front("zenity --entry --title=e2e-bg-front --text=front > " + dir + "/bg2.txt");
  activate(front.window());
  e2e::Bridge bridge;
  // Despite its name, this holds the background target, the window meant to receive the text, and
  // not the dialog that is in front.
  json front_obj = {{"pid", target.pid}, {"windowId", target.window()}};
  json typed =
      bridge.run({{"cmd", "type"}, {"text", "h\u00e9llo \U0001F600\n"}, {"front", front_obj}, {"background", true}});
  ASSERT_ACCESSIBLE(typed);
  ASSERT_EQ(typed["ok"], true) << typed.dump();
  EXPECT_EQ(typed["background"], true);
  // The typed newline accepts the dialog; the one expected in the file is added by zenity when it
  // prints the entry.
  EXPECT_TRUE(e2e::waitUntil(5, [&] { return e2e::readFile(dir + "/bg1.txt") == "h\u00e9llo \U0001F600\n"; }))
      << e2e::readFile(dir + "/bg1.txt");
  // The other dialog must still be active, so the text was delivered without leaving the focus on
  // the target.
  EXPECT_EQ(activeWindow(), std::to_string(front.window()));
  // The front dialog's entry stayed empty.
  sh("xdotool key Return");  // XTest, to the front window
  // An accepted empty entry prints a lone newline, so any character that strayed into this dialog
  // would show up before it.
  EXPECT_TRUE(e2e::waitUntil(5, [&] { return e2e::readFile(dir + "/bg2.txt") == "\n"; }))
      << e2e::readFile(dir + "/bg2.txt");
  EXPECT_TRUE(e2e::nothingPressed());
}

}  // namespace
