/*
 * Answers a command by looking up its name in one static table and running the handler stored in
 * that row. A handler reads its keys from the JSON request, fills in defaults, throws Failure when
 * a required key is absent, and passes typed values to the function that does the work. The gate
 * reads the same rows through commandEntry before it calls dispatch, to learn whether a command is
 * input, where it lands and whether it needs the desktop. Dispatch itself checks the accessibility
 * permission before the handler runs. The table, its name index and the list of entries are built
 * on first use and do not change afterwards.
 */
#include "server/dispatch.h"

#include <cmath>
#include <functional>
#include <unordered_map>
#include <utility>

#include "ax/element_cmd.h"
#include "ax/focus_reads.h"
#include "ax/tree.h"
#include "capture/capture_cmd.h"
#include "capture/ocr_cmd.h"
#include "core/args.h"
#include "core/failure.h"
#include "input/keyboard.h"
#include "input/pointer.h"
#include "input/stroke.h"
#include "menus/menu_path.h"
#include "windows/activation.h"
#include "windows/foreground_gate.h"
#include "windows/inventory.h"
#include "windows/window_queries.h"

namespace db {

namespace {

using Handler = std::function<json(Bridge&, const json&)>;

// One row of the table: what the fronts and the gate know of the command,
// and its decoder-handler.
struct Command {
  CommandEntry entry;
  // Dispatch calls this only after the check that entry.trust asks for, so the handlers below do
  // not repeat it.
  Handler run;
};

// Reads the required keys in order; the first absent one fails with message.
template <typename T>
T required(std::optional<T> v, const char* message) {
  // Only absence is handled here. A reader can throw by itself before this function is entered:
  // {"pid": "nan"} gives "pid out of range" and not the message passed in.
  if (!v) throw Failure(message);
  return *v;
}

std::vector<std::string> mods(const json& r) { return argStrings(r, "mods").value_or(std::vector<std::string>{}); }
std::string button(const json& r) { return argString(r, "button").value_or("left"); }

json ping(Bridge&, const json&) {
  // Built once and copied for each call, so whatever a caller adds to its reply does not show up
  // in the next one.
  static const json reply = json{{"ok", true}, {"pong", true}, {"background", true}};
  return reply;
}

json front(Bridge& b, const json& r) {
  // The request itself serves as the front record, because its "pid" and "windowId" sit at the top
  // level; the gate passes the nested "front" object instead. No landing point is given, as no
  // input follows. The reply below is fixed, so a refusal reaches the caller only as an exception
  // from this call.
  ensureFront(b, r, std::nullopt);
  return json{{"ok", true}, {"front", true}};
}

json activateCmd(Bridge& b, const json& r) {
  int32_t pid = required(argInt32(r, "pid"), "pid missing");
  return activate(b, pid, argWindowId(r, "windowId"));
}

// Window geometry beyond what window systems hold (X11 keeps 16 bits) would
// wrap around and place the window somewhere else.
constexpr double kMaxWindowCoordinate = 32767;

// A window coordinate or size: absent like any number, "<key> out of range"
// when not finite or past kMaxWindowCoordinate either way.
std::optional<double> geometryArg(const json& r, const std::string& key) {
  auto v = argNum(r, key);
  // The comparison is negated on purpose of NaN: every comparison with NaN is false, so NaN is
  // refused along with the infinities, which "fabs(v) > limit" would not do. The limit itself
  // passes: -32767 is accepted and -32768 is not.
  if (v && !(std::fabs(*v) <= kMaxWindowCoordinate)) throw Failure(key + " out of range");
  return v;
}

json setFrameCmd(Bridge& b, const json& r) {
  const char* m = "pid/x/y/w/h missing";
  int32_t pid = required(argInt32(r, "pid"), m);
  // The keys are read from left to right, and the first problem decides the message. With "x" at
  // 1e12 and no "y" the answer is "x out of range"; with "x" absent it is the missing message,
  // whatever "y" holds.
  double x = required(geometryArg(r, "x"), m), y = required(geometryArg(r, "y"), m);
  double w = required(geometryArg(r, "w"), m), h = required(geometryArg(r, "h"), m);
  return setFrame(b, pid, argWindowId(r, "windowId"), Rect{x, y, w, h});
}

json elementAtCmd(Bridge& b, const json& r) {
  const char* m = "pid/x/y missing";
  int32_t pid = required(argInt32(r, "pid"), m);
  double x = required(argNum(r, "x"), m), y = required(argNum(r, "y"), m);
  return elementAt(b, pid, Point{x, y});
}

json treeCmd(Bridge& b, const json& r) {
  auto pid = argInt32(r, "pid");
  // Without a "pid" the frontmost app is taken, or 0 when there is none. After this line pid holds
  // a value, which the dereference in the call to tree relies on.
  if (!pid) pid = frontPid(b).value_or(0);
  auto windowId = argWindowId(r, "windowId");
  int64_t maxNodes = argInt64(r, "maxNodes").value_or(400);
  int64_t maxDepth = argInt64(r, "maxDepth").value_or(40);
  bool menus = argBool(r, "menus").value_or(true);
  bool offscreen = argBool(r, "offscreen").value_or(false);
  return tree(b, *pid, windowId, maxNodes, maxDepth, menus, offscreen);
}

json focusedCmd(Bridge& b, const json& r) { return focusedElement(b, required(argInt32(r, "pid"), "pid missing")); }

json openMenuCmd(Bridge& b, const json& r) {
  const char* m = "pid/index missing";
  int32_t pid = required(argInt32(r, "pid"), m);
  int64_t index = required(argInt64(r, "index"), m);
  return openMenu(b, pid, index);
}

json menuPathCmd(Bridge& b, const json& r) {
  int32_t pid = required(argInt32(r, "pid"), "pid missing");
  std::vector<std::string> titles;
  // Entries that are not strings, and empty strings, are passed over, so ["File", "", 3, "Save
  // As"] walks File and then Save As. The type is tested first because get_ref throws on a value
  // that is not a string.
  if (const json* p = field(r, "path"); p && p->is_array())
    for (const auto& e : *p)
      if (e.is_string() && !e.get_ref<const std::string&>().empty()) titles.push_back(e.get<std::string>());
  // One test covers an absent "path", one that is not an array, and one with no usable title, such
  // as ["", 3].
  if (titles.empty()) throw Failure("path missing");
  return menuPath(b, pid, titles, argBool(r, "press").value_or(false));
}

json clickCmd(Bridge& b, const json& r) {
  const char* m = "x/y missing";
  // A number may also arrive as text: "10" is read as 10, while "20px" counts as absent and gives
  // the missing message.
  double x = required(argNum(r, "x"), m), y = required(argNum(r, "y"), m);
  // Reading into locals fixes the order in which the keys are read. As arguments of the call they
  // would be read in an unspecified order, and so would the failure that is reported first.
  std::string btn = button(r);
  int64_t count = argInt64(r, "count").value_or(1);
  auto ms = mods(r);
  int64_t holdMs = argInt64(r, "holdMs").value_or(0);
  return click(b, x, y, btn, count, ms, holdMs);
}

json holdCmd(Bridge& b, const json& r) {
  const char* m = "x/y missing";
  double x = required(argNum(r, "x"), m), y = required(argNum(r, "y"), m);
  int64_t ms = argInt64(r, "ms").value_or(600);
  std::string btn = button(r);
  return hold(b, x, y, ms, btn, mods(r));
}

json strokeCmd(Bridge& b, const json& r) {
  auto points = parsePoints(field(r, "points"));
  // Entries that are not points do not count, so [[1, 2], "x"] is refused just as a single point
  // is.
  if (points.size() < 2) throw Failure("points missing: a stroke needs at least two [x, y] points");
  std::string btn = button(r);
  auto md = mods(r);
  int64_t ms = argInt64(r, "ms").value_or(600);
  int64_t stopMs = argInt64(r, "stopMs").value_or(60);
  int64_t maxMs = argInt64(r, "maxMs").value_or(15000);
  return stroke(b, points, btn, md, ms, stopMs, maxMs);
}

json dragCmd(Bridge& b, const json& r) {
  const char* m = "x/y/x2/y2 missing";
  double x = required(argNum(r, "x"), m), y = required(argNum(r, "y"), m);
  double x2 = required(argNum(r, "x2"), m), y2 = required(argNum(r, "y2"), m);
  std::string btn = button(r);
  auto md = mods(r);
  int64_t ms = argInt64(r, "ms").value_or(500);
  return drag(b, Point{x, y}, Point{x2, y2}, btn, md, ms);
}

// This is the one input command whose row sets trust to false, so a plain move runs without the
// accessibility permission. With "front" or "background" in the request, the gate still asks for
// that permission before dispatch is reached.
json moveCmd(Bridge& b, const json& r) {
  const char* m = "x/y missing";
  double x = required(argNum(r, "x"), m), y = required(argNum(r, "y"), m);
  return move(b, x, y);
}

json typeCmd(Bridge& b, const json& r) {
  // An absent text is no failure: typeText is called with an empty one.
  std::string text = argString(r, "text").value_or("");
  std::string mode = argString(r, "mode").value_or("keys");
  int64_t ms = argInt64(r, "ms").value_or(8);
  return typeText(b, text, mode, ms);
}

json keyCmd(Bridge& b, const json& r) {
  int64_t code = required(argInt64(r, "code"), "code missing");
  return key(b, code, mods(r));
}

json scrollCmd(Bridge& b, const json& r) {
  int32_t dx = argInt32(r, "dx").value_or(0);
  int32_t dy = argInt32(r, "dy").value_or(0);
  // The coordinates are passed on as optionals, so scroll can tell a request without a point from
  // one at (0, 0).
  return scroll(b, dx, dy, argNum(r, "x"), argNum(r, "y"));
}

json ocrCmd(Bridge& b, const json& r) { return ocr(b, required(argString(r, "path"), "path missing")); }

// A "path": its number entries, fractions dropped; other entries are skipped.
std::vector<int64_t> pathArg(const json& r) {
  std::vector<int64_t> path;
  const json* p = field(r, "path");
  // An absent "path" is no failure and gives the same empty list as []. The other parts of the
  // reference are still passed on with it.
  if (!p || !p->is_array()) return path;
  for (const json& entry : *p) {
    auto d = num(&entry);
    if (!d) continue;
    auto i = toInt64(*d);
    // A number too large for 64 bits, such as 1e30, ends the command. Skipping it like the other
    // unusable entries would shorten the path and make it name a different element. In contrast,
    // [0, 2.9, null] is accepted and gives 0, 2.
    if (!i) throw Failure("path out of range");
    path.push_back(*i);
  }
  return path;
}

// A record's "frame", when all four of "x", "y", "w", "h" are finite numbers.
std::optional<Rect> frameArg(const json& r) {
  const json* f = argObject(r, "frame");
  if (!f) return std::nullopt;
  auto x = num(field(*f, "x")), y = num(field(*f, "y")), w = num(field(*f, "w")), h = num(field(*f, "h"));
  // An incomplete frame is dropped whole and without a failure, so {"x": 1, "y": 2, "w": 3} counts
  // as no frame. The frame only helps to choose among several matches, and the command can go on
  // without it.
  if (!x || !y || !w || !h) return std::nullopt;
  for (double d : {*x, *y, *w, *h})
    if (!std::isfinite(d)) return std::nullopt;
  return Rect{*x, *y, *w, *h};
}

// The element of a snapshot that the request names.
ElementRef elementRefArg(const json& r) {
  // Only the pid is required. The other fields stay empty when their keys are absent, and it is
  // left to the element functions to work with what is there. Path, role, label and frame describe
  // one element together, so they should come from the same "tree" record. Any key read here has
  // to be declared in elementKeys as well.
  ElementRef ref;
  ref.pid = required(argInt32(r, "pid"), "pid missing");
  ref.path = pathArg(r);
  ref.near = frameArg(r);
  ref.windowId = argWindowId(r, "windowId");
  ref.role = argString(r, "role");
  ref.label = argString(r, "label");
  return ref;
}

json pressCmd(Bridge& b, const json& r) {
  ElementRef ref = elementRefArg(r);
  // An absent action is passed on as nullopt, which leaves the choice of the default to
  // pressElement, since it depends on what the element lists.
  return pressElement(b, ref, argString(r, "action"));
}

json setValueCmd(Bridge& b, const json& r) {
  ElementRef ref = elementRefArg(r);
  // An absent value is written as empty text and not refused.
  return setElementValue(b, ref, argString(r, "value").value_or(""));
}

json focusElementCmd(Bridge& b, const json& r) { return focusOnElement(b, elementRefArg(r)); }

json readValueCmd(Bridge& b, const json& r) { return readElementValue(b, elementRefArg(r)); }

// Where most input commands land: "x" and "y", when both are numbers.
std::optional<Point> atXY(const json& r) {
  auto x = argNum(r, "x"), y = argNum(r, "y");
  // One coordinate alone counts as no point. Requests for "openMenu", "type" and "key" have no
  // declared "x" and "y", so for them the gate normally gets nullopt from here.
  if (x && y) return Point{*x, *y};
  return std::nullopt;
}

// Where a stroke lands: "x" and "y", else its first point.
std::optional<Point> atStrokeStart(const json& r) {
  if (auto p = atXY(r)) return p;
  // The gate calls this before strokeCmd has checked the list, so too few points must not fail
  // here. [[5, 6], [7, 8]] lands at (5, 6), an empty list lands nowhere, and strokeCmd refuses the
  // latter afterwards.
  auto pts = parsePoints(field(r, "points"));
  if (!pts.empty()) return pts.front();
  return std::nullopt;
}

// Key declarations: a required key, and an optional one with its default.
Key need(std::string name, Kind kind, std::string about) {
  // The members of Key are set by position, so this line and the one in opt must follow the order
  // of their declaration. Here true marks the key as required, and the null before it means that
  // there is no default.
  return Key{std::move(name), kind, std::move(about), nullptr, true, {}};
}
// The fallback is only a declaration: dispatch never puts it into a request. It has to be kept
// equal to the value_or in the handler, as 400 for "maxNodes" is both in treeCmd and in its row.
// The accepted values are likewise only described here, and a handler gets the string as it was
// sent.
Key opt(std::string name, Kind kind, std::string about, json fallback = nullptr,
        std::vector<std::string> accepted = {}) {
  return Key{std::move(name), kind, std::move(about), std::move(fallback), false, std::move(accepted)};
}

// Keys shared by several commands.
Key pidKey() { return need("pid", Kind::Int32, "Process id of the app (the \"pid\" of an \"apps\" record)."); }
Key windowKey() {
  return opt("windowId", Kind::WindowId,
             "Window number (the \"id\" of an \"apps\" window record). Default: the app's focused window, else "
             "its main window, else its first window.");
}
Key xKey() { return need("x", Kind::Number, "Screen x in points."); }
Key yKey() { return need("y", Kind::Number, "Screen y in points."); }
Key buttonKey() { return opt("button", Kind::String, "Mouse button.", "left", {"left", "right", "middle"}); }
Key modsKey() {
  return opt("mods", Kind::Strings, "Modifier keys held during the command.", json::array(),
             {"cmd", "shift", "alt", "ctrl", "fn"});
}

// The reference to one element of a "tree" reply, as the element commands take it.
std::vector<Key> elementKeys() {
  // These must be exactly the keys that elementRefArg reads, because a test compares the declared
  // keys with those the handlers really ask for. Keys of a single command, such as "action" or
  // "value", are added in its own row with concat.
  return {pidKey(),
          opt("windowId", Kind::WindowId,
              "The window of the snapshot. Default: the app's focused window, else its main window, else its "
              "first window."),
          opt("path", Kind::Path, "The record's \"path\" from \"tree\"."),
          opt("role", Kind::String,
              "The record's \"role\"; with it the element is checked, and found again when "
              "the path no longer leads to it."),
          opt("label", Kind::String, "The record's \"label\"."),
          opt("frame", Kind::Rect, "The record's \"frame\"; picks among several matches.")};
}

// The keys of an input command followed by the input gate's keys.
std::vector<Key> withGateKeys(std::vector<Key> keys) {
  // Both keys are read by the gate in handle, before dispatch is called, and not by the input
  // handlers. They are declared here so that a description of the command is complete.
  keys.push_back(opt("front", Kind::Front,
                     "The app (\"pid\") and window (\"windowId\") the input is meant for. Without \"background\" "
                     "they are brought to the front first, or the command is refused (NOT_FRONT:, "
                     "BLOCKED_BY_DIALOG:)."));
  keys.push_back(opt("background", Kind::Boolean,
                     "With \"front\": send the events to that app only, whatever is in front. Refused with "
                     "NEEDS_FRONT: when that cannot work; then repeat without it.",
                     false));
  return keys;
}

std::vector<Key> concat(std::vector<Key> a, std::vector<Key> b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A row of a command that is not input.
Command row(std::string name, std::string about, bool trust, std::vector<Key> keys, Handler run) {
  // The landing point and withoutDesktop keep their defaults. The gate therefore treats the
  // command as no input, ignores "front" and "background" for it, and refuses it once the desktop
  // has gone away.
  return {{std::move(name), std::move(about), trust, std::move(keys)}, std::move(run)};
}

// A row of an input command, landing where `landsAt` says; the gate's keys are added.
Command inputRow(std::string name, std::string about, bool trust, std::vector<Key> keys, LandingPoint landsAt,
                 Handler run) {
  // The landing function must not be null, even for a command that lands nowhere in particular:
  // input() tests this very pointer, and with nullptr the command would run without passing the
  // gate. Such a command passes atXY, which returns nullopt when the request holds no point.
  return {{std::move(name), std::move(about), trust, withGateKeys(std::move(keys)), landsAt}, std::move(run)};
}

// A row of a command that never reads the desktop.
Command offDesktopRow(std::string name, std::string about, std::vector<Key> keys, Handler run) {
  // Trust is fixed to false, since a command that does not touch the desktop has no use for the
  // accessibility permission.
  Command c = row(std::move(name), std::move(about), false, std::move(keys), std::move(run));
  // This flag lets the command through refuseIfDesktopGone, so a handler in such a row must do
  // without windows, screens and elements.
  c.entry.withoutDesktop = true;
  return c;
}

// The rows are built on the first call and live until the program ends, so the pointers that
// commandRow and commandEntry hand out stay valid. A new command needs a handler and a row here
// that declares each key the handler reads, plus a request in the fuzzing corpus; the tests fail
// when a declared key is never read or a read key is not declared. Choosing between row, inputRow
// and offDesktopRow decides how the gate treats it.
const std::vector<Command>& table() {
  static const std::vector<Command> t = {
      offDesktopRow("ping", "Checks that the bridge answers.", {}, ping),
      row("apps", "Lists the running applications with their pids and on-screen windows.", false, {},
          [](Bridge& b, const json&) { return apps(b); }),
      row("perms", "Tells whether the accessibility and screen-recording permissions are granted.", false, {},
          [](Bridge& b, const json&) { return perms(b); }),
      row("requestPerms", "Asks for a permission, then tells as \"perms\" does.", false,
          {opt("kind", Kind::String, "The permission to ask for.", "screen", {"accessibility", "screen"})},
          [](Bridge& b, const json& r) { return requestPerms(b, argString(r, "kind").value_or("screen")); }),
      row("front", "Brings an app, and optionally one of its windows, to the front, or refuses.", true,
          {opt("pid", Kind::Int32, "Process id of the app; without it nothing is checked."), windowKey()}, front),
      row("activate", "Activates an app (unhides it) and optionally raises one of its windows.", false,
          {pidKey(), windowKey()}, activateCmd),
      row("setFrame", "Moves and resizes a window; replies where it really is.", true,
          {pidKey(), need("x", Kind::Number, "New left edge, screen points."),
           need("y", Kind::Number, "New top edge, screen points."), need("w", Kind::Number, "New width in points."),
           need("h", Kind::Number, "New height in points."), windowKey()},
          setFrameCmd),
      row("tree",
          "A snapshot of one window of an app and of its open menus: element records with \"path\", \"role\", "
          "\"label\", \"value\", \"frame\". Use a record's path, role, label and frame as the reference for "
          "press, setValue, focusElement and readValue.",
          true,
          {opt("pid", Kind::Int32, "Process id of the app. Default: the frontmost app."), windowKey(),
           opt("maxNodes", Kind::Integer, "The most records listed.", 400),
           opt("maxDepth", Kind::Integer, "Levels entered, not counting anonymous wrappers.", 40),
           opt("menus", Kind::Boolean, "List the menu bar's menus.", true),
           opt("offscreen", Kind::Boolean, "Also list elements outside every display.", false)},
          treeCmd),
      row("focused", "The element that has the keyboard focus in an app (never its value).", true, {pidKey()},
          focusedCmd),
      row("elementAt", "The element of an app at a screen point.", true, {pidKey(), xKey(), yKey()}, elementAtCmd),
      row("press", "Presses an element of a \"tree\" reply through accessibility; the app need not be in front.", true,
          concat(elementKeys(), {opt("action", Kind::String,
                                     "The action to perform. Default: the first the element lists of "
                                     "AXPress, AXPick, AXShowMenu.")}),
          pressCmd),
      row("setValue", "Writes the value of an element of a \"tree\" reply (a text field, a slider) and reads it back.",
          true, concat(elementKeys(), {opt("value", Kind::String, "The text to write.", "")}), setValueCmd),
      row("focusElement", "Gives an element of a \"tree\" reply the keyboard focus and raises its window.", true,
          elementKeys(), focusElementCmd),
      row("readValue", "Reads the value of an element of a \"tree\" reply.", true, elementKeys(), readValueCmd),
      row("menuPath",
          "Walks an app's menu bar by titles: lists a menu's items, or with \"press\" presses the last item.", true,
          {pidKey(), need("path", Kind::Strings, "Menu titles from the menu bar down, e.g. [\"File\", \"Save As\"]."),
           opt("press", Kind::Boolean, "Press the last item.", false)},
          menuPathCmd),
      inputRow("openMenu", "Presses the menu bar item at an index open (input command).", true,
               {pidKey(), need("index", Kind::Integer, "Position in the menu bar, counting every item.")}, atXY,
               openMenuCmd),
      inputRow("click", "Clicks at a screen point (input command).", true,
               {xKey(), yKey(), buttonKey(), opt("count", Kind::Integer, "Clicks: 2 is a double click.", 1), modsKey(),
                opt("holdMs", Kind::Integer, "How long each press is held, ms.", 0)},
               atXY, clickCmd),
      inputRow(
          "hold", "Presses and holds a mouse button at a screen point (input command).", true,
          {xKey(), yKey(), opt("ms", Kind::Integer, "How long the button is held, ms.", 600), buttonKey(), modsKey()},
          atXY, holdCmd),
      inputRow("stroke", "Drags the pointer along a polyline with a button down (input command).", true,
               {need("points", Kind::Points, "At least two screen points, each [x, y] or {\"x\", \"y\"}."), buttonKey(),
                modsKey(), opt("ms", Kind::Integer, "Duration of the stroke, ms.", 600),
                opt("stopMs", Kind::Integer, "Pause before the release, ms.", 60),
                opt("maxMs", Kind::Integer, "Upper bound of the stroke's duration, ms.", 15000)},
               atStrokeStart, strokeCmd),
      inputRow("drag", "Drags from one screen point to another with a button down (input command).", true,
               {xKey(), yKey(), need("x2", Kind::Number, "Screen x of the drop point."),
                need("y2", Kind::Number, "Screen y of the drop point."), buttonKey(), modsKey(),
                opt("ms", Kind::Integer, "Duration of the drag, ms.", 500)},
               atXY, dragCmd),
      inputRow("move", "Moves the pointer to a screen point (input command).", false, {xKey(), yKey()}, atXY, moveCmd),
      inputRow("type", "Types text on the keyboard into whatever has the focus (input command).", true,
               {opt("text", Kind::String, "The text to type.", ""),
                opt("mode", Kind::String,
                    "\"keys\" types key by key on a US layout; \"unicode\" sends the text in "
                    "chunks.",
                    "keys", {"keys", "unicode"}),
                opt("ms", Kind::Integer, "Pause after each key, ms.", 8)},
               atXY, typeCmd),
      inputRow(
          "key", "Presses one key with modifiers (input command).", true,
          {need("code", Kind::Integer, "Virtual key code (0..65535), e.g. 36 Return, 48 Tab, 53 Escape."), modsKey()},
          atXY, keyCmd),
      inputRow("scroll", "Scrolls by pixels, at a screen point when given (input command).", true,
               {opt("dx", Kind::Int32, "Horizontal amount in pixels.", 0),
                opt("dy", Kind::Int32, "Vertical amount in pixels.", 0),
                opt("x", Kind::Number, "Screen x to scroll at (with y)."),
                opt("y", Kind::Number, "Screen y to scroll at (with x).")},
               atXY, scrollCmd),
      offDesktopRow("ocr", "Recognises text lines in an image file.",
                    {need("path", Kind::String, "Path of the image file (PNG, JPEG, TIFF, ...).")}, ocrCmd),
      row("capture",
          "Takes a screenshot (a display, a region or one window) and writes it as a JPEG file; replies with its "
          "size, the screen rectangle it shows, and optionally its text lines.",
          false,
          {need("out", Kind::String, "Path of the JPEG file to write, e.g. /tmp/deskbridge-capture.jpg."),
           opt("region", Kind::Rect, "Screen area in points."),
           opt("windowId", Kind::WindowId, "Capture this window alone."),
           opt("maxWidth", Kind::Integer, "Largest width of the image in pixels.", 1280),
           opt("marks", Kind::Marks, "Labelled rectangles to draw, each {\"n\", \"x\", \"y\", \"w\", \"h\"}."),
           opt("ocr", Kind::Boolean, "Add the text lines recognised (\"lines\").", false)},
          // Its failures come in a fixed order with the capture itself
          // among them, so it reads its keys as it goes.
          [](Bridge& b, const json& r) { return capture(b, r); }),
  };
  return t;
}

// The table's row of cmd, or nullptr.
const Command* commandRow(const std::string& cmd) {
  static const std::unordered_map<std::string, const Command*> index = [] {
    std::unordered_map<std::string, const Command*> m;
    // The loop variable must be a reference: the address of a copy would dangle after the loop.
    // Names have to be unique, because emplace keeps the first row of a name and silently ignores
    // a later one.
    for (const Command& c : table()) m.emplace(c.entry.name, &c);
    return m;
  }();
  // The match is exact, including case, so "Ping" is not found although "ping" is.
  auto it = index.find(cmd);
  return it == index.end() ? nullptr : it->second;
}
}  // namespace

json dispatch(Bridge& b, const std::string& cmd, const json& request) {
  const Command* c = commandRow(cmd);
  // An unknown name is reported before the permission is looked at, so it gets the same answer
  // with and without it. A request with no usable "cmd" arrives here as an empty name.
  if (!c) throw Failure("unknown command " + cmd);
  // This comes before the handler reads any key, so without the permission a "click" that lacks
  // its coordinates answers NO_ACCESSIBILITY and not "x/y missing".
  if (c->entry.trust && !b.platform.ax.isProcessTrusted()) throw Failure("NO_ACCESSIBILITY");
  return c->run(b, request);
}

bool knownCommand(const std::string& cmd) { return commandRow(cmd) != nullptr; }

const std::vector<CommandEntry>& commandEntries() {
  static const std::vector<CommandEntry> allEntries = [] {
    std::vector<CommandEntry> out;
    // The entries are copied without their handlers, in the order of the table.
    for (const Command& c : table()) out.push_back(c.entry);
    return out;
  }();
  return allEntries;
}

const CommandEntry* commandEntry(const std::string& cmd) {
  const Command* c = commandRow(cmd);
  // The pointer leads into the table and not into the list of commandEntries. The gate relies on
  // the null for an unknown name: it then skips its own checks and leaves the answer to dispatch.
  return c ? &c->entry : nullptr;
}

}  // namespace db
