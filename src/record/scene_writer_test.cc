#include "record/scene_writer.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/sim/sim_fixture.h"
#include "record/scene_text.h"

namespace db {
namespace {

using sim::SimBridge;

constexpr const char* kSecret = "hunter2-secret";

// Two apps; the first has anonymous wrappers, a field labelled by a title
// element, a password field, a number value, states, an element off screen,
// menus with shortcuts and a submenu, a context menu and a focused field.
json richScene() {
  return json::parse(R"({
    "displays": [{"frame": [0, 0, 1280, 800], "scale": 1}],
    "pointer": [120, 90], "frontmost": 7,
    "apps": [
      {"pid": 7, "name": "Notes", "bundleId": "org.example.notes", "focusedElement": "name",
       "windows": [{"id": "w", "role": "AXWindow", "title": "Notes", "frame": [0, 0, 800, 600], "windowNumber": 10,
         "actions": ["AXRaise"],
         "children": [
           {"role": "AXGroup", "frame": [0, 30, 800, 100], "children": [
             {"role": "AXButton", "title": "Save", "frame": [10, 40, 80, 24], "actions": ["AXPress"]},
             {"role": "AXButton", "title": "Delete", "enabled": false, "frame": [100, 40, 80, 24], "actions": ["AXPress"]}]},
           {"id": "lbl", "role": "AXStaticText", "value": "Name:", "frame": [10, 140, 50, 20]},
           {"id": "name", "role": "AXTextField", "value": "hello", "focused": true, "placeholder": "Your name",
            "frame": [70, 140, 200, 24], "attrs": {"AXTitleUIElement": {"element": "lbl"}}},
           {"role": "AXTextField", "subrole": "AXSecureTextField", "value": "hunter2-secret", "description": "Password",
            "frame": [70, 180, 200, 24]},
           {"role": "AXSlider", "description": "Volume", "value": 42.5, "frame": [10, 220, 200, 20]},
           {"role": "AXCheckBox", "title": "Bold", "selected": true, "help": "Makes it bold", "frame": [10, 250, 80, 20]},
           {"role": "AXButton", "title": "Far away", "frame": [3000, 3000, 80, 20]}]}],
       "menuBar": {"role": "AXMenuBar", "children": [
         {"role": "AXMenuBarItem", "title": "File", "actions": ["AXPress"], "children": [
           {"role": "AXMenu", "children": [
             {"role": "AXMenuItem", "title": "New", "actions": ["AXPress"],
              "attrs": {"AXMenuItemCmdChar": "N", "AXMenuItemCmdModifiers": 0}},
             {"role": "AXMenuItem", "title": "Open…", "enabled": false, "actions": ["AXPress"]},
             {"role": "AXMenuItem", "title": "Recent", "actions": ["AXPress"], "children": [
               {"role": "AXMenu", "children": [{"role": "AXMenuItem", "title": "a.txt", "actions": ["AXPress"]}]}]}]}]},
         {"role": "AXMenuBarItem", "title": "Edit", "actions": ["AXPress"], "children": [
           {"role": "AXMenu", "children": [
             {"role": "AXMenuItem", "title": "Undo", "actions": ["AXPress"], "attrs": {"AXMenuItemCmdChar": "Z"}},
             {"role": "AXMenuItem", "title": "Wrap", "attrs": {"AXMenuItemMarkChar": "✓"}}]}]}]}},
      {"pid": 8, "name": "Viewer",
       "windows": [{"role": "AXWindow", "title": "Picture", "frame": [300, 200, 500, 400], "windowNumber": 11,
         "children": [{"role": "AXButton", "title": "Zoom", "frame": [320, 240, 60, 24], "actions": ["AXPress"]}]}],
       "contextMenus": [{"role": "AXMenu", "frame": [400, 300, 120, 60], "children": [
         {"role": "AXMenuItem", "title": "Copy", "frame": [400, 300, 120, 20], "actions": ["AXPress"]}]}]}]
  })");
}

// The scene recorded from a desktop, through its text.
json recorded(SimBridge& live, const RecordOptions& o = {}) {
  return json::parse(sceneText(recordScene(live.bridge, o)));
}

// The requests a replay must answer as the desktop did: "apps", then per app
// "tree", "focused", "elementAt" at the centre of every record, "readValue"
// of every record, and the listing of every menu path given.
std::vector<json> requestsOf(SimBridge& live, const std::vector<int32_t>& pids,
                             const std::vector<std::vector<std::string>>& menuPaths) {
  std::vector<json> out = {{{"cmd", "apps"}}};
  for (int32_t pid : pids) {
    json tree = live.run({{"cmd", "tree"}, {"pid", pid}});
    out.push_back({{"cmd", "tree"}, {"pid", pid}});
    out.push_back({{"cmd", "focused"}, {"pid", pid}});
    for (const json& n : tree["nodes"]) {
      json ref = {{"cmd", "readValue"}, {"pid", pid},        {"windowId", tree["windowId"]},
                  {"path", n["path"]},  {"role", n["role"]}, {"label", n.value("label", "")}};
      if (n.contains("frame")) {
        ref["frame"] = n["frame"];
        const json& f = n["frame"];
        out.push_back({{"cmd", "elementAt"},
                       {"pid", pid},
                       {"x", f["x"].get<double>() + f["w"].get<double>() / 2},
                       {"y", f["y"].get<double>() + f["h"].get<double>() / 2}});
      }
      out.push_back(ref);
    }
    for (const auto& path : menuPaths) out.push_back({{"cmd", "menuPath"}, {"pid", pid}, {"path", path}});
  }
  return out;
}

TEST(RecordScene, ReplayAnswersAsTheDesktopDid) {
  SimBridge live(richScene());
  SimBridge replay(recorded(live));
  SimBridge asked(richScene());  // a fresh desktop: recording reads only
  for (const json& request : requestsOf(asked, {7, 8}, {{"File"}, {"File", "Recent"}, {"Edit"}}))
    EXPECT_EQ(replay.run(request), asked.run(request)) << request;
}

TEST(RecordScene, SecureValuesAreNeverRecorded) {
  SimBridge live(richScene());
  std::string text = sceneText(recordScene(live.bridge, {}));
  EXPECT_EQ(text.find(kSecret), std::string::npos);
  SimBridge replay(json::parse(text));
  json tree = replay.run({{"cmd", "tree"}, {"pid", 7}});
  json password;
  for (const json& n : tree["nodes"])
    if (n.value("label", "") == "Password") password = n;
  ASSERT_TRUE(password.value("secure", false)) << tree;
  json read = replay.run(
      {{"cmd", "readValue"}, {"pid", 7}, {"path", password["path"]}, {"role", "TextField"}, {"label", "Password"}});
  EXPECT_TRUE(read["ok"]) << read;
  EXPECT_FALSE(read.contains("value")) << read;
}

TEST(RecordScene, RecordsTheDesktopsState) {
  SimBridge live(richScene());
  json scene = recorded(live, {{8}, false, {}});
  EXPECT_EQ(scene["pointer"], json({120, 90}));
  EXPECT_EQ(scene["displays"], json::parse(R"([{"frame": [0, 0, 1280, 800], "scale": 1.0}])"));
  EXPECT_EQ(scene["frontmost"], nullptr);  // the front app was not recorded
  ASSERT_EQ(scene["apps"].size(), 1u);
  EXPECT_EQ(scene["apps"][0]["pid"], 8);
  EXPECT_EQ(scene["windowList"], json::parse(R"([{"id": 11, "pid": 8, "layer": 0, "alpha": 1.0, "onscreen": true,
                                                  "title": "Picture", "bounds": [300, 200, 500, 400]}])"));
  EXPECT_EQ(scene["apps"][0]["contextMenus"][0]["children"][0]["title"], "Copy");
}

