// Protocol tests: the deskbridge-sim binary driven through pipes.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../support/child_run.h"

using nlohmann::json;

namespace {

// The tests feed lines of JSON to a fresh bridge process and check what it writes back. runBridge
// returns only once that process has ended, then replies splits its stdout into one JSON value per
// line. Replies are matched to requests by position, so the number of replies is asserted before
// any of them is indexed. The test of a closed stdout calls runChild itself, as it has no replies
// to read.
const std::string kScene = std::string(DESKBRIDGE_SOURCE_DIR) + "/examples/notes.scene.json";

// Runs the bridge on the example scene with input, closing stdin at the end.
testsupport::ChildRun runBridge(const std::string& input, const std::string& scene = kScene) {
  return testsupport::runChild({DESKBRIDGE_SIM, scene}, input);
}

// A line that isn't JSON makes json::parse throw, which fails the running test.
std::vector<json> replies(const std::string& out) {
  std::vector<json> v;
  size_t start = 0;
  for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
    v.push_back(json::parse(out.substr(start, nl - start)));
  // start stands just past the last newline, so it equals the size only when the output is empty
  // or ends in a newline.
  EXPECT_EQ(start, out.size()) << "output ends without a newline";
  return v;
}

// Compared as a whole object, so a reply that carried an "id" would not match.
const json kBad = {{"ok", false}, {"error", "bad request"}};

TEST(Protocol, BadLinesGetBadRequestWithoutIdAndTheLoopGoesOn) {
  // Some of these are valid JSON but not an object, and an object wrapped in an array is refused
  // too. The unclosed {"id":1 must not get its id back.
  const char* bad[] = {"",     "[1,2]",     "plain text", "42",       "\"s\"",
                       "null", "{\"id\":1", "{} {}",      "\xFF\xFE", "[{\"cmd\":\"ping\"}]"};
  std::string input;
  for (const char* l : bad) input += std::string(l) + "\n";
  input += "{\"id\":9,\"cmd\":\"ping\"}\n";
  testsupport::ChildRun r = runBridge(input);
  auto v = replies(r.out);
  // Ten bad lines and the closing ping make 11 replies.
  ASSERT_EQ(v.size(), std::size(bad) + 1);
  for (size_t i = 0; i < std::size(bad); ++i) EXPECT_EQ(v[i], kBad) << bad[i];
  EXPECT_EQ(v.back()["id"], 9);
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
}

TEST(Protocol, IdComesBackUnchangedWhateverItIs) {
  const char* ids[] = {"1", "-2.5", "\"abc\"", "true", "null", "[1,[2]]", "{\"a\":{\"b\":[]}}", "\"\\u00e9\""};
  std::string input;
  for (const char* id : ids) input += std::string("{\"cmd\":\"ping\",\"id\":") + id + "}\n";
  input += "{\"cmd\":\"ping\"}\n";
  auto v = replies(runBridge(input).out);
  ASSERT_EQ(v.size(), std::size(ids) + 1);
  // Both sides are parsed values, so é may come back escaped or as plain UTF-8.
  for (size_t i = 0; i < std::size(ids); ++i) EXPECT_EQ(v[i]["id"], json::parse(ids[i])) << ids[i];
  // A valid request without an id gets a null id, whereas a bad line gets no id key at all.
  EXPECT_EQ(v.back(), (json{{"id", nullptr}, {"ok", true}, {"pong", true}, {"background", true}}));
}

TEST(Protocol, PingWithoutTrustAndRefusalsWithout) {
  char path[] = "/tmp/deskbridge-untrusted-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string scene = R"({"trusted": false})";
  ASSERT_EQ(write(fd, scene.data(), scene.size()), static_cast<ssize_t>(scene.size()));
  close(fd);
  auto v = replies(runBridge("{\"id\":1,\"cmd\":\"ping\"}\n{\"id\":2,\"cmd\":\"click\"}\n", path).out);
  // The bridge is given the scene by path, so the file may go only after the run.
  unlink(path);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0]["pong"], true);
  // This click has no x or y either, so the refusal shows that trust is checked before the keys.
  EXPECT_EQ(v[1], (json{{"id", 2}, {"ok", false}, {"error", "NO_ACCESSIBILITY"}}));
}

