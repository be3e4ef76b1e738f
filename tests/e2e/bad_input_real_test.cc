// The bad input table (tests/protocol/bad_input_table.h) through the real
// deskbridge binary on the private desktop, aimed at a real GTK3 form: every
// line answered with its id, the process alive to the end of its input and in
// bounded memory, nothing written outside the test's folder, nothing on
// standard error, and no key or button left down on the server afterwards.
#include <gtest/gtest.h>

#include <fstream>

#include "../protocol/bad_input_table.h"
#include "e2e_support.h"

namespace {

using e2e::App;
using e2e::json;
using namespace badinput;

const std::string kForm = "/usr/bin/python3 " DESKBRIDGE_SOURCE_DIR "/tests/e2e/apps/form_app.py";

// A private folder per test, with the plain file the extreme captures need.
struct Folder {
  Folder() {
    char tmpl[] = "/tmp/deskbridge-bad-real-XXXXXX";
    if (mkdtemp(tmpl)) path = tmpl;
    std::ofstream(path + "/plain") << "a file, not a folder";
  }
  ~Folder() { [[maybe_unused]] int rc = std::system(("rm -rf '" + path + "'").c_str()); }
  std::string path;
};

// The first node of a tree reply with this role and label or value.
json node(const json& tree, const std::string& role, const std::string& text) {
  for (auto& n : tree["nodes"])
    if (n["role"] == role && (n.value("label", "") == text || n.value("value", "") == text)) return n;
  return json();
}

// The form's window, its Count button and a point on its "Pressed 0" label,
// where clicks, holds and drags change nothing.
Target formTarget(const App& form) {
  e2e::Bridge bridge;
  json t;
  e2e::waitUntil(10, [&] {
    t = bridge.run({{"cmd", "tree"}, {"pid", form.pid}});
    return t.value("ok", false) && !node(t, "StaticText", "Pressed 0").is_null();
  });
  Target target;
  target.pid = form.pid;
  target.windowId = form.window();
  target.frame = t["frame"];
  json count = node(t, "Button", "Count");
  target.ref = {{"path", count["path"]}, {"role", "Button"}, {"label", "Count"}, {"frame", count["frame"]}};
  json label = node(t, "StaticText", "Pressed 0")["frame"];
  target.x = label["x"].get<double>() + label["w"].get<double>() / 2;
  target.y = label["y"].get<double>() + label["h"].get<double>() / 2;
  target.menuPath = {"View", "Wrap Lines"};
  target.menuIndex = 1;
  return target;
}

// Runs the real bridge in dir; its standard error goes to a file beside it.
Outcome runReal(const std::string& dir, const std::string& input, std::string& stderrText) {
  std::string err = dir + ".stderr";
  Outcome o = runIn({"/bin/sh", "-c", "exec '" DESKBRIDGE_BIN "' 2>'" + err + "'"}, dir, input);
  stderrText = e2e::readFile(err);
  std::remove(err.c_str());
  return o;
}

// Checks what every run must show: exit status 0, one reply per line with
// its id, an error text on every failure, bounded memory, an empty standard
// error, and nothing left pressed.
void expectOrderly(const Outcome& o, const std::vector<json>& requests, const std::string& stderrText) {
  ASSERT_TRUE(WIFEXITED(o.status)) << "ended by signal " << WTERMSIG(o.status);
  EXPECT_EQ(WEXITSTATUS(o.status), 0);
  ASSERT_EQ(o.lines.size(), requests.size());
  for (size_t i = 0; i < o.lines.size(); ++i) {
    json r = json::parse(o.lines[i], nullptr, false);
    ASSERT_FALSE(r.is_discarded()) << o.lines[i];
    EXPECT_EQ(r["id"], i) << requests[i];
    if (r["ok"] == false) {
      EXPECT_TRUE(r["error"].is_string() && !r["error"].get<std::string>().empty()) << o.lines[i];
    }
  }
  EXPECT_LT(o.maxRssKb, kMaxRssKb) << "resident memory grew to " << o.maxRssKb << " kB";
  EXPECT_EQ(stderrText, "");
  EXPECT_TRUE(e2e::waitUntil(2, e2e::nothingPressed)) << "a key or button stayed down";
  std::printf("peak resident memory %ld kB\n", o.maxRssKb);
}

// The names of the base requests, for the test names.
std::vector<std::string> baseNames() {
  std::vector<std::string> names;
  for (const json& q : baseRequests("/tmp", Target{})) {
    std::string name = q["cmd"];
    if (q.contains("background")) name += "Background";
    names.push_back(name);
  }
  return names;
}

class RealBadInput : public ::testing::TestWithParam<size_t> {};

TEST_P(RealBadInput, EveryKeyWithEveryWrongValueIsAnswered) {
  E2E_REQUIRE_DESKTOP();
  App form(kForm);
  Target target = formTarget(form);
  Folder folder;
  json base = baseRequests(folder.path, target)[GetParam()];
  std::vector<json> requests = variants(base, true);
  std::string err;
  Outcome o = runReal(folder.path, numbered(requests), err);
  expectOrderly(o, requests, err);
  for (const auto& f : filesIn(folder.path)) EXPECT_TRUE(f == "out.jpg" || f == "plain") << "wrote " << f;
  EXPECT_EQ(kill(form.pid, 0), 0) << "the form survived";
}

INSTANTIATE_TEST_SUITE_P(Commands, RealBadInput, ::testing::Range<size_t>(0, baseNames().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::to_string(info.param) + "_" + baseNames()[info.param];
                         });

TEST(RealBadInput, ExtremeCoordinatesLimitsAndCaptureFolders) {
  E2E_REQUIRE_DESKTOP();
  App form(kForm);
  Target target = formTarget(form);
  Folder folder;
  std::vector<json> requests = extremeRequests(folder.path, target, true);
  std::string err;
  Outcome o = runReal(folder.path, numbered(requests), err);
  expectOrderly(o, requests, err);
  for (size_t i = 0; i < o.lines.size() && i < requests.size(); ++i) {
    if (mustFail(requests[i])) {
      EXPECT_EQ(json::parse(o.lines[i])["ok"], false) << o.lines[i];
    }
  }
  for (const auto& f : filesIn(folder.path)) EXPECT_TRUE(extremeFileAllowed(f)) << "wrote " << f;
}

TEST(RealBadInput, FilesThatAreNotRegularAreRefusedBeforeUse) {
  E2E_REQUIRE_DESKTOP();
  Folder folder;
  makeFileFixtures(folder.path);
  auto cases = fileCases(folder.path);
  std::vector<json> requests;
  for (const auto& c : cases) requests.push_back(c.request);
  std::string err;
  Outcome o = runReal(folder.path, numbered(requests), err);
  ASSERT_TRUE(WIFEXITED(o.status)) << "ended by signal " << WTERMSIG(o.status);
  std::vector<std::string> problems;
  expectFileCasesRefused(cases, o.lines, folder.path, problems);
  for (const auto& p : problems) ADD_FAILURE() << p;
  EXPECT_EQ(err, "") << "standard error";
}

TEST(RealBadInput, LinesThatAreNoRequestsAreAnsweredInBoundedMemory) {
  E2E_REQUIRE_DESKTOP();
  Folder folder;
  std::string input;
  auto raw = rawLines();
  for (const auto& l : raw) input += l.text + "\n";
  std::string err;
  Outcome o = runReal(folder.path, input, err);
  ASSERT_TRUE(WIFEXITED(o.status)) << "ended by signal " << WTERMSIG(o.status);
  EXPECT_EQ(WEXITSTATUS(o.status), 0);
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
  EXPECT_EQ(err, "");
  std::printf("peak resident memory %ld kB\n", o.maxRssKb);
}

}  // namespace
