// Bad input through the simulated bridge binary: every key of every command
// given values of the wrong type or out of range, non-finite coordinates,
// extreme limits, capture files in missing or unwritable folders, and lines
// that are no requests. Every line must be answered, the process must stay
// alive and in bounded memory, and nothing may be written outside the folder
// the test names. The real binary runs the same table (tests/e2e).
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "bad_input_table.h"

using nlohmann::json;

namespace {

using namespace badinput;

const std::string kScene = std::string(DESKBRIDGE_SOURCE_DIR) + "/examples/notes.scene.json";

// The example scene's Notes application, its window and its "New note" button.
Target notes() {
  Target t;
  t.pid = 501;
  t.windowId = 4711;
  t.frame = {{"x", 100}, {"y", 80}, {"w", 900}, {"h", 640}};
  t.ref = {{"path", {0, 0}},
           {"role", "Button"},
           {"label", "New note"},
           {"frame", {{"x", 110}, {"y", 114}, {"w", 90}, {"h", 28}}}};
  t.x = 150;
  t.y = 120;
  t.menuPath = {"File", "Export"};
  t.menuIndex = 1;
  return t;
}

Outcome runSim(const std::string& dir, const std::string& input) { return runIn({DESKBRIDGE_SIM, kScene}, dir, input); }

class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/deskbridge-bad-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
    std::ofstream(dir + "/plain") << "a file, not a folder";
  }
  void TearDown() override { [[maybe_unused]] int rc = system(("rm -rf " + dir).c_str()); }
  std::string dir;
};

TEST_F(BadInput, EveryKeyOfEveryCommandWithEveryWrongValueIsAnswered) {
  std::vector<json> requests;
  for (const json& base : baseRequests(dir, notes()))
    for (const json& q : variants(base, false)) requests.push_back(q);
  Outcome o = runSim(dir, numbered(requests));
  ASSERT_TRUE(WIFEXITED(o.status)) << "ended by signal " << WTERMSIG(o.status);
  EXPECT_EQ(WEXITSTATUS(o.status), 0);
  ASSERT_EQ(o.lines.size(), requests.size());
  for (size_t i = 0; i < o.lines.size(); ++i) {
    json r = json::parse(o.lines[i], nullptr, false);
    ASSERT_FALSE(r.is_discarded()) << o.lines[i];
    EXPECT_EQ(r["id"], i) << requests[i];
    if (r["ok"] == false) {
      EXPECT_TRUE(r["error"].is_string() && !r["error"].get<std::string>().empty());
    }
  }
  EXPECT_LT(o.maxRssKb, kMaxRssKb) << "resident memory grew to " << o.maxRssKb << " kB";
  for (const auto& f : filesIn(dir)) EXPECT_TRUE(f == "out.jpg" || f == "plain") << "wrote " << f;
}

TEST_F(BadInput, NonFiniteAndHugeCoordinatesToPointerCommands) {
  std::vector<json> reqs = extremeRequests(dir, notes(), false);
  Outcome o = runSim(dir, numbered(reqs));
  ASSERT_TRUE(WIFEXITED(o.status)) << "ended by signal " << WTERMSIG(o.status);
  ASSERT_EQ(o.lines.size(), reqs.size());
  EXPECT_LT(o.maxRssKb, kMaxRssKb);
  for (size_t i = 0; i < reqs.size(); ++i) {
    json r = json::parse(o.lines[i]);
    EXPECT_EQ(r["id"], i);
    if (mustFail(reqs[i])) {
      EXPECT_EQ(r["ok"], false) << o.lines[i];
    }
  }
  for (const auto& f : filesIn(dir)) EXPECT_TRUE(extremeFileAllowed(f)) << "wrote " << f;
}

TEST_F(BadInput, FilesThatAreNotRegularAreRefusedBeforeUse) {
  makeFileFixtures(dir);
  auto cases = fileCases(dir);
  std::vector<json> reqs;
  for (const auto& c : cases) reqs.push_back(c.request);
  Outcome o = runSim(dir, numbered(reqs));
  ASSERT_TRUE(WIFEXITED(o.status)) << "ended by signal " << WTERMSIG(o.status);
  std::vector<std::string> problems;
  expectFileCasesRefused(cases, o.lines, dir, problems);
  for (const auto& p : problems) ADD_FAILURE() << p;
}

TEST_F(BadInput, LinesThatAreNoRequestsAreAnsweredInBoundedMemory) {
  std::string input;
  auto raw = rawLines();
  for (const auto& l : raw) input += l.text + "\n";
  Outcome o = runSim(dir, input);
  ASSERT_TRUE(WIFEXITED(o.status)) << "ended by signal " << WTERMSIG(o.status);
  ASSERT_EQ(o.lines.size(), raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    json r = json::parse(o.lines[i]);
    if (raw[i].badRequest) {
      EXPECT_EQ(r, (json{{"ok", false}, {"error", "bad request"}})) << raw[i].name;
    } else {
      EXPECT_EQ(r["id"], 7) << raw[i].name << ": " << o.lines[i];
    }
  }
  EXPECT_LT(o.maxRssKb, kMaxRawRssKb) << "resident memory grew to " << o.maxRssKb << " kB";
}

}  // namespace
