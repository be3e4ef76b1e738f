// Fuzz target: arbitrary bytes as lines to the MCP server's session on a
// simulated desktop where every command is reachable (the scene of the
// request loop's target). It aborts when a line that is not blank, a
// notification or a response gets no reply, when a reply is not one line of
// JSON-RPC 2.0, when a request's reply lacks its id or has neither or both of
// "result" and "error", when a reply shows the secure field's value, or when
// a background target outlives its call. A capture's "out" is redirected to a
// scratch file so the fuzzer never writes elsewhere.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mcp/session.h"
#include "platform/sim/sim_desktop.h"
#include "server/request_line.h"

namespace {

using db::json;

constexpr const char* kSecret = "Zq7-hidden-secret";
constexpr const char* kSecretPart = "Zq7";
constexpr const char* kCaptureTooLong = "The screen capture took too long.";

struct Setup {
  json scene;
  std::string scratch;
};

const Setup& setup() {
  static const Setup s = [] {
    const char* path = getenv("DESKBRIDGE_FUZZ_SCENE");
    std::ifstream in(path ? path : FUZZ_SCENE);
    Setup s{json::parse(in), "/tmp/deskbridge-mcp-fuzz-" + std::to_string(getpid()) + ".jpg"};
    if (s.scene.dump().find(kSecret) == std::string::npos) abort();
    return s;
  }();
  return s;
}

[[noreturn]] void fail(const char* what, const std::string& line, const std::string& reply) {
  fprintf(stderr, "%s\n  message: %s\n  reply: %s\n", what, line.c_str(), reply.c_str());
  abort();
}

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

// Points every tool call's "out" at the scratch file.
void confine(json& message) {
  if (message.is_array()) {
    for (auto& m : message) confine(m);
    return;
  }
  if (!message.is_object()) return;
  auto params = message.find("params");
  if (params == message.end() || !params->is_object()) return;
  auto arguments = params->find("arguments");
  if (arguments != params->end() && arguments->is_object() && arguments->contains("out"))
    (*arguments)["out"] = setup().scratch;
}

// One line as fed to the session, and the message parsed from it.
struct Line {
  std::string text;
  std::optional<json> message;
};

Line confined(std::string text) {
  Line line{text, db::parseJson(db::toValidUtf8(text))};
  if (line.message && text.find("\"out\"") != std::string::npos) {
    confine(*line.message);
    line.text = line.message->dump(-1, ' ', false, json::error_handler_t::replace);
  }
  return line;
}

// The reply without image data and thumbnails, whose base64 may spell anything.
json withoutPixels(json reply) {
  if (reply.is_array()) {
    for (auto& r : reply) r = withoutPixels(r);
    return reply;
  }
  if (!reply.is_object() || !reply.contains("result") || !reply["result"].is_object()) return reply;
  json& result = reply["result"];
  if (result.contains("content") && result["content"].is_array())
    for (auto& c : result["content"])
      if (c.is_object()) c.erase("data");
  if (result.contains("structuredContent") && result["structuredContent"].is_object())
    result["structuredContent"].erase("thumb");
  return reply;
}

bool validId(const json& id) { return id.is_string() || id.is_number_integer() || id.is_number_unsigned(); }

// True when the message is a request that must be answered with its id.
bool isRequest(const json& m) {
  return m.is_object() && m.value("jsonrpc", json()) == "2.0" && m.contains("method") && m["method"].is_string() &&
         m.contains("id") && validId(m["id"]);
}

void checkOne(const Line& line, const json& message, const json& reply) {
  if (!reply.is_object() || reply.value("jsonrpc", json()) != "2.0")
    fail("reply is not JSON-RPC 2.0", line.text, reply.dump());
  if (reply.contains("result") == reply.contains("error")) fail("reply needs result or error", line.text, reply.dump());
  if (isRequest(message) && reply["id"] != message["id"])
    fail("reply without the request's id", line.text, reply.dump());
}

void checkReply(const Line& line, const std::optional<std::string>& text, bool secretAllowed) {
  bool blank = line.text.find_first_not_of(" \t\r") == std::string::npos;
  if (!text) {
    if (!line.message) {
      if (!blank) fail("unparsable line without a parse error", line.text, "");
      return;
    }
    if (isRequest(*line.message)) fail("request without a reply", line.text, "");
    return;
  }
  if (text->find('\n') != std::string::npos) fail("reply spans lines", line.text, *text);
  json reply = json::parse(*text, nullptr, false);
  if (reply.is_discarded()) fail("reply is not JSON", line.text, *text);
  if (!line.message) {
    if (!reply.is_object() || reply.value("error", json::object()).value("code", 0) != -32700)
      fail("unparsable line without a parse error", line.text, *text);
  } else if (line.message->is_array() && reply.is_array()) {
    for (const auto& r : reply) checkOne(line, json(), r);
  } else {
    checkOne(line, *line.message, reply);
  }
  if (!secretAllowed &&
      withoutPixels(reply).dump(-1, ' ', false, json::error_handler_t::replace).find(kSecretPart) != std::string::npos)
    fail("reply shows the secure field's value", line.text, *text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<std::unique_ptr<db::sim::SimDesktop>> lateWorkers;
  auto desktop = db::sim::SimDesktop::fromScene(setup().scene);
  db::Platform platform = desktop->platform();
  db::Bridge bridge(platform);
  db::mcp::Session session(bridge);
  std::string input(reinterpret_cast<const char*>(data), size);
  bool secretAllowed = input.find(kSecretPart) != std::string::npos;
  bool late = false;
  for (const auto& raw : splitLines(input)) {
    std::string text = raw;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    Line line = confined(text);
    secretAllowed = secretAllowed || line.text.find(kSecretPart) != std::string::npos;
    auto reply = session.answerLine(line.text);
    checkReply(line, reply, secretAllowed);
    if (bridge.bgTarget) abort();  // no background target outlives a call
    late = late || (reply && reply->find(kCaptureTooLong) != std::string::npos);
  }
  if (late) lateWorkers.push_back(std::move(desktop));  // a capture worker may still draw on it
  return 0;
}
