// Fuzz target: arbitrary bytes as request lines to the request loop on a
// simulated desktop where every command is reachable. Every input starts from
// the same fresh desktop, so an input always behaves the same. It aborts when
// a line does not get exactly one reply line, when a reply is not one JSON
// object with the request's "id", when a reply shows the secure field's value,
// or when a background target outlives its request. A capture's "out" is
// redirected to a scratch file so the fuzzer never writes elsewhere.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim_desktop.h"
#include "server/request_line.h"
#include "server/request_loop.h"

namespace {

using db::json;

// The value of the scene's secure field; no reply may show any of it.
constexpr const char* kSecret = "Zq7-hidden-secret";
constexpr const char* kSecretPart = "Zq7";

struct Setup {
  json scene;
  std::string scratch;
};

// The reply of a capture whose worker missed the deadline; that worker may
// still draw on its desktop.
constexpr const char* kCaptureTooLong = "The screen capture took too long.";

const Setup& setup() {
  static const Setup s = [] {
    const char* path = getenv("DESKBRIDGE_FUZZ_SCENE");
    std::ifstream in(path ? path : FUZZ_SCENE);
    Setup s{json::parse(in), "/tmp/deskbridge-fuzz-" + std::to_string(getpid()) + ".jpg"};
    if (s.scene.dump().find(kSecret) == std::string::npos) abort();  // the oracle needs the secret
    return s;
  }();
  return s;
}

// The desktop of the current input and what its applications' time-outs were
// when it was built.
std::unique_ptr<db::sim::SimDesktop> gDesktop;
std::map<int32_t, float> gTimeouts;

// True when the last input left the desktop as it was built, but for what
// freshDesktop() puts back: nothing posted, written, performed, captured or
// waited for.
bool untouched(const db::sim::SimDesktop& d) {
  return d.events.empty() && d.axLog.empty() && d.elapsedMs() == 0 && d.screenshots == 0;
}

// The desktop as the scene describes it: the last one when no input changed
// it beyond its read counters and time-outs, which are put back, else a new
// one. Building one costs far more than most requests.
db::sim::SimDesktop& freshDesktop() {
  if (gDesktop && untouched(*gDesktop)) {
    gDesktop->reads.clear();
    gDesktop->totalReads = 0;
    for (auto& [pid, app] : gDesktop->apps) app.timeout = gTimeouts[pid];
    return *gDesktop;
  }
  gDesktop = db::sim::SimDesktop::fromScene(setup().scene);
  gTimeouts.clear();
  for (const auto& [pid, app] : gDesktop->apps) gTimeouts[pid] = app.timeout;
  return *gDesktop;
}

// Keeps the current desktop alive for good, for a capture worker that may
// still use it; the next input builds a new one.
void keepForLateWorker() {
  static std::vector<std::unique_ptr<db::sim::SimDesktop>> kept;
  kept.push_back(std::move(gDesktop));
}

[[noreturn]] void fail(const char* what, const std::string& line, const std::string& reply) {
  fprintf(stderr, "%s\n  request: %s\n  reply: %s\n", what, line.c_str(), reply.c_str());
  abort();
}

// The input split into lines as the request loop splits it: at LF, with a
// last line that lacks its terminator.
std::vector<std::string> splitLines(const std::string& input) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < input.size()) {
    size_t nl = input.find('\n', start);
    if (nl == std::string::npos) nl = input.size();
    lines.push_back(input.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// One request line as fed to the loop (without its LF), and the request
// object the loop reads from it.
struct Line {
  std::string text;
  std::optional<json> request;
};

// The line with a capture's "out" pointed at the scratch file.
Line confined(const std::string& raw) {
  std::string text = raw;
  if (!text.empty() && text.back() == '\r') text.pop_back();  // the loop drops it too
  Line line{raw, db::requestOfLine(text)};
  if (line.request && line.request->contains("out")) {
    (*line.request)["out"] = setup().scratch;
    line.text = line.request->dump(-1, ' ', false, json::error_handler_t::replace);
  }
  return line;
}

// The request loop's replies to the lines fed through a file descriptor.
std::string runLoop(db::Bridge& bridge, const std::string& fed) {
  int fd = memfd_create("requests", MFD_CLOEXEC);
  if (fd < 0 || write(fd, fed.data(), fed.size()) != static_cast<ssize_t>(fed.size())) abort();
  if (lseek(fd, 0, SEEK_SET) != 0) abort();
  char* text = nullptr;
  size_t length = 0;
  FILE* replies = open_memstream(&text, &length);
  db::runRequestLoop(bridge, fd, replies);
  close(fd);
  fclose(replies);
  std::string out(text, length);
  free(text);
  return out;
}

// True when the line names the secret itself, plainly or in JSON escapes, so
// that a reply may show it back.
bool mentionsSecret(const Line& line) {
  return line.text.find(kSecretPart) != std::string::npos ||
         (line.request &&
          line.request->dump(-1, ' ', false, json::error_handler_t::replace).find(kSecretPart) != std::string::npos);
}

// The reply as text without its thumbnail, whose base64 pixels may spell
// any three letters by chance.
std::string textOf(json reply) {
  reply.erase("thumb");
  return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Checks one reply line against its request line; `secretAllowed` when the
// input itself names the secret.
void checkReply(const Line& line, const std::string& reply, bool secretAllowed) {
  json r = json::parse(reply, nullptr, false);
  if (r.is_discarded() || !r.is_object()) fail("reply is not one JSON object", line.text, reply);
  if (!r.contains("ok") || !r["ok"].is_boolean()) fail("reply without a boolean \"ok\"", line.text, reply);
  if (r["ok"] == false && !(r.contains("error") && r["error"].is_string()))
    fail("failed reply without an \"error\" string", line.text, reply);
  if (!line.request) {
    if (r.contains("id") || r["error"] != "bad request")
      fail("bad line not answered \"bad request\"", line.text, reply);
  } else {
    // The id comes back as it reads after one trip through the serialiser.
    json id = line.request->contains("id") ? (*line.request)["id"] : json(nullptr);
    json echoed = json::parse(id.dump(-1, ' ', false, json::error_handler_t::replace));
    if (!r.contains("id") || r["id"] != echoed) fail("reply without the request's id", line.text, reply);
  }
  if (!secretAllowed && textOf(r).find(kSecretPart) != std::string::npos)
    fail("reply shows the secure field's value", line.text, reply);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  db::sim::SimDesktop& desktop = freshDesktop();
  db::Platform platform = desktop.platform();
  db::Bridge bridge(platform);

  std::vector<Line> lines;
  std::string fed;
  bool secretAllowed = false;
  for (const auto& raw : splitLines(std::string(reinterpret_cast<const char*>(data), size))) {
    lines.push_back(confined(raw));
    fed += lines.back().text + "\n";
    secretAllowed = secretAllowed || mentionsSecret(lines.back());
  }
  std::string out = runLoop(bridge, fed);

  std::vector<std::string> replies = splitLines(out);
  if (!out.empty() && out.back() != '\n') fail("last reply without a newline", "", out);
  if (replies.size() != lines.size()) {
    fprintf(stderr, "%zu request lines but %zu reply lines\n", lines.size(), replies.size());
    abort();
  }
  for (size_t i = 0; i < lines.size(); ++i) checkReply(lines[i], replies[i], secretAllowed);
  if (bridge.bgTarget) abort();  // no background target outlives a request
  if (out.find(kCaptureTooLong) != std::string::npos) keepForLateWorker();
  return 0;
}