TEST(Protocol, MissingKeysAndUnknownCommands) {
  std::string input =
      "{\"id\":1,\"cmd\":\"click\",\"x\":10}\n"
      "{\"id\":2,\"cmd\":\"frobnicate\"}\n"
      "{\"id\":3}\n"
      "{\"id\":4,\"cmd\":\"key\"}\n";
  auto v = replies(runBridge(input).out);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0]["error"], "x/y missing");
  EXPECT_EQ(v[1]["error"], "unknown command frobnicate");
  // A missing "cmd" is reported as an empty name, which leaves the trailing space.
  EXPECT_EQ(v[2]["error"], "unknown command ");
  EXPECT_EQ(v[3]["error"], "code missing");
}

TEST(Protocol, LineEndingsAndEndOfInput) {
  struct Case {
    std::string input;
    size_t replies;
  };
  // Empty input gets no reply, but a lone newline is an empty line and gets one.
  const Case cases[] = {
      {"{\"cmd\":\"ping\"}\r\n{\"cmd\":\"ping\"}\r\n", 2},
      {"{\"cmd\":\"ping\"}\n{\"cmd\":\"ping\"}", 2},  // last line without newline
      {"{\"cmd\":\"ping\"}\r", 1},
      {"", 0},
      {"\n", 1},
  };
  for (const auto& c : cases) {
    testsupport::ChildRun r = runBridge(c.input);
    auto v = replies(r.out);
    EXPECT_EQ(v.size(), c.replies) << json(c.input).dump();
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
  }
}

TEST(Protocol, IllFormedUtf8IsReplacedBeforeParsing) {
  auto v = replies(runBridge("{\"id\":\"a\xFF\",\"cmd\":\"ping\"}\n").out);
  ASSERT_EQ(v.size(), 1u);
  // The byte FF becomes U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(v[0]["id"], "a\xEF\xBF\xBD");
}

TEST(Protocol, RepliesEscapeControlCharactersAndStayOnOneLine) {
  // An unescaped newline in the reply would make replies cut it in two.
  auto v = replies(runBridge("{\"id\":\"a\\nb\\u0001\",\"cmd\":\"nope\\r\"}\n").out);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0]["id"], "a\nb\x01");
  EXPECT_EQ(v[0]["error"], "unknown command nope\r");
}

TEST(Protocol, ClosedStdoutEndsTheBridgeQuietly) {
  std::string lines;
  for (int i = 0; i < 1000; ++i) lines += "{\"cmd\":\"ping\"}\n";
  // The host goes away: its end of the bridge's stdout is closed at once.
  testsupport::ChildRun r = testsupport::runChild({DESKBRIDGE_SIM, kScene}, lines, "", false);
  // The exit code is left open; what fails is death by a signal such as SIGPIPE.
  EXPECT_TRUE(WIFEXITED(r.status)) << "ended by signal " << WTERMSIG(r.status);
  EXPECT_EQ(r.err, "") << "wrote to stderr";
}

TEST(Protocol, HugeAndDeepLinesAreAnswered) {
  std::string big = "{\"id\":1,\"cmd\":\"ping\",\"pad\":\"" + std::string(8 << 20, 'x') + "\"}\n";
  std::string deep = "{\"id\":2,\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}\n";
  std::string deepId = "{\"id\":" + std::string(5000, '[') + std::string(5000, ']') + ",\"cmd\":\"ping\"}\n";
  auto v = replies(runBridge(big + deep + deepId + "{\"id\":4,\"cmd\":\"ping\"}\n").out);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0]["pong"], true);
  // The line has no "cmd", yet the error is not "unknown command", so the nesting itself was
  // refused.
  EXPECT_EQ(v[1], kBad);
  EXPECT_EQ(v[2], kBad);
  EXPECT_EQ(v[3]["id"], 4);
}

}  // namespace