// A window of n buttons in rows inside anonymous groups.
json buttonsScene(int n) {
  json rows = json::array();
  for (int r = 0; r * 10 < n; ++r) {
    json row = {{"role", "AXGroup"}, {"children", json::array()}};
    for (int c = 0; c < 10 && r * 10 + c < n; ++c)
      row["children"].push_back({{"role", "AXButton"},
                                 {"title", "B" + std::to_string(r * 10 + c)},
                                 {"frame", {c * 50, 30 + r * 2, 48, 2}},
                                 {"actions", {"AXPress"}}});
    rows.push_back(row);
  }
  return {{"displays", {{{"frame", {0, 0, 1280, 4000}}, {"scale", 1}}}},
          {"apps",
           {{{"pid", 7},
             {"name", "Big"},
             {"windows",
              {{{"role", "AXWindow"},
                {"title", "Big"},
                {"frame", {0, 0, 1000, 4000}},
                {"windowNumber", 10},
                {"children", rows}}}}}}}};
}

TEST(RecordScene, KeepsToTheNodeBudgetOfASnapshot) {
  SimBridge live(buttonsScene(120));
  RecordOptions o;
  o.budget.maxNodes = 25;
  json scene = recorded(live, o);
  SimBridge replay(scene);
  json request = {{"cmd", "tree"}, {"pid", 7}, {"maxNodes", 25}};
  json tree = replay.run(request);
  EXPECT_EQ(tree, live.run(request));
  EXPECT_EQ(tree["nodes"].size(), 25u);
  EXPECT_TRUE(tree["truncated"]);
  EXPECT_EQ(sceneText(scene).find("\"B25\""), std::string::npos);
}

