/*
 * Sends requests to a bridge on a simulated desktop and compares the replies, the posted events
 * and the accessibility log with what is expected. A scene in JSON sets up each SimBridge; run
 * takes a request as an object and line takes it as raw text, and a failure comes back as a reply
 * with "error". The last two tests check the command table itself: one records the keys that
 * handlers read while the fuzzing corpus runs, the other compares the gate's keys with the input
 * flag.
 */
#include "server/dispatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "server/gate.h"

#include "platform/sim/sim_fixture.h"

namespace db {
namespace {

using sim::SimBridge;

// A scene in which the accessibility permission is not granted.
const char* kUntrusted = R"({"trusted": false})";

TEST(Dispatch, PingNeedsNoTrustAndEchoesAnyId) {
  SimBridge s(kUntrusted);
  for (json id : {json(nullptr), json(7), json("x"), json::parse(R"({"a":[1,{"b":2}]})"), json::array({1, 2})}) {
    json req = {{"cmd", "ping"}};
    // For the null case the key is left out of the request, and the reply is still expected to
    // carry "id": null.
    if (!id.is_null()) req["id"] = id;
    EXPECT_EQ(s.run(req), (json{{"id", id}, {"ok", true}, {"pong", true}, {"background", true}}));
  }
}

TEST(Dispatch, UnknownAndMissingCommands) {
  SimBridge s("{}");
  // The error ends in a space because the name after it is empty. A "cmd" that is not a string,
  // like the 5 below, is treated the same way.
  EXPECT_EQ(s.run(json::object()), (json{{"id", nullptr}, {"ok", false}, {"error", "unknown command "}}));
  EXPECT_EQ(s.run({{"cmd", "Ping"}})["error"], "unknown command Ping");
  EXPECT_EQ(s.run({{"cmd", 5}})["error"], "unknown command ");
}

TEST(Dispatch, TrustIsCheckedBeforeArguments) {
  SimBridge s(kUntrusted);
  // The requests carry no arguments, so a handler that ran first would answer with a missing key.
  // "move" is not listed because it needs no permission.
  for (const char* cmd :
       {"click", "hold", "drag", "stroke", "type", "key", "scroll", "tree", "focused", "elementAt", "setFrame", "press",
        "setValue", "focusElement", "readValue", "openMenu", "menuPath", "front"})
    EXPECT_EQ(s.run({{"cmd", cmd}})["error"], "NO_ACCESSIBILITY") << cmd;
}

TEST(Dispatch, MissingKeyMessages) {
  SimBridge s("{}");
  struct Case {
    json req;
    const char* error;
  };
  const Case cases[] = {
      {{{"cmd", "activate"}}, "pid missing"},
      {{{"cmd", "focused"}}, "pid missing"},
      {{{"cmd", "menuPath"}}, "pid missing"},
      {{{"cmd", "menuPath"}, {"pid", 1}, {"path", {"", 3}}}, "path missing"},
      {{{"cmd", "setFrame"}, {"pid", 1}, {"x", 1}, {"y", 1}, {"w", 1}}, "pid/x/y/w/h missing"},
      {{{"cmd", "elementAt"}, {"pid", 1}, {"x", 1}}, "pid/x/y missing"},
      {{{"cmd", "openMenu"}, {"pid", 1}}, "pid/index missing"},
      {{{"cmd", "click"}, {"x", 10}, {"y", "20px"}}, "x/y missing"},
      {{{"cmd", "hold"}, {"y", 1}}, "x/y missing"},
      {{{"cmd", "move"}, {"x", 1}}, "x/y missing"},
      {{{"cmd", "drag"}, {"x", 1}, {"y", 1}, {"x2", 1}}, "x/y/x2/y2 missing"},
      {{{"cmd", "stroke"}, {"points", {{1, 2}, "x"}}}, "points missing: a stroke needs at least two [x, y] points"},
      {{{"cmd", "key"}}, "code missing"},
      {{{"cmd", "ocr"}, {"path", 5}}, "path missing"},
      {{{"cmd", "activate"}, {"pid", 1}, {"windowId", -5}}, "windowId out of range"},
      {{{"cmd", "focused"}, {"pid", "nan"}}, "pid out of range"},
      {{{"cmd", "setFrame"}, {"pid", 1}, {"x", 1e12}, {"y", 1}, {"w", 1}, {"h", 1}}, "x out of range"},
      {{{"cmd", "setFrame"}, {"pid", 1}, {"x", 1}, {"y", -32768}, {"w", 1}, {"h", 1}}, "y out of range"},
      {{{"cmd", "setFrame"}, {"pid", 1}, {"x", 1}, {"y", 1}, {"w", "nan"}, {"h", 1}}, "w out of range"},
      {{{"cmd", "setFrame"}, {"pid", 1}, {"x", 1}, {"y", 1}, {"w", 1}, {"h", 4294967396.0}}, "h out of range"},
  };
  for (const auto& c : cases) EXPECT_EQ(s.run(c.req)["error"], c.error) << c.req.dump();
  // After all the bad requests nothing may have been posted or asked of an element: keys are
  // checked before the desktop is touched.
  EXPECT_TRUE(s.sim().events.empty());
  EXPECT_TRUE(s.sim().axLog.empty());
}

TEST(Dispatch, MoveWithoutTrustPostsOneEvent) {
  SimBridge s(kUntrusted);
  EXPECT_EQ(s.run({{"cmd", "move"}, {"x", "10"}, {"y", 20}})["ok"], true);
  ASSERT_EQ(s.sim().events.size(), 1u);
  EXPECT_EQ(s.sim().events[0].event.type, kCGEventMouseMoved);
  EXPECT_EQ(s.sim().events[0].event.location, (Point{10, 20}));
  // The event names no target process, as the request did not ask for background mode.
  EXPECT_FALSE(s.sim().events[0].pid);
}

TEST(Dispatch, BadLinesAreBadRequestsWithoutId) {
  SimBridge s("{}");
  // These replies have no "id" at all, not even null. The last line is cut short, and its id is
  // not recovered.
  for (const char* line : {"", "[1]", "hello", "42", "{\"id\":1"})
    EXPECT_EQ(s.line(line), (json{{"ok", false}, {"error", "bad request"}})) << line;
}

// The requests of the fuzzing corpus, which holds lines for every command,
// with their files pointed at the test's own.
std::vector<json> corpusRequests() {
  std::vector<json> out;
  const std::string dir = DESKBRIDGE_SOURCE_DIR "/tests/fuzz/corpus";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      // With exceptions turned off, a line that does not parse gives a discarded value, which is
      // no object and is skipped below.
      json j = json::parse(line, nullptr, false);
      if (!j.is_object() || !j.contains("cmd") || !j["cmd"].is_string() || !knownCommand(j["cmd"].get<std::string>()))
        continue;
      // The output goes to the test's temporary directory, so a capture does not write to the path
      // in the corpus.
      if (j.contains("out")) j["out"] = testing::TempDir() + "dispatch-audit.jpg";
      if (j["cmd"] == "ocr") j["path"] = DESKBRIDGE_SOURCE_DIR "/tests/fuzz/text.png";
      out.push_back(j);
    }
  }
  return out;
}

