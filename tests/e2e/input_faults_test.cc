// Input that must never go wrong, on the private desktop: nothing stays held
// or bound after the bridge is ended by any signal; the typed text is exact
// whatever the lock keys, other bridges typing at the same time and bindings
// other clients make; keys that a toolkit would drop are refused, never
// answered "ok". The oracle is what the application itself reports it got
// (tests/e2e/apps/pointer_app.py) and the server's own state.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <thread>

#include "core/text.h"
#include "e2e_support.h"
#include "platform/value_text.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

using e2e::App;
using e2e::json;
using e2e::sh;

const std::string kPointerApp = "/usr/bin/python3 " DESKBRIDGE_SOURCE_DIR "/tests/e2e/apps/pointer_app.py";
const std::string kForm4 = "/usr/bin/python3 " DESKBRIDGE_SOURCE_DIR "/tests/e2e/apps/form_app4.py";

// A window that logs the key events it gets, with the text each types.
struct KeyWindow {
  KeyWindow(const std::string& title, int x, int y)
      : log(fresh(title)),
        app(kPointerApp + " " + log + " " + title + " " + std::to_string(x) + " " + std::to_string(y) + " 360 240") {}
  static std::string fresh(const std::string& title) {
    std::string path = e2e::desktopDir() + "/" + title + ".jsonl";
    std::remove(path.c_str());
    return path;
  }
  std::vector<json> keys() const {
    std::vector<json> out;
    for (const auto& e : e2e::jsonLines(log))
      if (e["ev"] == "key") out.push_back(e);
    return out;
  }
  // The text typed so far.
  std::string text() const {
    std::string t;
    for (const auto& k : keys()) t += k["text"].get<std::string>();
    return t;
  }
  // Waits until the text typed is at least n characters long; the text.
  std::string waitText(size_t n) const {
    e2e::waitUntil(8, [&] { return size_t(db::graphemeCount(text())) >= n; });
    return text();
  }
  void activate() const {
    std::string win = std::to_string(app.window());
    sh("xdotool windowactivate --sync " + win);
    e2e::waitUntil(2, [&] { return sh("xdotool getactivewindow") == win; });
  }
  json background(json request) const {
    request["front"] = {{"pid", app.pid}, {"windowId", app.window()}};
    request["background"] = true;
    return request;
  }
  e2e::Geometry area() const { return e2e::xwininfo(app.window()); }
  std::string log;
  App app;
};

// The server's keyboard map, keysyms per keycode.
std::vector<KeySym> keymap(Display* d) {
  int lo = 0, hi = 0, per = 0;
  XDisplayKeycodes(d, &lo, &hi);
  KeySym* syms = XGetKeyboardMapping(d, KeyCode(lo), hi - lo + 1, &per);
  std::vector<KeySym> out(syms, syms + (hi - lo + 1) * per);
  XFree(syms);
  return out;
}

unsigned lockedMods(Display* d) {
  XkbStateRec st{};
  XkbGetState(d, XkbUseCoreKbd, &st);
  return st.locked_mods;
}

// A connection of the test's own.
struct Connection {
  Connection() : d(XOpenDisplay(nullptr)) {}
  ~Connection() {
    if (d) XCloseDisplay(d);
  }
  Display* d;
};

// Twelve accented letters the keyboard map lacks.
std::string accented() { return "\u0101\u0103\u0105\u0107\u0109\u010b\u010d\u010f\u0111\u0113\u0115\u0117"; }

// Ended by SIGTERM, SIGINT, SIGHUP or SIGKILL in the middle of a hold with
// Shift, a drag with Shift, a stroke with Control or non-ASCII typing, the
// bridge leaves no key or button down and no binding in the keyboard map,
// and the next bridge types exactly what it is asked to.
TEST(InputFaults, NothingStaysHeldWhateverEndsTheBridge) {
  E2E_REQUIRE_DESKTOP();
  KeyWindow w("e2e-kill", 120, 120);
  auto g = w.area();
  int x = g.x + 60, y = g.y + 60;
  const std::vector<std::pair<std::string, json>> gestures = {
      {"hold", {{"cmd", "hold"}, {"x", x}, {"y", y}, {"ms", 4000}, {"mods", {"shift"}}}},
      {"drag",
       {{"cmd", "drag"}, {"x", x}, {"y", y}, {"x2", x + 200}, {"y2", y + 100}, {"ms", 4000}, {"mods", {"shift"}}}},
      {"stroke",
       {{"cmd", "stroke"}, {"points", {{x, y}, {x + 100, y + 50}, {x + 200, y}}}, {"ms", 4000}, {"mods", {"ctrl"}}}},
      {"typing", {{"cmd", "type"}, {"text", accented() + accented()}, {"ms", 300}}},
  };
  Connection c;
  ASSERT_TRUE(c.d);
  const auto before = keymap(c.d);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
    for (const auto& [name, request] : gestures) {
      std::string what = name + " ended by signal " + std::to_string(sig);
      w.activate();
      e2e::Bridge bridge;
      bridge.send(request);
      std::this_thread::sleep_for(std::chrono::milliseconds(name == "typing" ? 1500 : 1000));
      int status = bridge.killWith(sig);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << what << ": status " << status;
      EXPECT_TRUE(e2e::waitUntil(3, e2e::nothingPressed)) << what << ": a key or button stayed down";
      EXPECT_TRUE(e2e::waitUntil(3, [&] { return keymap(c.d) == before; })) << what << ": a binding stayed";
      EXPECT_EQ(bridge.stderrText(), "") << what;
    }
  }
  // What the next bridge types arrives as asked (not "ABC", not nothing).
  w.activate();
  size_t from = db::graphemeCount(w.text());
  e2e::Bridge next;
  ASSERT_EQ(next.run({{"cmd", "type"}, {"text", "abc"}})["ok"], true);
  std::string typed = w.waitText(from + 3);
  EXPECT_EQ(typed.substr(typed.size() >= 3 ? typed.size() - 3 : 0), "abc") << typed;
}