TEST(RecordScene, ScreenImageReplaysTheRecordedPixels) {
  SimBridge live(richScene());
  live.sim().pointer = {-50, -50};  // out of sight: the pointer is drawn on every capture
  json scene = recorded(live, {{}, true, {}});
  ASSERT_EQ(scene["screen"]["images"].size(), 1u);
  EXPECT_EQ(scene["screen"]["images"][0]["frame"], json({0, 0, 1280, 800}));
  // Nothing left to draw: whatever the replay shows comes from the image.
  json pixelsOnly = {{"displays", scene["displays"]}, {"screen", scene["screen"]}};
  SimBridge replay(pixelsOnly);
  ContentFilter display{std::nullopt, ShareableDisplay{1, {0, 0, 1280, 800}}, {}};
  CaptureConfig config{std::nullopt, 1280, 800, false};
  Image want = live.sim().captureImage(display, config);
  std::vector<uint8_t> wantPixels = *want.pixels;
  Image got = replay.sim().captureImage(display, config);
  ASSERT_EQ(got.stride, want.stride);
  EXPECT_TRUE(*got.pixels == wantPixels);
}

TEST(RecordScene, ScreenImageThatIsNoPngIsRefused) {
  for (const char* png : {"AAAA", "", "not base64 at all"}) {
    json scene = {{"screen", {{"images", {{{"frame", {0, 0, 10, 10}}, {"png", png}}}}}}};
    EXPECT_THROW(sim::SimDesktop::fromScene(scene), std::runtime_error) << png;
  }
}

TEST(RecordScene, SceneTextHasOneElementPerLine) {
  SimBridge live(richScene());
  json scene = recordScene(live.bridge, {});
  std::string text = sceneText(scene);
  EXPECT_EQ(json::parse(text), scene);
  size_t lines = 0, elementLines = 0;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    ++lines;
    size_t ids = 0;
    for (size_t p = 0; (p = line.find("\"id\":\"a", p)) != std::string::npos; ++p) ++ids;
    EXPECT_LE(ids, 1u) << line;
    elementLines += ids;
  }
  EXPECT_GT(elementLines, 20u);
}

// The recorded example loads, and its one added effect shows on the replay.
TEST(RecordScene, RecordedExampleReplaysWithItsEffect) {
  SimBridge replay(json::parse(std::ifstream(DESKBRIDGE_SOURCE_DIR "/examples/form.scene.json")));
  json count = {{"cmd", "press"}, {"pid", 2023}, {"path", {0, 1, 2}}, {"role", "Button"}, {"label", "Count"}};
  EXPECT_EQ(replay.run(count)["ok"], true);
  json tree = replay.run({{"cmd", "tree"}, {"pid", 2023}});
  EXPECT_NE(tree.dump().find("\"Pressed 1\""), std::string::npos) << tree.dump();
  EXPECT_EQ(tree.dump().find("\"secure\":true,\"value\""), std::string::npos);
}

}  // namespace
}  // namespace db
