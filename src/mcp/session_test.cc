/*
 * Drives MCP sessions on simulated desktops, either with message objects through answer or with
 * raw text through answerLine. McpFixture ties a desktop to a session, and its helpers hide the
 * JSON-RPC envelope so that a test sees just the tool result. Each test builds its own fixtures,
 * because both the agreed protocol version and the recorded events persist in them. The
 * expectations for tools come largely from the command table and from the line protocol run on a
 * second desktop, so a new command is covered without a list to maintain here.
 */
#include "mcp/session.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "mcp/tool_args.h"
#include "platform/sim/sim_fixture.h"
#include "server/request_line.h"

namespace db::mcp {
namespace {

using sim::SimBridge;

json fuzzScene() {
  // The path starts from a source directory fixed at compile time, so the working directory does
  // not matter. A missing file makes the parse throw.
  std::ifstream in(DESKBRIDGE_SOURCE_DIR "/tests/fuzz/fuzz.scene.json");
  return json::parse(in);
}

// A session on a simulated desktop, answering message objects.
struct McpFixture {
  explicit McpFixture(const json& scene) : s(scene), session(s.bridge) {}
  explicit McpFixture(const char* sceneText) : McpFixture(json::parse(sceneText)) {}
  // No reply is turned into JSON null, so a caller can index the value without checking for
  // nullopt first.
  json ask(const json& message) { return session.answer(message).value_or(json()); }
  json call(const std::string& tool, const json& arguments) {
    // Takes the result member, so a protocol error, which has none, comes out as null. Tests that
    // need the error code use ask instead.
    return ask({{"jsonrpc", "2.0"},
                {"id", 9},
                {"method", "tools/call"},
                {"params", {{"name", tool}, {"arguments", arguments}}}})["result"];
  }
  // Must be declared before session: members are constructed in this order, and Session keeps a
  // reference to the bridge inside s.
  SimBridge s;
  Session session;
};

// Takes the version as json rather than as a string so that a wrong type, such as the number 5,
// can be sent too.
json initialize(const json& version) {
  return {{"jsonrpc", "2.0"},
          {"id", 1},
          {"method", "initialize"},
          {"params",
           {{"protocolVersion", version},
            {"capabilities", json::object()},
            {"clientInfo", {{"name", "test"}, {"version", "1"}}}}}};
}

TEST(McpSession, InitializeAnswersTheRequestedVersionWhenSpokenElseTheNewest) {
  struct Case {
    json requested;
    const char* answered;
  };
  // Besides the four spoken versions, the table asks for unknown ones both older and newer than
  // these. All of the unknown ones get the newest, so an old client is not given the nearest older
  // version.
  const Case cases[] = {{"2025-11-25", "2025-11-25"}, {"2025-06-18", "2025-06-18"}, {"2025-03-26", "2025-03-26"},
                        {"2024-11-05", "2024-11-05"}, {"2024-10-07", "2025-11-25"}, {"2026-07-28", "2025-11-25"},
                        {"1900-01-01", "2025-11-25"}};
  for (const auto& c : cases) {
    McpFixture m("{}");
    json reply = m.ask(initialize(c.requested));
    EXPECT_EQ(reply["id"], 1);
    EXPECT_EQ(reply["result"]["protocolVersion"], c.answered) << c.requested;
    EXPECT_EQ(reply["result"]["capabilities"], (json{{"tools", {{"listChanged", false}}}}));
    EXPECT_EQ(reply["result"]["serverInfo"]["name"], "deskbridge-mcp");
  }
  McpFixture m("{}");
  // A version that is not a string is an error, not a reason to fall back to the newest.
  EXPECT_EQ(m.ask(initialize(5))["error"]["code"], -32602);
}

TEST(McpSession, MalformedMessagesGetJsonRpcErrorsAndNotificationsNothing) {
  McpFixture m("{}");
  struct Case {
    std::string line;
    // Empty when the line must stay unanswered.
    std::optional<json> reply;
  };
  // Leaves out the message text, which the loop below removes from the real reply, so the wording
  // may change freely while id and code may not.
  auto error = [](json id, int code) { return json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}}}}; };
  // Some rows look valid at first sight: a complete ping followed by a zero byte, and 600 balanced
  // brackets, are both parse errors. An id that is an object or null is answered with a null id,
  // while a usable id is echoed even if the rest of the request is wrong.
  const Case cases[] = {
      {"not json", error(nullptr, -32700)},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"", error(nullptr, -32700)},
      {std::string(R"({"jsonrpc":"2.0","id":1,"method":"ping"})") + std::string(1, '\0'), error(nullptr, -32700)},
      {std::string(600, '[') + std::string(600, ']'), error(nullptr, -32700)},
      {"[]", error(nullptr, -32600)},
      {"7", error(nullptr, -32600)},
      {R"({"jsonrpc":"2.0","id":1})", error(1, -32600)},
      {R"({"jsonrpc":"1.0","id":1,"method":"ping"})", error(1, -32600)},
      {R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})", error(nullptr, -32600)},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", error(nullptr, -32600)},
      {R"({"jsonrpc":"2.0","id":"a","method":5})", error("a", -32600)},
      {R"({"jsonrpc":"2.0","id":2,"method":"nope"})", error(2, -32601)},
      {R"({"jsonrpc":"2.0","id":2,"method":"server/discover","params":{}})", error(2, -32601)},
      {R"({"jsonrpc":"2.0","id":3,"method":"tools/list","params":[1]})", error(3, -32602)},
      {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"nope"}})", error(4, -32602)},
      {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{}})", error(4, -32602)},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
      {R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"click","arguments":{"x":1,"y":1}}})", std::nullopt},
      {R"({"jsonrpc":"2.0","id":5,"result":{}})", std::nullopt},
      {"", std::nullopt},
      {"  \r", std::nullopt},
  };
  for (const auto& c : cases) {
    auto text = m.session.answerLine(c.line);
    // Stops the test on a mismatch, as the lines below read the reply and the expected value
    // together.
    ASSERT_EQ(text.has_value(), c.reply.has_value()) << c.line;
    if (!text) continue;
    // The transport ends a message at a line break, so one inside the reply would split it in two.
    EXPECT_EQ(text->find('\n'), std::string::npos);
    json reply = json::parse(*text);
    // Valid for the whole table, since each row that expects a reply expects an error.
    reply["error"].erase("message");
    EXPECT_EQ(reply, *c.reply) << c.line;
  }
  EXPECT_TRUE(m.s.sim().events.empty());  // the click notification did not run
}