// Caps Lock, a locked Shift and Num Lock on or off change nothing of what is
// typed, in front and background mode, and are as they were afterwards;
// keypad keys type digits.
TEST(InputFaults, LockKeysDoNotChangeTypedText) {
  E2E_REQUIRE_DESKTOP();
  KeyWindow w("e2e-locks", 120, 120);
  KeyWindow cover("e2e-locks-cover", 600, 120);
  Connection c;
  ASSERT_TRUE(c.d);
  unsigned num = XkbKeysymToModifiers(c.d, XK_Num_Lock);
  const std::string text = "Hello World 123 \u00e9\u00c9";
  e2e::Bridge bridge;
  struct Case {
    const char* name;
    unsigned locks;
  };
  for (const Case& lc : {Case{"Caps Lock", LockMask}, Case{"Shift locked", ShiftMask}, Case{"Num Lock", num},
                         Case{"none", 0u}, Case{"Caps Lock and Num Lock", LockMask | num}}) {
    for (bool bg : {false, true}) {
      std::string what = std::string(lc.name) + (bg ? " background" : " front");
      (bg ? cover : w).activate();
      XkbLockModifiers(c.d, XkbUseCoreKbd, LockMask | ShiftMask | num, lc.locks);
      XSync(c.d, False);
      std::string old = w.text();
      size_t from = old.size(), count = db::graphemeCount(old);
      json type = {{"cmd", "type"}, {"text", text}};
      json reply = bridge.run(bg ? w.background(type) : type);
      ASSERT_EQ(reply["ok"], true) << what << ": " << reply.dump();
      std::string typed = w.waitText(count + db::graphemeCount(text));
      EXPECT_EQ(typed.substr(from), text) << what;
      from = typed.size();
      count = db::graphemeCount(typed);
      for (int code : {82, 83, 84, 85, 86, 87, 88, 89, 91, 92}) {
        json key = {{"cmd", "key"}, {"code", code}};
        ASSERT_EQ(bridge.run(bg ? w.background(key) : key)["ok"], true) << what;
      }
      typed = w.waitText(count + 10);
      EXPECT_EQ(typed.substr(from), "0123456789") << what << " (keypad)";
      EXPECT_TRUE(e2e::waitUntil(2, [&] { return (lockedMods(c.d) & (LockMask | ShiftMask | num)) == lc.locks; }))
          << what << ": locks now " << lockedMods(c.d);
    }
  }
  XkbLockModifiers(c.d, XkbUseCoreKbd, LockMask | ShiftMask | num, 0);
  XSync(c.d, False);
  EXPECT_TRUE(e2e::nothingPressed());
}

// A CR LF that falls on the border of two of unicode mode's chunks is one
// line break, as in keys mode.
TEST(InputFaults, CrLfIsOneLineBreakInBothModes) {
  E2E_REQUIRE_DESKTOP();
  KeyWindow w("e2e-crlf", 120, 120);
  w.activate();
  e2e::Bridge bridge;
  const std::string text = "0123456789abcde\r\nline two\r\n";  // the first CR is unit 16
  for (const char* mode : {"unicode", "keys"}) {
    size_t from = w.keys().size();
    ASSERT_EQ(bridge.run({{"cmd", "type"}, {"text", text}, {"mode", mode}})["ok"], true);
    e2e::waitUntil(5, [&] { return w.keys().size() >= from + 25; });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto keys = w.keys();
    int returns = 0;
    for (size_t i = from; i < keys.size(); ++i) returns += keys[i]["key"] == "Return";
    EXPECT_EQ(returns, 2) << mode;
    EXPECT_EQ(keys.size() - from, 25u) << mode;
  }
}

