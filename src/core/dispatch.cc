/*
 * Turns a command name and a JSON request into one call of a feature function. dispatch finds the
 * name in the table, asks for accessibility trust if the entry wants it, and then runs the
 * handler, whose reply goes back as it is. A handler like clickCmd decodes its keys into typed
 * values, fills in defaults and makes its call last, so a bad key throws Failure before the
 * feature function starts. The element commands, front and capture pass the raw request on
 * instead.
 */
#include "core/dispatch.h"

#include <cmath>
#include <functional>
#include <unordered_map>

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

// One command: whether it needs accessibility trust, and its decoder-handler.
struct Command {
  bool trust;
  Handler run;
};

// Reads the required keys in order; the first absent one fails with message.
template <typename T>
T required(std::optional<T> v, const char* message) {
  // Callers pass one message for a whole group of keys, so it does not tell which one was absent:
  // a click with x 10 but no usable y answers "x/y missing".
  if (!v) throw Failure(message);
  return *v;
}

std::vector<std::string> mods(const json& r) { return argStrings(r, "mods").value_or(std::vector<std::string>{}); }
std::string button(const json& r) { return argString(r, "button").value_or("left"); }

json ping(Bridge&, const json&) {
  // Built once and returned by value, so the "id" that answerLine adds later lands in a copy and
  // not in the shared reply.
  static const json reply = json{{"ok", true}, {"pong", true}, {"background", true}};
  return reply;
}

json front(Bridge& b, const json& r) {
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
  // The comparison is negated so that NaN, for which <= is false, is refused too; fabs(v) > limit
  // would let it through. 32767 passes and -32768 does not.
  if (v && !(std::fabs(*v) <= kMaxWindowCoordinate)) throw Failure(key + " out of range");
  return v;
}

json setFrameCmd(Bridge& b, const json& r) {
  const char* m = "pid/x/y/w/h missing";
  int32_t pid = required(argInt32(r, "pid"), m);
  // Declarators are initialised from left to right, so the first bad key decides the error: x of
  // 1e12 with no y gives "x out of range".
  double x = required(geometryArg(r, "x"), m), y = required(geometryArg(r, "y"), m);
  double w = required(geometryArg(r, "w"), m), h = required(geometryArg(r, "h"), m);
  return setFrame(b, pid, argWindowId(r, "windowId"), x, y, w, h);
}

json elementAtCmd(Bridge& b, const json& r) {
  const char* m = "pid/x/y missing";
  int32_t pid = required(argInt32(r, "pid"), m);
  double x = required(argNum(r, "x"), m), y = required(argNum(r, "y"), m);
  return elementAt(b, pid, x, y);
}

json treeCmd(Bridge& b, const json& r) {
  auto pid = argInt32(r, "pid");
  // Without a pid the front application is read, or pid 0 when there is none. The fallback fills
  // the optional, which makes *pid below valid.
  if (!pid) pid = frontPid(b).value_or(0);
  auto windowId = argWindowId(r, "windowId");
  int64_t maxNodes = argInt64(r, "maxNodes").value_or(400);
  int64_t maxDepth = argInt64(r, "maxDepth").value_or(40);
  bool menus = argBool(r, "menus").value_or(true);
  bool offscreen = argBool(r, "offscreen").value_or(false);
  return tree(b, *pid, windowId, maxNodes, maxDepth, menus, offscreen);
}

json focusedCmd(Bridge& b, const json& r) {
  return focusedElement(b, required(argInt32(r, "pid"), "pid missing"));
}

json openMenuCmd(Bridge& b, const json& r) {
  const char* m = "pid/index missing";
  int32_t pid = required(argInt32(r, "pid"), m);
  int64_t index = required(argInt64(r, "index"), m);
  return openMenu(b, pid, index);
}

json menuPathCmd(Bridge& b, const json& r) {
  int32_t pid = required(argInt32(r, "pid"), "pid missing");
  std::vector<std::string> titles;
  // A path that is not an array counts as absent, and unusable items are skipped, not refused:
  // ["File", 3, "", "Open"] becomes File, Open.
  if (const json* p = field(r, "path"); p && p->is_array())
    for (const auto& e : *p)
      if (e.is_string() && !e.get_ref<const std::string&>().empty()) titles.push_back(e.get<std::string>());
  if (titles.empty()) throw Failure("path missing");
  return menuPath(b, pid, titles, argBool(r, "press").value_or(false));
}