// The keys each command's decoder reads are the keys its table row declares:
// every command of the corpus runs on the fuzzing scene with the keys read
// from its request recorded.
TEST(Dispatch, TheTableDeclaresEveryKeyTheDecodersRead) {
  std::ifstream sceneFile(DESKBRIDGE_SOURCE_DIR "/tests/fuzz/fuzz.scene.json");
  const json scene = json::parse(sceneFile);
  // Keys are gathered over all requests of a command, since a single one may fail early or leave
  // out a branch.
  std::map<std::string, std::set<std::string>> read;
  for (const json& request : corpusRequests()) {
    // A new bridge for each request keeps the effects of one from changing what the next one
    // reads.
    SimBridge s(scene);
    KeyAudit audit{&request, {}};
    setKeyAudit(&audit);
    try {
      // Calling dispatch directly goes around the gate, so "front" and "background" are not read
      // and are left out of the comparison below. A failure is fine here: the keys read up to it
      // still count.
      dispatch(s.bridge, request["cmd"].get<std::string>(), request);
    } catch (const std::exception&) {
    }
    // The audit is a local of this loop pass, so it must be unset before the pass ends.
    setKeyAudit(nullptr);
    read[request["cmd"].get<std::string>()].merge(audit.read);
  }
  for (const CommandEntry& c : commandEntries()) {
    ASSERT_TRUE(read.count(c.name)) << "the corpus has no request for " << c.name;
    std::set<std::string> declared;
    for (const Key& k : c.keys)
      if (k.name != "front" && k.name != "background") declared.insert(k.name);
    // Equality works both ways: an undeclared key that is read fails, and so does a declared key
    // that no corpus request causes to be read.
    EXPECT_EQ(read[c.name], declared) << c.name;
  }
}

TEST(Dispatch, TheInputCommandsDeclareTheGateKeys) {
  for (const CommandEntry& c : commandEntries()) {
    std::set<std::string> names;
    for (const Key& k : c.keys) names.insert(k.name);
    // Declaring just one of the two keys counts as not gated, so an input command with only
    // "front" would fail.
    bool gated = names.count("front") && names.count("background");
    EXPECT_EQ(gated, c.input()) << c.name;
  }
}

}  // namespace
}  // namespace db
