/*
 * Sends requests to a simulated bridge and checks the replies, with the order name, trust,
 * arguments as the main rule. Most tests use run with a JSON request; the last one uses line, to
 * send text that is no request at all. Each test builds its own SimBridge, so its event log starts
 * empty.
 */
#include "core/dispatch.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_fixture.h"

namespace db {
namespace {

using sim::SimBridge;

const char* kUntrusted = R"({"trusted": false})";

TEST(Dispatch, PingNeedsNoTrustAndEchoesAnyId) {
  SimBridge s(kUntrusted);
  for (json id : {json(nullptr), json(7), json("x"), json::parse(R"({"a":[1,{"b":2}]})"), json::array({1, 2})}) {
    json req = {{"cmd", "ping"}};
    // A null id stands for a request without one; the reply still carries "id": null.
    if (!id.is_null()) req["id"] = id;
    EXPECT_EQ(s.run(req), (json{{"id", id}, {"ok", true}, {"pong", true}, {"background", true}}));
  }
}

TEST(Dispatch, UnknownAndMissingCommands) {
  SimBridge s("{}");
  EXPECT_EQ(s.run(json::object()), (json{{"id", nullptr}, {"ok", false}, {"error", "unknown command "}}));
  EXPECT_EQ(s.run({{"cmd", "Ping"}})["error"], "unknown command Ping");
  EXPECT_EQ(s.run({{"cmd", 5}})["error"], "unknown command ");
}

TEST(Dispatch, TrustIsCheckedBeforeArguments) {
  SimBridge s(kUntrusted);
  // No request here has arguments, so decoding first would answer "x/y missing" for click.
  for (const char* cmd : {"click", "hold", "drag", "stroke", "type", "key", "scroll", "tree", "focused",
                          "elementAt", "setFrame", "press", "setValue", "focusElement", "readValue",
                          "openMenu", "menuPath", "front"})
    EXPECT_EQ(s.run({{"cmd", cmd}})["error"], "NO_ACCESSIBILITY") << cmd;
}

TEST(Dispatch, MissingKeyMessages) {
  SimBridge s("{}");
  struct Case { json req; const char* error; };
  // Text that reads as a number is accepted, so "nan" is out of range while "20px" is missing.
  // -32768 is one past the limit, and 4294967396 is 2^32 + 100, which would wrap to a plausible
  // 100.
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
  // One bridge served all the cases, so these two checks show that none of the refusals had an
  // effect.
  EXPECT_TRUE(s.sim().events.empty());
  EXPECT_TRUE(s.sim().axLog.empty());
}

TEST(Dispatch, MoveWithoutTrustPostsOneEvent) {
  SimBridge s(kUntrusted);
  EXPECT_EQ(s.run({{"cmd", "move"}, {"x", "10"}, {"y", 20}})["ok"], true);
  ASSERT_EQ(s.sim().events.size(), 1u);
  EXPECT_EQ(s.sim().events[0].event.type, kCGEventMouseMoved);
  EXPECT_EQ(s.sim().events[0].event.location, (Point{10, 20}));
  // No pid means the event was not addressed to one process.
  EXPECT_FALSE(s.sim().events[0].pid);
}

TEST(Dispatch, BadLinesAreBadRequestsWithoutId) {
  SimBridge s("{}");
  // The last line holds an id but is cut short, so there is no object to take it from; comparing
  // whole replies proves that "id" is absent.
  for (const char* line : {"", "[1]", "hello", "42", "{\"id\":1"})
    EXPECT_EQ(s.line(line), (json{{"ok", false}, {"error", "bad request"}})) << line;
}

}  // namespace
}  // namespace db