json clickCmd(Bridge& b, const json& r) {
  const char* m = "x/y missing";
  double x = required(argNum(r, "x"), m), y = required(argNum(r, "y"), m);
  // Decoded one statement at a time because C++ leaves the order of function arguments open; with
  // two faulty keys the reported one could otherwise vary by compiler.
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
  // Checked after parsing, so an absent list, a single point and [[1, 2], "x"] all end here.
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
  // The default differs by command: 500 here, 600 for hold and stroke, 8 for type.
  int64_t ms = argInt64(r, "ms").value_or(500);
  return drag(b, x, y, x2, y2, btn, md, ms);
}

json moveCmd(Bridge& b, const json& r) {
  const char* m = "x/y missing";
  double x = required(argNum(r, "x"), m), y = required(argNum(r, "y"), m);
  return move(b, x, y);
}

json typeCmd(Bridge& b, const json& r) {
  // Absent text is no error: it types nothing and still answers ok with "typed" 0.
  std::string text = argString(r, "text").value_or("");
  std::string mode = argString(r, "mode").value_or("keys");
  int64_t ms = argInt64(r, "ms").value_or(8);
  return typeText(b, text, mode, ms);
}

json keyCmd(Bridge& b, const json& r) {
  // Kept at 64 bits so that key can refuse a large code; narrowed to 32 bits here, 4294967296
  // would turn into the valid code 0.
  int64_t code = required(argInt64(r, "code"), "code missing");
  return key(b, code, mods(r));
}

json scrollCmd(Bridge& b, const json& r) {
  int32_t dx = argInt32(r, "dx").value_or(0);
  int32_t dy = argInt32(r, "dy").value_or(0);
  return scroll(b, dx, dy, argNum(r, "x"), argNum(r, "y"));
}

json ocrCmd(Bridge& b, const json& r) { return ocr(b, required(argString(r, "path"), "path missing")); }

// Lets the four element commands share elementCmd, which is told the command's name by the table
// entry.
json elementCmdOf(const std::string& name, Bridge& b, const json& r) { return elementCmd(b, r, name); }

const std::unordered_map<std::string, Command>& table() {
  // Initialised on the first call, which C++ makes thread-safe, and read-only after that. The flag
  // in each entry is the trust requirement: perms and requestPerms go without it, so both can be
  // asked before trust is granted.
  static const std::unordered_map<std::string, Command> t = {
      {"ping", {false, ping}},
      {"front", {true, front}},
      {"perms", {false, [](Bridge& b, const json&) { return perms(b); }}},
      {"requestPerms", {false, [](Bridge& b, const json& r) {
         return requestPerms(b, argString(r, "kind").value_or("screen"));
       }}},
      {"apps", {false, [](Bridge& b, const json&) { return apps(b); }}},
      {"activate", {false, activateCmd}},
      {"setFrame", {true, setFrameCmd}},
      {"elementAt", {true, elementAtCmd}},
      {"tree", {true, treeCmd}},
      {"focused", {true, focusedCmd}},
      {"press", {true, [](Bridge& b, const json& r) { return elementCmdOf("press", b, r); }}},
      {"setValue", {true, [](Bridge& b, const json& r) { return elementCmdOf("setValue", b, r); }}},
      {"focusElement", {true, [](Bridge& b, const json& r) { return elementCmdOf("focusElement", b, r); }}},
      {"readValue", {true, [](Bridge& b, const json& r) { return elementCmdOf("readValue", b, r); }}},
      {"openMenu", {true, openMenuCmd}},
      {"menuPath", {true, menuPathCmd}},
      {"click", {true, clickCmd}},
      {"hold", {true, holdCmd}},
      {"stroke", {true, strokeCmd}},
      {"drag", {true, dragCmd}},
      {"move", {false, moveCmd}},
      {"type", {true, typeCmd}},
      {"key", {true, keyCmd}},
      {"scroll", {true, scrollCmd}},
      {"ocr", {false, ocrCmd}},
      {"capture", {false, [](Bridge& b, const json& r) { return capture(b, r); }}},
  };
  return t;
}

}  // namespace

json dispatch(Bridge& b, const std::string& cmd, const json& request) {
  auto it = table().find(cmd);
  // The name is checked first, so an unknown one is reported even without trust. The match is
  // case-sensitive: "Ping" is unknown.
  if (it == table().end()) throw Failure("unknown command " + cmd);
  // Trust comes before decoding, so a click without x and y still answers NO_ACCESSIBILITY.
  // Entries with trust false skip the query.
  if (it->second.trust && !b.platform.ax.isProcessTrusted()) throw Failure("NO_ACCESSIBILITY");
  return it->second.run(b, request);
}

bool knownCommand(const std::string& cmd) { return table().count(cmd) > 0; }

}  // namespace db
