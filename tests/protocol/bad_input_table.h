// The bad input table, shared by the tests of the simulated bridge and of the
// real one: a valid request of every command, values of every wrong type and
// every awkward number to put in each of their keys, lines that are not
// requests at all, extreme coordinates and limits, and a runner that feeds a
// bridge binary through pipes and measures its memory.
#pragma once

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>
#include <nlohmann/json.hpp>

#include "../support/child_run.h"

namespace badinput {

using nlohmann::json;

// What the requests aim at: an application, its window, one of its elements
// and a harmless point inside the window.
struct Target {
  int pid = 0;
  unsigned long windowId = 0;
  json frame = {{"x", 0}, {"y", 0}, {"w", 0}, {"h", 0}};  // the window's frame
  json ref = json::object();                              // an element reference: path, role, label, frame
  double x = 0, y = 0;
  json menuPath = json::array();  // a menu path of the application (not pressed)
  int menuIndex = 0;
};

// A valid request of every command aimed at the target; files go to dir.
inline std::vector<json> baseRequests(const std::string& dir, const Target& t) {
  json front = {{"pid", t.pid}, {"windowId", t.windowId}};
  double x = t.x, y = t.y;
  std::vector<json> r = {
      {{"cmd", "front"}, {"pid", t.pid}, {"windowId", t.windowId}},
      {{"cmd", "perms"}},
      {{"cmd", "requestPerms"}, {"kind", "screen"}},
      {{"cmd", "apps"}},
      {{"cmd", "activate"}, {"pid", t.pid}, {"windowId", t.windowId}},
      {{"cmd", "setFrame"},
       {"pid", t.pid},
       {"windowId", t.windowId},
       {"x", t.frame["x"]},
       {"y", t.frame["y"]},
       {"w", t.frame["w"]},
       {"h", t.frame["h"]}},
      {{"cmd", "elementAt"}, {"pid", t.pid}, {"x", x}, {"y", y}},
      {{"cmd", "tree"},
       {"pid", t.pid},
       {"windowId", t.windowId},
       {"maxNodes", 50},
       {"maxDepth", 10},
       {"menus", true},
       {"offscreen", false}},
      {{"cmd", "focused"}, {"pid", t.pid}},
      {{"cmd", "openMenu"}, {"pid", t.pid}, {"index", t.menuIndex}},
      {{"cmd", "menuPath"}, {"pid", t.pid}, {"path", t.menuPath}, {"press", false}},
      {{"cmd", "click"},
       {"x", x},
       {"y", y},
       {"button", "left"},
       {"count", 1},
       {"mods", {"cmd"}},
       {"holdMs", 10},
       {"front", front}},
      {{"cmd", "click"}, {"x", x}, {"y", y}, {"background", true}, {"front", front}},
      {{"cmd", "hold"}, {"x", x}, {"y", y}, {"ms", 50}, {"button", "right"}, {"mods", {"shift"}}},
      {{"cmd", "stroke"},
       {"points", {{x, y}, {x + 20, y + 20}, {x + 40, y}}},
       {"button", "left"},
       {"mods", json::array()},
       {"ms", 200},
       {"stopMs", 20},
       {"maxMs", 1000}},
      {{"cmd", "drag"},
       {"x", x},
       {"y", y},
       {"x2", x + 40},
       {"y2", y + 10},
       {"button", "middle"},
       {"mods", json::array()},
       {"ms", 100}},
      {{"cmd", "move"}, {"x", x}, {"y", y}},
      {{"cmd", "type"}, {"text", "hé!"}, {"mode", "keys"}, {"ms", 1}},
      {{"cmd", "key"}, {"code", 36}, {"mods", {"cmd"}}},
      {{"cmd", "scroll"}, {"dx", 1}, {"dy", -3}, {"x", x}, {"y", y}},
      {{"cmd", "ocr"}, {"path", dir + "/missing.png"}},
      {{"cmd", "capture"},
       {"out", dir + "/out.jpg"},
       {"region", {{"x", 0}, {"y", 0}, {"w", 200}, {"h", 100}}},
       {"windowId", t.windowId},
       {"maxWidth", 320},
       {"marks", {{{"x", 10}, {"y", 10}, {"w", 20}, {"h", 20}, {"label", "1"}}}},
       {"ocr", false}},
  };
  for (const char* c : {"press", "setValue", "focusElement", "readValue"}) {
    json q = t.ref;
    q["pid"] = t.pid;
    q["windowId"] = t.windowId;
    q["cmd"] = c;
    q["value"] = "x";
    q["action"] = "AXPress";
    r.push_back(q);
  }
  return r;
}

// Values of every wrong type and every awkward number.
inline std::vector<json> badValues() {
  return {nullptr,
          true,
          false,
          "",
          "str",
          " 1",
          "1px",
          "nan",
          "inf",
          "-inf",
          "0x7fffffff",
          "1e999",
          json::array(),
          json::array({1, "a"}),
          json::object(),
          json{{"x", "y"}},
          0,
          -1,
          -2147483649.0,
          4294967296.0,
          1e20,
          -1e20,
          1e308,
          -1e308,
          2.5,
          9223372036854775807LL};
}

// The number a request value stands for (a number, a boolean, or a string
// that is wholly one number), NaN for anything else.
inline double numberOf(const json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (!v.is_string() || v.get<std::string>().empty()) return NAN;
  const std::string& s = v.get_ref<const std::string&>();
  if (std::isspace(static_cast<unsigned char>(s[0]))) return NAN;
  char* end = nullptr;
  double d = std::strtod(s.c_str(), &end);
  return *end ? NAN : d;
}

// True when the value asks a duration key for a valid wait of seconds or more.
// Such waits are real on a real desktop (up to the one-minute cap each), so a
// run in real time leaves them to the simulated desktop's virtual clock.
inline bool longWait(const std::string& key, const json& v) {
  if (key != "ms" && key != "holdMs" && key != "stopMs" && key != "maxMs") return false;
  double d = numberOf(v);
  return std::isfinite(d) && d > 2000 && d < 9.2e18;
}

// The lines for one base request: the request itself, then every key but
// "cmd" with every bad value, then the request again (which puts back what the
// bad ones changed, such as a window's frame). A string "out" is a real path
// and is left to the extreme cases.
inline std::vector<json> variants(const json& base, bool realTime) {
  std::vector<json> out = {base};
  for (const auto& [key, _] : base.items()) {
    if (key == "cmd") continue;
    for (const json& v : badValues()) {
      if (key == "out" && v.is_string()) continue;
      if (realTime && longWait(key, v)) continue;
      json q = base;
      q[key] = v;
      // On a real desktop a click within 8 points of the previous one and
      // within the double-click interval waits the interval out; a point 10
      // apart on every other line keeps them apart.
      if (realTime && key != "x" && q.contains("x") && q["x"].is_number() && out.size() % 2)
        q["x"] = q["x"].get<double>() + 10;
      out.push_back(q);
    }
  }
  out.push_back(base);
  return out;
}

// Non-finite and huge coordinates to every pointer command and to the
// commands that take points, durations and limits at their extremes, and
// captures into missing and unwritable folders. The folder must hold a plain
// file named "plain", which serves as a folder that cannot be one. In real time the durations
// stay at what the cap allows in a second.
inline std::vector<json> extremeRequests(const std::string& dir, const Target& t, bool realTime) {
  std::vector<json> reqs;
  for (json v : {json("nan"), json("inf"), json("-inf"), json(1e308), json(-1e308), json("1e999")}) {
    reqs.push_back({{"cmd", "click"}, {"x", v}, {"y", 10}});
    reqs.push_back({{"cmd", "hold"}, {"x", 10}, {"y", v}, {"ms", 10}});
    reqs.push_back({{"cmd", "drag"}, {"x", 1}, {"y", 1}, {"x2", v}, {"y2", v}, {"ms", 10}});
    reqs.push_back({{"cmd", "move"}, {"x", v}, {"y", v}});
    reqs.push_back({{"cmd", "scroll"}, {"dy", 1}, {"x", v}, {"y", 1}});
    reqs.push_back({{"cmd", "stroke"}, {"points", {{0, 0}, {v, v}, {5, 5}}}, {"ms", 100}});
    reqs.push_back({{"cmd", "elementAt"}, {"pid", t.pid}, {"x", v}, {"y", v}});
    reqs.push_back({{"cmd", "setFrame"}, {"pid", t.pid}, {"x", v}, {"y", 1}, {"w", 100}, {"h", 100}});
    reqs.push_back({{"cmd", "setFrame"}, {"pid", t.pid}, {"x", 1}, {"y", 1}, {"w", 100}, {"h", v}});
    reqs.push_back({{"cmd", "click"},
                    {"x", v},
                    {"y", t.y},
                    {"background", true},
                    {"front", {{"pid", t.pid}, {"windowId", t.windowId}}}});
  }
  double longest = realTime ? 0 : 9e18;
  reqs.push_back({{"cmd", "stroke"}, {"points", {{t.x, t.y}, {1e9, 1e9}}}, {"ms", 100}, {"maxMs", longest}});
  reqs.push_back({{"cmd", "hold"}, {"x", t.x}, {"y", t.y}, {"ms", longest}});
  reqs.push_back({{"cmd", "type"}, {"text", "ab"}, {"ms", longest}});
  reqs.push_back({{"cmd", "tree"}, {"pid", t.pid}, {"maxNodes", 9e18}, {"maxDepth", -9e18}});
  reqs.push_back({{"cmd", "tree"}, {"pid", t.pid}, {"maxNodes", 0}, {"maxDepth", 0}});
  reqs.push_back({{"cmd", "tree"}, {"pid", t.pid}, {"maxNodes", -1}, {"maxDepth", 1e9}});
  for (double id : {-1.0, 0.0, 4294967295.0, 4294967296.0, 2147483648.0, -2147483649.0}) {
    reqs.push_back({{"cmd", "tree"}, {"pid", t.pid}, {"windowId", id}});
    reqs.push_back({{"cmd", "capture"}, {"out", dir + "/w.jpg"}, {"windowId", id}});
    reqs.push_back({{"cmd", "activate"}, {"pid", t.pid}, {"windowId", id}});
  }
  reqs.push_back({{"cmd", "capture"}, {"out", dir + "/a.jpg"}, {"maxWidth", 0}});
  reqs.push_back({{"cmd", "capture"}, {"out", dir + "/b.jpg"}, {"maxWidth", 9e18}});
  reqs.push_back({{"cmd", "capture"}, {"out", dir + "/c.jpg"}, {"maxWidth", "nan"}});
  reqs.push_back({{"cmd", "capture"}, {"out", dir + "/c.jpg"}, {"maxWidth", -1e308}});
  reqs.push_back({{"cmd", "capture"}, {"out", dir + "/c.jpg"}, {"maxWidth", 1}});
  reqs.push_back({{"cmd", "capture"}, {"out", dir + "/no/such/dir/d.jpg"}});
  reqs.push_back({{"cmd", "capture"}, {"out", "/proc/e.jpg"}});
  reqs.push_back({{"cmd", "capture"}, {"out", dir + "/plain/f.jpg"}});
  reqs.push_back({{"cmd", "capture"}, {"out", dir}});
  reqs.push_back({{"cmd", "capture"}, {"out", ""}});
  for (double v : {1e12, -40000.0})  // geometry that would wrap around
    reqs.push_back({{"cmd", "setFrame"}, {"pid", t.pid}, {"x", v}, {"y", 1}, {"w", 100}, {"h", 100}});
  return reqs;
}

// One PNG chunk.
inline std::string pngChunk(const std::string& type, const std::string& data) {
  auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  std::string body = type + data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
  return be32(uint32_t(data.size())) + body + be32(uint32_t(crc));
}

// A black-and-white PNG of w x h white pixels.
inline std::string whitePng(uint32_t w, uint32_t h) {
  auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  std::string row(1 + (w + 7) / 8, char(0xFF));
  row[0] = 0;  // no filter
  std::string raw;
  raw.reserve(row.size() * h);
  for (uint32_t y = 0; y < h; ++y) raw += row;
  uLongf len = compressBound(uLong(raw.size()));
  std::string packed(len, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &len, reinterpret_cast<const Bytef*>(raw.data()),
            uLong(raw.size()), 9);
  packed.resize(len);
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         pngChunk("IHDR", be32(w) + be32(h) + std::string("\x01\x00\x00\x00\x00", 5)) + pngChunk("IDAT", packed) +
         pngChunk("IEND", "");
}

// Makes the files the file requests need in dir: a FIFO, an image that
// decodes to 20000 x 20000 pixels from a small file, and a truncated PNG.
inline void makeFileFixtures(const std::string& dir) {
  mkfifo((dir + "/fifo").c_str(), 0600);
  std::ofstream(dir + "/huge.png", std::ios::binary) << whitePng(20000, 20000);
  std::string small = whitePng(300, 200);
  std::ofstream(dir + "/broken.png", std::ios::binary) << small.substr(0, small.size() / 2);
}

// A request naming a file it must not use, and the start of its error.
struct FileCase {
  json request;
  std::string error;
};

// Captures into FIFOs, devices, the bridge's own streams and paths with a NUL;
// "ocr" of FIFOs, devices, an image too large to decode and a truncated one.
inline std::vector<FileCase> fileCases(const std::string& dir) {
  const std::string notRegular = ": not a regular file";
  std::vector<FileCase> cases;
  for (std::string out :
       {dir + "/fifo", std::string("/dev/stdout"), std::string("/proc/self/fd/1"), std::string("/dev/null")})
    cases.push_back({{{"cmd", "capture"}, {"out", out}}, out + notRegular});
  // Standard error is a regular file or not, as the runner set it up.
  cases.push_back({{{"cmd", "capture"}, {"out", "/dev/stderr"}}, "/dev/stderr: "});
  cases.push_back({{{"cmd", "capture"}, {"out", dir + "/n.jpg" + std::string(1, '\0') + ".txt"}},
                   dir + "/n.jpg?.txt: the path holds a NUL character"});
  for (std::string path :
       {dir + "/fifo", std::string("/dev/zero"), std::string("/dev/stdin"), std::string("/proc/self/fd/0"), dir})
    cases.push_back({{{"cmd", "ocr"}, {"path", path}}, path + notRegular});
  cases.push_back({{{"cmd", "ocr"}, {"path", dir + "/huge.png" + std::string(1, '\0') + "x"}},
                   dir + "/huge.png?x: the path holds a NUL character"});
  cases.push_back({{{"cmd", "ocr"}, {"path", dir + "/huge.png"}},
                   "The image is too large to read (20000x20000 pixels; at most 40000000)."});
  cases.push_back({{{"cmd", "ocr"}, {"path", dir + "/broken.png"}}, "Couldn't read the image."});
  return cases;
}

// The files an extreme run may write in its folder.
inline bool extremeFileAllowed(const std::string& name) {
  return name == "a.jpg" || name == "b.jpg" || name == "c.jpg" || name == "w.jpg" || name == "plain";
}

// True for the extreme requests that must fail: captures into a folder that
// is missing, not writable or not a file, and window geometry past 16 bits.
inline bool mustFail(const json& request) {
  if (request["cmd"] == "setFrame")
    for (const char* k : {"x", "h"})
      if (request[k].is_number() && std::fabs(request[k].get<double>()) > 32767) return true;
  if (!request.contains("out")) return false;
  std::string out = request["out"];
  return out.find("/no/") != std::string::npos || out.find("/proc/") == 0 || out.find("/plain/") != std::string::npos ||
         out.find(".jpg") == std::string::npos;
}

// A line that is not a request of its own: how it must be answered.
struct RawLine {
  std::string name;
  std::string text;  // without its newline
  bool badRequest;   // answered "bad request" (else answered with its id 7)
};

// Invalid UTF-8, a 64 MB line, nesting a million deep, the non-JSON numbers
// NaN, Infinity, hex and overflowing ones, and numbers past every range.
inline std::vector<RawLine> rawLines() {
  std::string big = "{\"id\":7,\"cmd\":\"ping\",\"pad\":\"" + std::string(64 << 20, 'x') + "\"}";
  std::string deep = "{\"id\":7,\"cmd\":\"ping\",\"x\":" + std::string(1000000, '[') + std::string(1000000, ']') + "}";
  return {
      {"invalid UTF-8", "{\"id\":7,\"cmd\":\"ping\",\"x\":\"\xff\xfe\xc3\x28\xed\xa0\x80\"}", false},
      {"invalid UTF-8 in the command", "{\"id\":7,\"cmd\":\"pi\xffng\"}", false},
      {"invalid UTF-8 outside strings", "{\"id\":7,\xff\"cmd\":\"ping\"}", true},
      {"a 64 MB line", big, false},
      {"nesting a million deep", deep, true},
      {"NaN", "{\"id\":7,\"cmd\":\"move\",\"x\":NaN,\"y\":1}", true},
      {"Infinity", "{\"id\":7,\"cmd\":\"move\",\"x\":Infinity,\"y\":1}", true},
      {"-Infinity", "{\"id\":7,\"cmd\":\"move\",\"x\":-Infinity,\"y\":1}", true},
      {"a hex number", "{\"id\":7,\"cmd\":\"tree\",\"pid\":0x1F5}", true},
      {"an overflowing number", "{\"id\":7,\"cmd\":\"move\",\"x\":1e999,\"y\":1}", true},
      {"a huge integer", "{\"id\":7,\"cmd\":\"tree\",\"pid\":123456789012345678901234567890}", false},
      {"a huge negative window", "{\"id\":7,\"cmd\":\"tree\",\"pid\":1,\"windowId\":-99999999999999999999}", false},
      {"a NUL byte", std::string("{\"id\":7,\"cmd\":\"ping\"}\0", 22), true},
      {"a lone surrogate escape", "{\"id\":7,\"cmd\":\"ping\",\"x\":\"\\ud800\"}", false},
      {"a lone low surrogate escape in a key", "{\"id\":7,\"cmd\":\"ping\",\"\\udc00\":1}", false},
  };
}

// The bound on a bridge's resident memory. Under AddressSanitizer freed
// blocks wait in a quarantine of up to 256 MB and every byte has shadow
// memory, so that build gets the room those take on top.
// The raw lines hold one of 64 MB: reading, checking and parsing it hold a
// few copies of it at once, which their bound allows for.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kMaxRssKb = (300 * 9 / 8 + 256) * 1024;
constexpr long kMaxRawRssKb = (512 * 9 / 8 + 256) * 1024;
#else
constexpr long kMaxRssKb = 300 * 1024;
constexpr long kMaxRawRssKb = 512 * 1024;
#endif

// What one run of a bridge gave.
struct Outcome {
  std::vector<std::string> lines;
  int status = -1;
  long maxRssKb = 0;
};

// Runs the program (argv[0] is its path) in dir with the input; returns its
// reply lines, status and peak resident memory.
inline Outcome runIn(const std::vector<std::string>& argv, const std::string& dir, const std::string& input) {
  testsupport::ChildRun r = testsupport::runChild(argv, input, dir);
  return {testsupport::linesOf(r.out), r.status, r.maxRssKb};
}

// The names in a folder.
inline std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Checks the replies of the file cases: one each, each refused with its
// error; nothing written into the folder but the fixtures.
inline void expectFileCasesRefused(const std::vector<FileCase>& cases, const std::vector<std::string>& lines,
                                   const std::string& dir, std::vector<std::string>& problems) {
  if (lines.size() != cases.size()) problems.push_back(std::to_string(lines.size()) + " reply lines");
  for (size_t i = 0; i < lines.size() && i < cases.size(); ++i) {
    json r = json::parse(lines[i], nullptr, false);
    if (r.is_discarded() || r["id"] != i || r["ok"] != false || !r["error"].is_string() ||
        r["error"].get<std::string>().rfind(cases[i].error, 0) != 0)
      problems.push_back(cases[i].request.dump(-1, ' ', false, json::error_handler_t::replace) + " -> " + lines[i]);
  }
  for (const auto& f : filesIn(dir))
    if (f != "fifo" && f != "huge.png" && f != "broken.png" && f != "plain") problems.push_back("wrote " + f);
  struct stat st {};
  if (stat((dir + "/fifo").c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) problems.push_back("the FIFO is gone");
}

// The input for a list of requests, each with its index as "id".
inline std::string numbered(const std::vector<json>& requests) {
  std::string input;
  for (size_t i = 0; i < requests.size(); ++i) {
    json q = requests[i];
    q["id"] = i;
    input += q.dump() + "\n";
  }
  return input;
}

}  // namespace badinput