TEST(McpSession, ABatchGetsAnArrayOfTheRepliesToItsRequests) {
  McpFixture m("{}");
  auto text = m.session.answerLine(
      R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/initialized"},[1]])");
  ASSERT_TRUE(text);
  json reply = json::parse(*text);
  // Three members give two replies: the notification adds none, and the nested [1] counts as one
  // invalid message.
  ASSERT_EQ(reply.size(), 2u);
  EXPECT_EQ(reply[0], (json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", json::object()}}));
  EXPECT_EQ(reply[1]["error"]["code"], -32600);
}

// tools/list is the command table: a tool per command in the same order,
// with its description, and a property for every key carrying its kind,
// description, default, accepted values and whether it is required.
TEST(McpSession, ToolsListIsTheCommandTable) {
  McpFixture m("{}");
  json tools = m.ask({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}})["result"]["tools"];
  const auto& allEntries = commandEntries();
  // An assertion that ends the test, because the loop indexes tools by the positions of the table.
  ASSERT_EQ(tools.size(), allEntries.size());
  for (size_t i = 0; i < allEntries.size(); ++i) {
    const json& tool = tools[i];
    EXPECT_EQ(tool["name"], allEntries[i].name);
    EXPECT_EQ(tool["description"], allEntries[i].about);
    const json& schema = tool["inputSchema"];
    EXPECT_EQ(schema["type"], "object");
    // Unknown keys are refused by the schema just as argumentError refuses them when the tool is
    // called.
    EXPECT_EQ(schema["additionalProperties"], false);
    EXPECT_EQ(schema["properties"].size(), allEntries[i].keys.size()) << allEntries[i].name;
    json required = json::array();
    for (const Key& k : allEntries[i].keys) {
      const json& p = schema["properties"][k.name];
      EXPECT_EQ(p["description"], k.about);
      // A key without a default in its schema reads as null here, which must equal the fallback in
      // the table.
      EXPECT_EQ(p.value("default", json()), k.fallback) << allEntries[i].name << "." << k.name;
      EXPECT_TRUE(p.contains("type") || p.contains("anyOf")) << allEntries[i].name << "." << k.name;
      if (!k.accepted.empty()) {
        // A key with a single value carries its enum directly; a key that takes a list, such as
        // mods, carries it on the items.
        EXPECT_EQ(p.contains("enum") ? p["enum"] : p["items"]["enum"], json(k.accepted)) << k.name;
      }
      if (k.required) required.push_back(k.name);
    }
    // A schema may omit the required list, which then counts as empty.
    EXPECT_EQ(schema.value("required", json::array()), required) << allEntries[i].name;
  }
  // The position is fixed, so adding or removing a command ahead of tree in the table means
  // changing this index; the name check below catches it.
  json tree = tools[7];
  ASSERT_EQ(tree["name"], "tree");
  EXPECT_EQ(tree["inputSchema"]["properties"]["pid"]["type"], "integer");
  EXPECT_EQ(tree["inputSchema"]["properties"]["maxNodes"]["default"], 400);
}

// Arguments that do not fit a tool's keys are tool errors naming the key,
// and nothing runs.
TEST(McpSession, ArgumentsThatDoNotFitAreToolErrorsNamingTheKey) {
  struct Case {
    const char* tool;
    json arguments;
    const char* text;
  };
  // The rows cover a wrong type, a value outside the accepted ones, a missing key, an unknown key
  // and arguments that are no object at all. The row with "cmd" shows that a caller cannot switch
  // to another command through the arguments.
  const Case cases[] = {
      {"tree", {{"pid", "x"}}, "Invalid argument \"pid\": expected a 32-bit integer, got a string."},
      {"click", {{"x", 1}, {"y", json::array()}}, "Invalid argument \"y\": expected a number, got an array."},
      {"click",
       {{"x", 1}, {"y", 2}, {"button", "Right"}},
       "Invalid argument \"button\": \"Right\" is not one of \"left\", \"right\", \"middle\"."},
      {"key",
       {{"code", 36}, {"mods", {"cmd", "hyper"}}},
       "Invalid argument \"mods\": \"hyper\" is not one of \"cmd\", \"shift\", \"alt\", \"ctrl\", \"fn\"."},
      {"click", {{"x", 1}}, "Invalid arguments: \"y\" is required."},
      {"ping", {{"cmd", "click"}}, "Invalid argument \"cmd\": \"ping\" takes no arguments."},
      {"move",
       {{"x", 1}, {"y", 2}, {"id", 3}},
       "Invalid argument \"id\": \"move\" takes \"x\", \"y\", \"front\", "
       "\"background\"."},
      {"type", {{"text", 5}}, "Invalid argument \"text\": expected a string, got a number."},
      {"click",
       {{"x", 1}, {"y", 1}, {"background", 1}},
       "Invalid argument \"background\": expected true or false, "
       "got a number."},
      {"stroke",
       {{"points", {{0, 0}, "x"}}},
       "Invalid argument \"points\": expected an array of points, each "
       "[x, y] or {\"x\", \"y\"}, got an array."},
      {"click",
       {{"x", 1}, {"y", 1}, {"front", {{"pid", "me"}}}},
       "Invalid argument \"front\": expected an object with a \"pid\" and optionally a \"windowId\", got an "
       "object."},
      {"tree", json::array({1}), "Invalid arguments: expected an object, got an array."},
  };
  for (const auto& c : cases) {
    McpFixture m(fuzzScene());
    json result = m.call(c.tool, c.arguments);
    // Compares the whole result, so an extra member such as structuredContent would fail as well.
    EXPECT_EQ(result, (json{{"content", {{{"type", "text"}, {"text", c.text}}}}, {"isError", true}}))
        << c.arguments.dump();
    EXPECT_TRUE(m.s.sim().events.empty());
    // Zero elapsed time shows that the command did not even begin to wait before it was refused.
    EXPECT_EQ(m.s.sim().elapsedMs(), 0);
  }
}

// Every request of the fuzzing corpus whose arguments fit gets, through a
// tool call, what the line protocol answers on the same desktop: the reply
// as structured content, or its error as the tool error's text, and the same
// events on the desktop.
TEST(McpSession, ToolCallsAnswerAsTheLineProtocolDoes) {
  const json scene = fuzzScene();
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(DESKBRIDGE_SOURCE_DIR "/tests/fuzz/corpus")) {
    std::ifstream in(entry.path());
    for (std::string text; std::getline(in, text);) {
      // Parses without exceptions: a broken corpus line yields a discarded value, which is no
      // object and is skipped.
      json request = json::parse(text, nullptr, false);
      if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) continue;
      const CommandEntry* command = commandEntry(request["cmd"].get<std::string>());
      if (!command) continue;
      // Sends the output to the temporary directory, whatever path the corpus names.
      if (request.contains("out")) request["out"] = testing::TempDir() + "mcp-session.jpg";
      if (request["cmd"] == "ocr") request["path"] = DESKBRIDGE_SOURCE_DIR "/tests/fuzz/text.png";
      // The tool name stands in for cmd, and id belongs to the line protocol; left in, either
      // could be refused as an unknown argument.
      json arguments = request;
      arguments.erase("cmd");
      arguments.erase("id");
      // Requests with unfit arguments are left out because a tool call words these errors in its
      // own way.
      if (argumentError(*command, arguments)) continue;
      // The two runs use separate desktops built from the same scene, so the effects of the first
      // cannot alter the second.
      SimBridge line(scene);
      json expected = line.run(request);
      McpFixture m(scene);
      json result = m.call(command->name, arguments);
      if (expected["ok"] == false) {
        EXPECT_EQ(result["isError"], true) << request.dump();
        EXPECT_EQ(result["content"][0]["text"], expected["error"]) << request.dump();
      } else {
        // The line protocol puts an id in its reply, which the structured content does not have. A
        // capture also drops its thumb, because a tool call sends the picture as a content item of
        // its own.
        expected.erase("id");
        if (command->name == "capture") expected.erase("thumb");
        EXPECT_EQ(result["isError"], false) << request.dump();
        EXPECT_EQ(result["structuredContent"], expected) << request.dump();
      }
      // Compares the number of events and the time spent, which shows that the tool call acted on
      // the desktop and did not merely give the same answer.
      EXPECT_EQ(m.s.sim().events.size(), line.sim().events.size()) << request.dump();
      EXPECT_EQ(m.s.sim().elapsedMs(), line.sim().elapsedMs()) << request.dump();
      ++compared;
    }
  }
  // Guards against a pass without any comparison, which the many skips above would allow if the
  // corpus were moved or its format changed.
  EXPECT_GT(compared, 40);
}