// Two bridges typing non-ASCII text at the same time, each into its own
// window in background mode, each give their window exactly their text.
TEST(InputFaults, TwoBridgesTypingAtOnceEachTypeTheirOwnText) {
  E2E_REQUIRE_DESKTOP();
  KeyWindow a("e2e-two-a", 100, 100), b("e2e-two-b", 600, 100);
  const std::string textA = "\u00e0\u00e1\u00e2\u00e3\u00e4\u00e5 \u0101\u0103\u0105 x\u00e0\u00e1",
                    textB = "\u00f2\u00f3\u00f4\u00f5\u00f6 \u0107\u0109\u010b y\u00f2\u00f3\u00f4";
  for (int round = 0; round < 3; ++round) {
    e2e::Bridge one, two;
    std::string oldA = a.text(), oldB = b.text();
    size_t fromA = oldA.size(), fromB = oldB.size();
    json ra, rb;
    std::thread t([&] { ra = one.run(a.background({{"cmd", "type"}, {"text", textA}})); });
    rb = two.run(b.background({{"cmd", "type"}, {"text", textB}}));
    t.join();
    ASSERT_EQ(ra["ok"], true) << ra.dump();
    ASSERT_EQ(rb["ok"], true) << rb.dump();
    a.waitText(db::graphemeCount(oldA) + db::graphemeCount(textA));
    b.waitText(db::graphemeCount(oldB) + db::graphemeCount(textB));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nothing more arrives
    EXPECT_EQ(a.text().substr(fromA), textA) << "round " << round;
    EXPECT_EQ(b.text().substr(fromB), textB) << "round " << round;
  }
}

// Bindings another client makes on empty keycodes while the bridge runs are
// kept through typing that needs more keycodes than are free.
TEST(InputFaults, BindingsMadeWhileTheBridgeRunsAreKept) {
  E2E_REQUIRE_DESKTOP();
  KeyWindow w("e2e-user-bindings", 120, 120);
  w.activate();
  e2e::Bridge bridge;
  ASSERT_EQ(bridge.run({{"cmd", "ping"}})["ok"], true);
  Connection c;
  ASSERT_TRUE(c.d);
  // Three empty keycodes get bindings of the user's own.
  int lo = 0, hi = 0;
  XDisplayKeycodes(c.d, &lo, &hi);
  auto map = keymap(c.d);
  int per = int(map.size()) / (hi - lo + 1);
  std::vector<int> mine;
  for (int kc = hi; kc >= lo && mine.size() < 3; --kc) {
    bool empty = true;
    for (int i = 0; i < per; ++i) empty = empty && map[size_t((kc - lo) * per + i)] == NoSymbol;
    if (empty) mine.push_back(kc);
  }
  ASSERT_EQ(mine.size(), 3u);
  const KeySym userSyms[3] = {XK_F30, XK_F31, XK_F32};
  for (size_t i = 0; i < 3; ++i) {
    KeySym ks[1] = {userSyms[i]};
    XChangeKeyboardMapping(c.d, mine[i], 1, ks, 1);
  }
  XSync(c.d, False);
  std::u16string letters;  // 25 distinct letters
  for (char16_t ch = 0x100; ch < 0x119; ++ch) letters += ch;
  std::string old = w.text();
  size_t from = old.size();
  ASSERT_EQ(bridge.run({{"cmd", "type"}, {"text", db::toUtf8(letters)}})["ok"], true);
  std::string typed = w.waitText(db::graphemeCount(old) + 25);
  EXPECT_EQ(typed.substr(from), db::toUtf8(letters));
  bridge.finish();
  for (size_t i = 0; i < 3; ++i) {
    int n = 0;
    KeySym* ks = XGetKeyboardMapping(c.d, KeyCode(mine[i]), 1, &n);
    EXPECT_EQ(ks[0], userSyms[i]) << "keycode " << mine[i];
    XFree(ks);
    KeySym none[1] = {NoSymbol};
    XChangeKeyboardMapping(c.d, mine[i], 1, none, 1);
  }
  XSync(c.d, False);
}

// GTK 4 drops key events sent to it: background typing is refused with the
// reason, front mode types.
TEST(InputFaults, Gtk4BackgroundKeysAreRefusedNotLost) {
  E2E_REQUIRE_DESKTOP();
  App form(kForm4);
  e2e::Bridge bridge;
  json front = {{"pid", form.pid}, {"windowId", form.window()}};
  for (json request : {json{{"cmd", "type"}, {"text", "abc"}}, json{{"cmd", "key"}, {"code", 0}}}) {
    request["front"] = front;
    request["background"] = true;
    json reply = bridge.run(request);
    EXPECT_EQ(reply["ok"], false) << reply.dump();
    EXPECT_EQ(reply.value("error", ""), "NEEDS_FRONT:app ignores keys sent to it (GTK 4)");
  }
  EXPECT_TRUE(e2e::nothingPressed());
}

}  // namespace
