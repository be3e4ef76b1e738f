// deskbridge-record on the private desktop: real applications recorded into
// scenes, each replayed by deskbridge-sim and asked the same requests as the
// real bridge; the replies must match. The oracle is the real bridge's own
// answer at the time of recording, and pyatspi for the password's length.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "e2e_support.h"
#include "office_app.h"

namespace {

using e2e::App;
using e2e::json;
using e2e::sh;

const std::string kForm = "/usr/bin/python3 " DESKBRIDGE_SOURCE_DIR "/tests/e2e/apps/form_app.py";
const std::string kQt = "/usr/bin/python3 " DESKBRIDGE_SOURCE_DIR "/tests/e2e/apps/qt_app.py";
const std::string kSecret = "hunter2!";

// Records of a tree reply asked for elementAt and readValue, at most.
constexpr size_t kProbedRecords = 40;

// What deskbridge-record wrote for these pids: its scene file and exit status.
struct Recording {
  std::string path;
  int status = -1;
  std::string text;
  json scene;
};

Recording record(const std::vector<pid_t>& pids, const std::string& extra = "") {
  Recording r;
  r.path = e2e::desktopDir() + "/recorded-" + std::to_string(pids.front()) + ".scene.json";
  std::string command = DESKBRIDGE_RECORD_BIN;
  for (pid_t p : pids) command += " --pid " + std::to_string(p);
  r.status = e2e::shStatus(command + " " + extra + " >" + r.path + " 2>" + r.path + ".err");
  std::ifstream in(r.path);
  std::stringstream ss;
  ss << in.rdbuf();
  r.text = ss.str();
  r.scene = json::parse(r.text, nullptr, false);
  return r;
}

// The apps reply cut to one process's record.
json appOf(const json& apps, pid_t pid) {
  for (const json& a : apps["apps"])
    if (a["pid"] == pid) return a;
  return nullptr;
}

// A tree of the application once its accessibility tree has come up.
json treeOf(e2e::Bridge& bridge, pid_t pid) {
  json t;
  e2e::waitUntil(15, [&] {
    t = bridge.run({{"cmd", "tree"}, {"pid", pid}});
    return t.value("ok", false) && !t["nodes"].empty();
  });
  return t;
}

// The requests compared: "focused", "tree", then for the first records
// "elementAt" at their centres and "readValue", then the menu listings.
// Which records "elementAt" is asked at.
using Probe = std::function<bool(const json& record)>;

std::vector<json> requestsFor(pid_t pid, const json& tree, const std::vector<std::vector<std::string>>& menus,
                              const Probe& probe) {
  std::vector<json> out = {{{"cmd", "focused"}, {"pid", pid}}, {{"cmd", "tree"}, {"pid", pid}}};
  for (size_t i = 0; i < tree["nodes"].size() && i < kProbedRecords; ++i) {
    const json& n = tree["nodes"][i];
    if (n["path"][0] == -1) continue;  // an open menu
    json ref = {{"cmd", "readValue"}, {"pid", pid},        {"windowId", tree["windowId"]},
                {"path", n["path"]},  {"role", n["role"]}, {"label", n.value("label", "")}};
    if (n.contains("frame")) ref["frame"] = n["frame"];
    if (n.contains("frame") && probe(n)) {
      const json& f = n["frame"];
      out.push_back({{"cmd", "elementAt"},
                     {"pid", pid},
                     {"x", f["x"].get<double>() + f["w"].get<double>() / 2},
                     {"y", f["y"].get<double>() + f["h"].get<double>() / 2}});
    }
    out.push_back(ref);
  }
  for (const auto& path : menus) out.push_back({{"cmd", "menuPath"}, {"pid", pid}, {"path", path}});
  return out;
}

// Records the app at a quiet moment (the tree is the same before and after),
// then asks the real bridge and the replay the same requests; returns the
// requests whose replies differ, with both replies ("apps" in the app's own
// record).
std::vector<std::string> replayMismatches(e2e::Bridge& real, pid_t pid,
                                          const std::vector<std::vector<std::string>>& menus, const Probe& probe,
                                          bool screen, const std::string& recordArgs) {
  json tree = treeOf(real, pid);
  EXPECT_EQ(tree.value("ok", false), true) << tree.dump();
  Recording r;
  for (int attempt = 0; attempt < 5; ++attempt) {
    json before = real.run({{"cmd", "tree"}, {"pid", pid}});
    r = record({pid}, (screen ? "--screen " : "") + recordArgs);
    tree = real.run({{"cmd", "tree"}, {"pid", pid}});
    if (tree == before) break;
  }
  EXPECT_EQ(r.status, 0) << sh("cat " + r.path + ".err");
  EXPECT_EQ(sh("cat " + r.path + ".err"), "");
  if (r.scene.is_discarded()) return {"no scene: " + r.text.substr(0, 2000)};
  e2e::Bridge replay({DESKBRIDGE_SIM_BIN, r.path}, {});
  std::vector<std::string> out;
  auto compare = [&](const json& request, const json& got, const json& want) {
    if (got != want) out.push_back(request.dump() + "\n  replay: " + got.dump() + "\n  real:   " + want.dump());
  };
  compare({{"cmd", "apps"}}, appOf(replay.run({{"cmd", "apps"}}), pid), appOf(real.run({{"cmd", "apps"}}), pid));
  for (const json& request : requestsFor(pid, tree, menus, probe)) {
    json want = real.run(request);
    compare(request, replay.run(request), want);
  }
  if (screen) {
    // The window's capture with its text lines: the replay shows the recorded pixels.
    json capture = {{"cmd", "capture"}, {"windowId", tree["windowId"]}, {"ocr", true}};
    capture["out"] = r.path + ".real.jpg";
    json want = real.run(capture);
    capture["out"] = r.path + ".replay.jpg";
    json got = replay.run(capture);
    EXPECT_EQ(want.value("ok", false), true) << want.dump();
    EXPECT_FALSE(want["lines"].empty()) << want.dump();
    for (const char* key : {"lines", "rect", "width"}) compare({{"cmd", "capture"}, {"key", key}}, got[key], want[key]);
  }
  EXPECT_EQ(replay.stderrText(), "");
  return out;
}

// The replay answers as the real desktop did. A live application may change
// by itself while it is asked (a browser's tab or status bubble): a recording
// whose replies differ is taken again, three times at most.
void expectReplayMatches(
    pid_t pid, const std::vector<std::vector<std::string>>& menus = {},
    const Probe& probe = [](const json&) { return true; }, bool screen = false, const std::string& recordArgs = "") {
  e2e::Bridge real;
  std::vector<std::string> mismatches;
  for (int attempt = 0; attempt < 3; ++attempt) {
    mismatches = replayMismatches(real, pid, menus, probe, screen, recordArgs);
    if (mismatches.empty()) return;
  }
  for (const std::string& m : mismatches) ADD_FAILURE() << m;
}

TEST(Record, GtkFormReplaysAsRecordedAndHoldsNoSecret) {
  E2E_REQUIRE_DESKTOP();
  App form(kForm);
  e2e::Bridge bridge;
  json tree = treeOf(bridge, form.pid);
  json secure;
  for (const json& n : tree["nodes"])
    if (n.value("secure", false)) secure = n;
  ASSERT_FALSE(secure.is_null()) << tree.dump();
  json set = {{"cmd", "setValue"},      {"pid", form.pid},        {"windowId", tree["windowId"]},
              {"path", secure["path"]}, {"role", secure["role"]}, {"frame", secure["frame"]},
              {"value", kSecret}};
  json reply = bridge.run(set);
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  ASSERT_EQ(e2e::pyatspi(form.pid, "print(find(app, 'password text').queryText().characterCount)"),
            std::to_string(kSecret.size()));
  Recording r = record({form.pid}, "--screen");
  ASSERT_EQ(r.status, 0) << sh("cat " + r.path + ".err");
  EXPECT_EQ(r.text.find("hunter"), std::string::npos);
  ASSERT_FALSE(r.scene.is_discarded());
  EXPECT_EQ(r.scene["screen"]["images"].size(), 1u);
  bridge.run({{"cmd", "move"}, {"x", 0}, {"y", 0}});  // the pointer away from the window, which both captures show
  expectReplayMatches(
      form.pid, {{"File"}, {"File", "Recent"}, {"View"}}, [](const json&) { return true; }, true);
}

TEST(Record, WidgetFactoryReplaysAsRecorded) {
  E2E_REQUIRE_DESKTOP();
  App factory("gtk3-widget-factory");
  expectReplayMatches(factory.pid);
}

TEST(Record, QtAppReplaysAsRecorded) {
  E2E_REQUIRE_DESKTOP();
  App qt(kQt);
  expectReplayMatches(qt.pid);
}

TEST(Record, WriterReplaysAsRecorded) {
  E2E_REQUIRE_DESKTOP();
  e2e::Office writer("writer", "notes.fodt", R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2"
 office:mimetype="application/vnd.oasis.opendocument.text">
<office:body><office:text><text:p>Meeting notes</text:p><text:p>Bring the report.</text:p></office:text></office:body>
</office:document>
)");
  // Its menus hold more items than the default node budget: recorded whole.
  expectReplayMatches(
      writer.pid, {{"Format"}, {"Tools"}}, [](const json&) { return true; }, false, "--max-nodes 4000");
}

// A web page with a form, in a fresh directory with a fresh browser profile.
struct WebPage {
  std::string dir = sh("mktemp -d " + e2e::desktopDir() + "/record-web-XXXXXX");
  WebPage() {
    std::ofstream(dir + "/page.html") << R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Order form</title></head><body>
<h1>Order</h1>
<label for="name">Your name</label> <input id="name" type="text" value="Ada">
<label for="pw">Password</label> <input id="pw" type="password" value=")" +
                                             kSecret + R"(">
<label><input type="checkbox" checked>Gift wrap</label>
<button>Submit</button> <a href="#help">Help</a>
</body></html>
)";
  }
  ~WebPage() { sh("rm -rf " + dir); }
  std::string command() const {
    return "chromium --no-sandbox --no-first-run --disable-gpu --disable-background-networking "
           "--disable-component-update --disable-sync --user-data-dir=" +
           dir + "/profile file://" + dir + "/page.html";
  }
};

TEST(Record, ChromiumPageReplaysAsRecorded) {
  E2E_REQUIRE_DESKTOP();
  WebPage page;
  App browser(page.command());
  {
    e2e::Bridge bridge;
    ASSERT_TRUE(e2e::waitUntil(20, [&] {
      return bridge.run({{"cmd", "tree"}, {"pid", browser.pid}}).dump().find("Submit") != std::string::npos;
    }));
  }
  Recording r = record({browser.pid});
  EXPECT_EQ(r.text.find(kSecret), std::string::npos);
  // The browser's own frame answers hit tests in its own way (its window
  // buttons and tab strip give their container, a status bubble comes and
  // goes): "elementAt" is compared on the page's elements.
  const std::set<std::string> pageLabels = {"Your name", "Password", "Gift wrap", "Submit", "Help"};
  expectReplayMatches(browser.pid, {}, [&](const json& n) { return pageLabels.count(n.value("label", "")) > 0; });
}

}  // namespace