TEST(McpSession, TreeIsCompactTextAndStructuredContent) {
  McpFixture m(fuzzScene());
  json result = m.call("tree", {{"pid", 501}, {"windowId", 4711}, {"menus", false}});
  ASSERT_EQ(result["isError"], false) << result.dump();
  std::string text = result["content"][0]["text"];
  // The first line describes the window; its position and size are written as @x,y and width x
  // height.
  EXPECT_EQ(text.substr(0, text.find('\n')), "window \"Shopping list\" windowId=4711 @10,20 240x160");
  EXPECT_NE(text.find("\n    [0,0] Button label=\"New note\" @14,44 50x16"), std::string::npos) << text;
  EXPECT_NE(text.find(" disabled"), std::string::npos) << text;
  // The same path appears as [0,0] in the text, so an element can be named from either form.
  EXPECT_EQ(result["structuredContent"]["nodes"][0]["path"], json::array({0, 0}));
}

TEST(McpSession, CaptureSendsTheImageBesideItsReply) {
  McpFixture m(fuzzScene());
  std::string out = testing::TempDir() + "mcp-capture.jpg";
  json result = m.call("capture", {{"out", out}});
  ASSERT_EQ(result["isError"], false) << result.dump();
  // The first item is the reply as text and the second the picture; the checks below rely on this
  // order.
  ASSERT_EQ(result["content"].size(), 2u);
  EXPECT_EQ(result["content"][0]["text"].get<std::string>().find("\"thumb\""), std::string::npos);
  const json& image = result["content"][1];
  EXPECT_EQ(image["type"], "image");
  EXPECT_EQ(image["mimeType"], "image/jpeg");
  gsize size = 0;
  guchar* bytes = g_base64_decode(image["data"].get<std::string>().c_str(), &size);
  std::ifstream file(out, std::ios::binary);
  std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Built with an explicit size because image data may contain zero bytes. The decoded picture
  // must match the file at out byte for byte.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), written);
  // g_base64_decode returns a newly allocated buffer that the caller must free.
  g_free(bytes);
  EXPECT_TRUE(result["structuredContent"].contains("width"));
}

TEST(McpSession, OldProtocolVersionsGetNoStructuredContent) {
  McpFixture m("{}");
  // The version is kept in the session, so the ping below is answered in the older style without
  // naming it again.
  m.ask(initialize("2025-03-26"));
  EXPECT_FALSE(m.call("ping", json::object()).contains("structuredContent"));
  McpFixture n("{}");
  // 2025-06-18 is the first version with structured content, so this checks the boundary itself.
  n.ask(initialize("2025-06-18"));
  EXPECT_EQ(n.call("ping", json::object())["structuredContent"],
            (json{{"ok", true}, {"pong", true}, {"background", true}}));
}

}  // namespace
}  // namespace db::mcp
