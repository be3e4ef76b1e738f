#include "ax/tree.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_fixture.h"

namespace db {
namespace {

using sim::SimBridge;

constexpr int32_t kPid = 7;

// A scene with one app (pid 7) whose window "win" (number 10, 800×600 at the
// origin of a 1440×900 display) holds the given children.
json sceneWith(const json& windowChildren, const json& appExtra = json::object()) {
  // An array is taken as the list of children and a single object as the only child. Anything
  // else, such as the null that sceneWith({}) passes, gives a window without children.
  json kids = windowChildren.is_array() ? windowChildren : json::array();
  if (windowChildren.is_object()) kids.push_back(windowChildren);
  json window = {{"id", "win"},        {"role", "AXWindow"}, {"title", "Doc"}, {"frame", {0, 0, 800, 600}},
                 {"windowNumber", 10}, {"children", kids}};
  json app = {{"pid", kPid}, {"name", "App"}, {"windows", {window}}};
  // The merge is shallow: a key in appExtra replaces the app's whole value for it, so passing
  // "windows" would drop the window built above.
  app.update(appExtra);
  return {{"apps", {app}}, {"frontmost", kPid}};
}

// The default frame lies on the display, so such a button is listed unless a budget stops the walk
// first. Buttons may share it, because the walk compares frames with the display and not with one
// another.
json button(const std::string& id, const std::string& title, const json& frame = {10, 10, 80, 20}) {
  return {{"id", id}, {"role", "AXButton"}, {"title", title}, {"frame", frame}};
}

// Unlabelled groups nested n deep around inner.
json groupStack(int n, json inner, const std::string& role = "AXGroup") {
  // Each turn makes the result so far the only child of a new node. As a child of the window, the
  // outermost wrapper is at depth 1 and inner at depth n + 1.
  for (int i = 0; i < n; ++i) inner = {{"role", role}, {"children", json::array({inner})}};
  return inner;
}

// The given keys are merged over the request last, so they can replace the pid as well as add
// budgets and switches.
json treeReply(SimBridge& s, const json& keys = json::object()) {
  json req = {{"cmd", "tree"}, {"pid", kPid}};
  req.update(keys);
  return s.run(req);
}

// The record whose label is label, or null.
json byLabel(const json& reply, const std::string& label) {
  // The first match in walk order wins, so a test that looks up a label should use it once in its
  // scene.
  for (const auto& n : reply["nodes"])
    if (n.value("label", "") == label) return n;
  return nullptr;
}

// Gives one string per record, in reply order: the label, else the value (static text often has
// only that), else "?". The length therefore equals the number of records.
std::vector<std::string> labels(const json& reply) {
  std::vector<std::string> out;
  for (const auto& n : reply["nodes"]) out.push_back(n.value("label", n.value("value", "?")));
  return out;
}

// The whole reply is compared, so a key too many fails as surely as a missing one: the button's
// record must have no "value", "disabled" or "offscreen". The "id" is null because the request
// carries none.
TEST(Tree, ReplyDescribesTheWindowAndItsRecords) {
  SimBridge s(
      sceneWith({button("ok", "OK"), {{"role", "AXStaticText"}, {"value", "Hello"}, {"frame", {10, 40, 50, 20}}}},
                {{"attrs", json::object()}}));
  s.sim().node("win").attrs["AXFullScreen"] = true;
  json r = treeReply(s);
  EXPECT_EQ(r, (json{{"id", nullptr},
                     {"ok", true},
                     {"title", "Doc"},
                     {"windowId", 10},
                     {"frame", {{"x", 0.0}, {"y", 0.0}, {"w", 800.0}, {"h", 600.0}}},
                     {"nodes",
                      {{{"path", {0}},
                        {"role", "Button"},
                        {"depth", 1},
                        {"label", "OK"},
                        {"frame", {{"x", 10.0}, {"y", 10.0}, {"w", 80.0}, {"h", 20.0}}}},
                       {{"path", {1}},
                        {"role", "StaticText"},
                        {"depth", 1},
                        {"value", "Hello"},
                        {"frame", {{"x", 10.0}, {"y", 40.0}, {"w", 50.0}, {"h", 20.0}}}}}},
                     {"partial", false},
                     {"truncated", false},
                     {"menus", json::array()},
                     {"fullScreen", true}}));
}

// What the window can't tell falls back to 0, an empty title and a zero frame. The zero frame
// doesn't hide the content, since the walk enters the window at depth 0 whatever its frame. The
// request names no pid, so the scene's frontmost app is read.
TEST(Tree, WindowWithoutNumberOrFrameAndTheFrontmostDefault) {
  json scene = sceneWith({button("ok", "OK")});
  scene["apps"][0]["windows"][0].erase("windowNumber");
  scene["apps"][0]["windows"][0].erase("frame");
  scene["apps"][0]["windows"][0].erase("title");
  SimBridge s(scene);
  json r = s.run({{"cmd", "tree"}});
  EXPECT_EQ(r["windowId"], 0);
  EXPECT_EQ(r["title"], "");
  EXPECT_EQ(r["frame"], (json{{"x", 0.0}, {"y", 0.0}, {"w", 0.0}, {"h", 0.0}}));
  EXPECT_EQ(r["fullScreen"], false);
  EXPECT_EQ(labels(r), std::vector<std::string>{"OK"});
}

// Both failures come back at once instead of being retried as a busy app. App 7 answers, and for a
// request by number its window on screen is no sign of being busy; process 4242 isn't running at
// all.
TEST(Tree, WindowFailuresEndTheCommand) {
  SimBridge s(sceneWith({}));
  EXPECT_EQ(treeReply(s, {{"windowId", 99}})["error"], "That window isn't open any more (window 99).");
  EXPECT_EQ(s.run({{"cmd", "tree"}, {"pid", 4242}})["error"], "That app has no open window to read.");
}

// The 250 ms are the quarter-second pause after the two attributes are set; reads of an app that
// answers take no simulated time here. The second snapshot neither sets them again nor pauses, so
// the clock stays at 250 instead of reaching 500.
TEST(Tree, FirstSnapshotOfAProcessAsksForWebContentAndPauses) {
  SimBridge s(sceneWith({button("ok", "OK")}));
  treeReply(s);
  EXPECT_EQ(s.sim().elapsedMs(), 250);
  std::vector<std::string> expected = {"set app:7 AXManualAccessibility true",
                                       "set app:7 AXEnhancedUserInterface true"};
  EXPECT_EQ(s.sim().axLog, expected);
  treeReply(s);
  EXPECT_EQ(s.sim().elapsedMs(), 250);
  EXPECT_EQ(s.sim().axLog, expected);
}

TEST(Tree, RecordKeys) {
  json titleText = {{"id", "caption"}, {"role", "AXStaticText"}, {"value", "Name:"}, {"frame", {10, 300, 40, 20}}};
  SimBridge s(sceneWith({
      {{"role", "AXCheckBox"}, {"subrole", "AXCheckBox"}, {"title", "Same subrole"}, {"value", true}},
      {{"role", "AXButton"}, {"subrole", "AXCloseButton"}, {"description", "Close"}, {"help", "Closes it"}},
      {{"role", "AXButton"}, {"help", "Only help"}},
      {{"role", "AXTextField"},
       {"placeholder", "Search"},
       {"value", 42},
       {"enabled", false},
       {"focused", true},
       {"selected", true}},
      {{"role", "AXRow"}, {"enabled", true}, {"focused", false}, {"selected", "yes"}},
      {{"role", "AXImage"}, {"description", "Logo"}},
      {{"role", "AXImage"}},
      {{"role", "AXStaticText"}, {"value", ""}},
      titleText,
      {{"role", "AXTextField"}, {"attrs", {{"AXTitleUIElement", {{"element", "caption"}}}}}},
      {{"role", "AXGroup"}, {"title", "Labelled group"}},
      {{"title", "No role"}},
  }));
  // Twelve children give ten records: the image without a label and the static text with an empty
  // value aren't worth one. Records after them move up, so nodes[6] is the seventh record but the
  // ninth child.
  json r = treeReply(s);
  json nodes = r["nodes"];
  ASSERT_EQ(nodes.size(), 10u) << r.dump();
  // The record is taken by value, so the keys are erased from a copy and the path of nodes[9] can
  // still be checked below.
  auto without = [](json n) {
    n.erase("frame");
    n.erase("path");
    n.erase("depth");
    return n;
  };
  // A subrole equal to the role is left out, and the value true is shown as "1".
  EXPECT_EQ(without(nodes[0]), (json{{"role", "CheckBox"}, {"label", "Same subrole"}, {"value", "1"}}));
  // The help text is dropped because the element has a label; the next record has none and keeps
  // its help.
  EXPECT_EQ(without(nodes[1]), (json{{"role", "Button"}, {"subrole", "CloseButton"}, {"label", "Close"}}));
  EXPECT_EQ(without(nodes[2]), (json{{"role", "Button"}, {"help", "Only help"}}));
  // Only the exceptional state is written: "enabled": false becomes "disabled": true, and the
  // number 42 becomes a string.
  EXPECT_EQ(without(nodes[3]), (json{{"role", "TextField"},
                                     {"placeholder", "Search"},
                                     {"value", "42"},
                                     {"disabled", true},
                                     {"focused", true},
                                     {"selected", true}}));
  // An enabled, unfocused row gets no state keys, and a "selected" that isn't a boolean is
  // ignored. A row is listed even without a label, unlike the plain image.
  EXPECT_EQ(without(nodes[4]), (json{{"role", "Row"}}));
  EXPECT_EQ(without(nodes[5]), (json{{"role", "Image"}, {"label", "Logo"}}));
  EXPECT_EQ(without(nodes[6]), (json{{"role", "StaticText"}, {"value", "Name:"}}));
  // The label is the value of the caption, reached through the title element.
  EXPECT_EQ(without(nodes[7]), (json{{"role", "TextField"}, {"label", "Name:"}}));
  EXPECT_EQ(without(nodes[8]), (json{{"role", "Group"}, {"label", "Labelled group"}}));
  // A missing role is reported as "Unknown"; the title alone earns the record.
  EXPECT_EQ(without(nodes[9]), (json{{"role", "Unknown"}, {"label", "No role"}}));
  // The path counts positions among all children, including the two that got no record. Using the
  // record's index, 9, would lead to another element.
  EXPECT_EQ(nodes[9]["path"], json({11}));
}

// The limit counts what a reader sees as one character, neither bytes nor code points, and a cut
// must not split such a character.
TEST(Tree, ValuesAreCutAtThreeHundredUserPerceivedCharacters) {
  const std::string emoji = "\U0001F44D\U0001F3FD";  // thumbs up with a skin tone: one character
  const std::string accented = "e\u0301";            // e with a combining acute: one character
  auto repeat = [](const std::string& s, int n) {
    std::string o;
    while (n--) o += s;
    return o;
  };
  struct Case {
    std::string value, shown;
  };
  // A cut value keeps 299 characters and adds the ellipsis, so it is again 300 long. The 300 emoji
  // take 2400 bytes and stay whole, while the 301 accented letters take only 903 bytes and are
  // cut.
  const Case cases[] = {
      {repeat("a", 300), repeat("a", 300)},
      {repeat("a", 301), repeat("a", 299) + "\u2026"},
      {repeat(emoji, 300), repeat(emoji, 300)},
      {repeat(accented, 301), repeat(accented, 299) + "\u2026"},
      {repeat("b", 1000), repeat("b", 299) + "\u2026"},
  };
  for (const auto& c : cases) {
    SimBridge s(sceneWith({{{"role", "AXTextArea"}, {"value", c.value}}}));
    EXPECT_EQ(treeReply(s)["nodes"][0]["value"], c.shown) << c.value.size();
  }
}

// Either the role or the subrole marks a field as secure, so one field of each kind stands beside
// a plain one.
TEST(Tree, SecureFieldsNeverShowOrReadTheirValue) {
  SimBridge s(sceneWith({
      {{"id", "pw"}, {"role", "AXSecureTextField"}, {"value", "hunter2"}, {"frame", {10, 10, 100, 20}}},
      {{"id", "pw2"},
       {"role", "AXTextField"},
       {"subrole", "AXSecureTextField"},
       {"value", "hunter2"},
       {"frame", {10, 40, 100, 20}}},
      {{"id", "plain"}, {"role", "AXTextField"}, {"value", "visible"}, {"frame", {10, 70, 100, 20}}},
  }));
  json r = treeReply(s);
  // Searching the whole serialized reply finds the value under whatever key it might appear, not
  // just "value".
  EXPECT_EQ(r.dump().find("hunter2"), std::string::npos);
  ASSERT_EQ(r["nodes"].size(), 3u);
  EXPECT_EQ(r["nodes"][0]["secure"], true);
  EXPECT_EQ(r["nodes"][1]["secure"], true);
  EXPECT_EQ(r["nodes"][1]["subrole"], "SecureTextField");
  EXPECT_FALSE(r["nodes"][2].contains("secure"));
  // Same reads but "AXValue": the secure fields cost one read less.
  EXPECT_EQ(s.sim().reads["n:pw"] + 1, s.sim().reads["n:plain"]);
  EXPECT_EQ(s.sim().reads["n:pw2"] + 1, s.sim().reads["n:plain"]);
}

TEST(Tree, AnonymousWrappersCostNoDepth) {
  // A record's depth and path count real nesting, but the depth budget counts hops, which
  // unlabelled wrappers don't raise. The button is at depth 301 (300 groups and itself) and only
  // one hop from the window.
  SimBridge s(sceneWith({groupStack(300, button("deep", "Deep"))}));
  json r = treeReply(s);
  json deep = byLabel(r, "Deep");
  ASSERT_FALSE(deep.is_null());
  EXPECT_EQ(deep["depth"], 301);
  EXPECT_EQ(deep["path"], json(std::vector<int>(301, 0)));
  EXPECT_FALSE(r["truncated"]);
}

TEST(Tree, WrapperRolesAndLabelledGroups) {
  // Generic and unknown wrappers are free like groups; labelled groups and
  // other containers use a level each.
  SimBridge free(sceneWith({groupStack(30, groupStack(30, button("b", "B"), "AXGeneric"), "AXUnknown")}));
  EXPECT_FALSE(byLabel(treeReply(free), "B").is_null());
  json labelled = button("b", "B");
  // With the default budget of 40 hops, the outermost labelled group is at hop 1 and the innermost
  // at hop 40. That one is listed but not entered, so B at hop 41 is missing and the reply is
  // truncated.
  for (int i = 0; i < 40; ++i) labelled = {{"role", "AXGroup"}, {"title", "G"}, {"children", json::array({labelled})}};
  SimBridge counted(sceneWith({labelled}));
  json r = treeReply(counted);
  EXPECT_TRUE(byLabel(r, "B").is_null());
  EXPECT_EQ(r["nodes"].size(), 40u);
  EXPECT_TRUE(r["truncated"]);
  // Below 39 scroll areas the button is at hop 40. The budget stops the walk from entering an
  // element there, not from listing it.
  SimBridge scrolls(sceneWith({groupStack(39, button("b", "B"), "AXScrollArea")}));
  EXPECT_FALSE(byLabel(treeReply(scrolls), "B").is_null());
  // The fortieth scroll area is at hop 40 and may not be entered. It has a child, so the reply is
  // truncated, and since the scroll areas have no labels nothing is listed.
  SimBridge tooDeep(sceneWith({groupStack(40, button("b", "B"), "AXScrollArea")}));
  json t = treeReply(tooDeep);
  EXPECT_TRUE(t["nodes"].empty());
  EXPECT_TRUE(t["truncated"]);
}

TEST(Tree, HardNestingLimitStopsWithoutTruncating) {
  // The button sits at depth 400 below 399 wrappers: entered at 399, so seen.
  SimBridge at(sceneWith({groupStack(399, button("b", "B"))}));
  EXPECT_EQ(byLabel(treeReply(at), "B")["depth"], 400);
  // One more wrapper puts the innermost one at depth 400, where it is no longer entered. Its hop
  // count is still 1, and only a stop by the depth budget sets "truncated".
  SimBridge beyond(sceneWith({groupStack(400, button("b", "B"))}));
  json r = treeReply(beyond);
  EXPECT_TRUE(r["nodes"].empty());
  EXPECT_FALSE(r["truncated"]);
}

TEST(Tree, DepthBudget) {
  json scene = sceneWith({{{"role", "AXToolbar"}, {"children", {button("b", "B")}}}, {{"role", "AXToolbar"}}});
  struct Case {
    int maxDepth;
    size_t nodes;
    bool truncated;
  };
  // The window is at hop 0, the toolbars at 1 and the button at 2. With 0 the window isn't
  // entered; with 1 the first toolbar is visited but its child is cut off; with 2 the button is
  // listed and has nothing below it to lose. A negative budget acts like 0.
  for (const Case& c : {Case{0, 0, true}, Case{1, 0, true}, Case{2, 1, false}, Case{-3, 0, true}}) {
    SimBridge s(scene);
    json r = treeReply(s, {{"maxDepth", c.maxDepth}});
    EXPECT_EQ(r["nodes"].size(), c.nodes) << c.maxDepth;
    EXPECT_EQ(r["truncated"], c.truncated) << c.maxDepth;
  }
  // A budget stop at an element without children is no truncation.
  SimBridge leafs(sceneWith({{{"role", "AXToolbar"}}}));
  EXPECT_FALSE(treeReply(leafs, {{"maxDepth", 1}})["truncated"]);
  // The same holds for the window: with no children, even a budget of 0 loses nothing.
  SimBridge empty(sceneWith({}));
  EXPECT_FALSE(treeReply(empty, {{"maxDepth", 0}})["truncated"]);
}

TEST(Tree, NodeBudget) {
  json kids = json::array();
  for (int i = 0; i < 6; ++i) kids.push_back(button("b" + std::to_string(i), "B" + std::to_string(i)));
  struct Case {
    json maxNodes;
    std::vector<std::string> labels;
    bool truncated;
  };
  // The walk checks the budget before visiting an element and again after each child. With 5, the
  // check after B4 ends it; with 7, six records never fill it. With 0 or -1 it is full before the
  // first element. A budget given as the string "2" is read as the number.
  const Case cases[] = {
      {5, {"B0", "B1", "B2", "B3", "B4"}, true},
      {6, {"B0", "B1", "B2", "B3", "B4", "B5"}, true},  // full after the last child: counts as stopped
      {7, {"B0", "B1", "B2", "B3", "B4", "B5"}, false},
      {0, {}, true},
      {-1, {}, true},
      {"2", {"B0", "B1"}, true},
  };
  for (const auto& c : cases) {
    SimBridge s(sceneWith(kids));
    json r = treeReply(s, {{"maxNodes", c.maxNodes}});
    EXPECT_EQ(labels(r), c.labels) << c.maxNodes;
    EXPECT_EQ(r["truncated"], c.truncated) << c.maxNodes;
  }
  // Nothing of the window is read with no budget at all.
  SimBridge s(sceneWith(kids));
  treeReply(s, {{"maxNodes", 0}});
  EXPECT_EQ(s.sim().reads["n:b0"], 0);
}

// Ten menu items in an open context menu.
json contextMenuApp() {
  // The items lie 20 points apart, from y 100 to 300, inside the menu's frame and on the display.
  // The result is meant as appExtra for sceneWith.
  json items = json::array();
  for (int i = 0; i < 10; ++i)
    items.push_back(
        {{"role", "AXMenuItem"}, {"title", "Item " + std::to_string(i)}, {"frame", {300, 100 + 20 * i, 150, 20}}});
  return {
      {"contextMenus", {{{"id", "ctx"}, {"role", "AXMenu"}, {"frame", {300, 100, 150, 200}}, {"children", items}}}}};
}

TEST(Tree, OpenMenusComeFirstWithMenuPaths) {
  SimBridge s(sceneWith({button("ok", "OK")}, contextMenuApp()));
  json r = treeReply(s);
  // The menu itself has no label and gets no record, leaving its ten items and the window's
  // button. Its items are at depth 2 because an open menu starts at depth 1, while the window
  // starts at 0.
  ASSERT_EQ(r["nodes"].size(), 11u);
  EXPECT_EQ(r["nodes"][0]["path"], json({-1, 0, 0}));
  EXPECT_EQ(r["nodes"][0]["depth"], 2);
  EXPECT_EQ(r["nodes"][0]["role"], "MenuItem");
  EXPECT_EQ(r["nodes"][9]["path"], json({-1, 0, 9}));
  EXPECT_EQ(r["nodes"][10]["path"], json({0}));

  SimBridge small(sceneWith({button("ok", "OK")}, contextMenuApp()));
  // Menus and window share one node budget. The menu is walked first and uses up all five records,
  // so the window's button isn't reached.
  json t = treeReply(small, {{"maxNodes", 5}});
  EXPECT_EQ(labels(t), (std::vector<std::string>{"Item 0", "Item 1", "Item 2", "Item 3", "Item 4"}));
  EXPECT_TRUE(t["truncated"]);
}

// An open menu is walked from depth 1 and can have a record of its own, unlike the window, whose
// depth 0 rules it out. The number after -1 is the menu's position among the open menus, so the
// item of the second one starts with -1, 1.
TEST(Tree, LabelledOpenMenuIsRecordedWithItsOwnPath) {
  json app = contextMenuApp();
  app["contextMenus"][0]["title"] = "Edit";
  app["contextMenus"].push_back({{"role", "AXMenu"}, {"children", {{{"role", "AXMenuItem"}, {"title", "Other"}}}}});
  SimBridge s(sceneWith({}, app));
  json r = treeReply(s);
  EXPECT_EQ(r["nodes"][0]["path"], json({-1, 0}));
  EXPECT_EQ(r["nodes"][0]["depth"], 1);
  EXPECT_EQ(byLabel(r, "Other")["path"], json({-1, 1, 0}));
}

TEST(Tree, MenuBarEntriesSkipAppleAndUntitledItemsKeepingPositions) {
  json bar = {{"role", "AXMenuBar"},
              {"children",
               {{{"role", "AXMenuBarItem"}, {"title", "Apple"}},
                {{"role", "AXMenuBarItem"}, {"title", "File"}},
                {{"role", "AXMenuBarItem"}, {"title", ""}},
                {{"role", "AXMenuBarItem"}},
                {{"role", "AXMenuBarItem"}, {"title", "Help"}}}}};
  SimBridge s(sceneWith({}, {{"menuBar", bar}}));
  // The index is the position in the whole menu bar: "Help" keeps 4 although three of the items
  // before it are left out.
  EXPECT_EQ(treeReply(s)["menus"], (json{{{"index", 1}, {"label", "File"}}, {{"index", 4}, {"label", "Help"}}}));
  // Without menus the key stays in the reply, as an empty array.
  EXPECT_EQ(treeReply(s, {{"menus", false}})["menus"], json::array());
}

TEST(Tree, OffscreenAndZeroSizedElements) {
  json scene = sceneWith({
      button("on", "On screen"),
      button("away", "Scrolled away", {2000, 10, 80, 20}),
      {{"role", "AXGroup"}, {"frame", {10, 10, 0, 30}}, {"children", {button("in-zero", "Inside zero")}}},
      {{"role", "AXButton"}, {"title", "Zero"}, {"frame", {10, 10, 80, 0.5}}},
      {{"role", "AXScrollArea"},
       {"frame", {-900, 10, 100, 100}},
       {"children", {button("hidden", "In hidden area", {-890, 20, 80, 20})}}},
      {{"role", "AXGroup"}, {"children", {button("in-frameless", "Inside frameless")}}},
  });
  SimBridge visible(scene);
  // An element too small to show is not listed, but its children still are, as "Inside zero"
  // shows. The scroll area has a real size and lies off the display, so it isn't entered and its
  // button is lost with it.
  json r = treeReply(visible);
  EXPECT_EQ(labels(r), (std::vector<std::string>{"On screen", "Inside zero", "Inside frameless"}));
  SimBridge all(scene);
  // With "offscreen" everything is entered, and records that would otherwise be missing carry the
  // flag. It follows the element's own frame: "Inside zero" has a visible one, and "Inside
  // frameless" isn't judged by its parent.
  json o = treeReply(all, {{"offscreen", true}});
  EXPECT_EQ(labels(o), (std::vector<std::string>{"On screen", "Scrolled away", "Inside zero", "Zero", "In hidden area",
                                                 "Inside frameless"}));
  for (const char* label : {"Scrolled away", "Zero", "In hidden area"})
    EXPECT_EQ(byLabel(o, label)["offscreen"], true) << label;
  for (const char* label : {"On screen", "Inside zero", "Inside frameless"})
    EXPECT_FALSE(byLabel(o, label).contains("offscreen")) << label;
}

TEST(Tree, VisibilityUsesTheUnionOfDisplays) {
  json scene = sceneWith({button("left", "Left", {-500, 10, 80, 20}), button("gap", "Gap", {-500, 950, 80, 20}),
                          button("far", "Far", {3000, 10, 80, 20})});
  // Together the displays span x from -1280 to 1440 and y from 0 to 1024. Both buttons at x -500
  // are inside, the one at 3000 is not.
  scene["displays"] = {{{"frame", {0, 0, 1440, 900}}}, {{"frame", {-1280, 0, 1280, 1024}}}};
  SimBridge two(scene);
  EXPECT_EQ(labels(treeReply(two)), (std::vector<std::string>{"Left", "Gap"}));
  // Without displays the visible area is empty and no frame meets it. The window is still entered,
  // but its buttons are all skipped.
  scene["displays"] = json::array();
  SimBridge none(scene);
  EXPECT_TRUE(treeReply(none)["nodes"].empty());
}

// The two error codes differ in effect: -25204 counts as an app that didn't answer in time and
// marks the reply partial, while -25205 counts as having no children, as the second scene shows on
// its own. Neither stops the walk from reaching the next sibling.
TEST(Tree, UnansweredChildrenGivePartialAndTheWalkGoesOn) {
  SimBridge s(sceneWith({{{"role", "AXGroup"}, {"attrs", {{"AXChildren", {{"error", -25204}}}}}},
                         {{"role", "AXGroup"}, {"attrs", {{"AXChildren", {{"error", -25205}}}}}},
                         button("after", "After")}));
  json r = treeReply(s);
  EXPECT_TRUE(r["partial"]);
  EXPECT_FALSE(r["truncated"]);
  EXPECT_EQ(labels(r), std::vector<std::string>{"After"});
  SimBridge fine(sceneWith({{{"role", "AXGroup"}, {"attrs", {{"AXChildren", {{"error", -25205}}}}}}}));
  EXPECT_FALSE(treeReply(fine)["partial"]);
}

TEST(Tree, AppThatStopsAnsweringMidWalk) {
  // The app hangs while the walk reads the group: every later read waits out
  // the 1.5-second time-out and fails. The walk visits nothing more once its
  // 2-second budget is spent, and the snapshot still completes.
  SimBridge s(sceneWith(
      {button("a", "A"), {{"id", "slow"}, {"role", "AXGroup"}, {"children", {button("b", "B")}}}, button("c", "C")}));
  s.sim().onRead = [&](const std::string& key, const std::string& name) {
    if (key == "n:slow" && name == "AXSubrole") s.sim().app(kPid).responds = false;
  };
  json r = treeReply(s);
  // B is missing because the group's children couldn't be read, which makes the reply partial. C
  // is missing because the time was up, which makes it truncated.
  EXPECT_EQ(labels(r), std::vector<std::string>{"A"});
  EXPECT_TRUE(r["partial"]);
  EXPECT_TRUE(r["truncated"]);
  // Title, window number and menus are read after the walk, when the app is already silent, so
  // they fall back to empty values. The frame was read before the walk and is kept.
  EXPECT_EQ(r["title"], "");
  EXPECT_EQ(r["windowId"], 0);
  EXPECT_EQ(r["menus"], json::array());
  EXPECT_EQ(r["frame"]["w"], 800.0);
  // Group: its frame is read before the hang, then 7 attribute reads and its
  // children; button C is not visited (the walk's time is up); then menu bar,
  // title, window number and full screen.
  EXPECT_EQ(s.sim().elapsedMs(), 250 + 12 * 1500);
}

TEST(Tree, AnAppThatStopsBeforeAnElementsPlaceIsReadGivesAPartialTree) {
  // The app stops answering as the walk asks where the group is: nothing of
  // the group or after it is read, and the reply says so.
  SimBridge s(sceneWith(
      {button("a", "A"), {{"id", "slow"}, {"role", "AXGroup"}, {"children", {button("b", "B")}}}, button("c", "C")}));
  s.sim().onRead = [&](const std::string& key, const std::string& name) {
    // The hang begins while the state of A is being read. Its role and label are known by then, so
    // A still gets its record.
    if (key == "n:a" && name == "AXFocused") s.sim().app(kPid).responds = false;
  };
  json r = treeReply(s);
  EXPECT_EQ(labels(r), std::vector<std::string>{"A"});
  EXPECT_TRUE(r["partial"]);
}

TEST(Tree, SlowAppEndsTheWalkWhenItsTimeIsUp) {
  // Every read costs the app 1 ms: the walk stops 2 seconds after it began
  // (after the first 250 ms spent waiting for web content) and says so; the
  // buttons it got to are listed in order.
  json kids = json::array();
  for (int i = 0; i < 400; ++i) kids.push_back(button("b" + std::to_string(i), "B" + std::to_string(i)));
  SimBridge s(sceneWith(kids));
  s.sim().onRead = [&](const std::string&, const std::string&) { s.sim().sleep(0.001); };
  // The node budget of 1000 is above the 400 buttons, so only time can end this walk. A button
  // costs 13 reads, or 13 ms; two seconds are enough for roughly 150 of them, and all 400 would
  // need more than five.
  json r = treeReply(s, {{"maxNodes", 1000}});
  EXPECT_TRUE(r["truncated"]);
  // The app is slow but still answers when it is asked once more after the walk, so what is
  // missing counts as cut and not as unanswered.
  EXPECT_FALSE(r["partial"]);
  ASSERT_GT(r["nodes"].size(), 50u);
  ASSERT_LT(r["nodes"].size(), 400u);
  for (size_t i = 0; i < r["nodes"].size(); ++i) EXPECT_EQ(r["nodes"][i]["label"], "B" + std::to_string(i));
  double end = s.sim().elapsedMs();
  // The lower bound is the 250 ms pause plus the two-second budget. The 100 ms above it leave room
  // for finishing the element in progress and for the closing reads of title, number and the like.
  EXPECT_GE(end, 2250);
  EXPECT_LT(end, 2350);
  // The same window read fast is complete.
  SimBridge fast(sceneWith(kids));
  json all = treeReply(fast, {{"maxNodes", 1000}});
  EXPECT_FALSE(all["truncated"]);
  EXPECT_EQ(all["nodes"].size(), 400u);
}

TEST(Tree, AnAppTooSlowForAnythingToBeListedGivesAPartialTree) {
  // Every read costs the app 0.3 s: the time is up before the first button
  // is listed. Nothing listed is a miss, not a cut.
  SimBridge s(sceneWith({{{"role", "AXGroup"}, {"children", {button("a", "A"), button("b", "B")}}}}));
  s.sim().onRead = [&](const std::string&, const std::string&) { s.sim().sleep(0.3); };
  json r = treeReply(s);
  EXPECT_TRUE(r["nodes"].empty()) << r;
  EXPECT_TRUE(r["truncated"]);
  EXPECT_TRUE(r["partial"]);
}

TEST(Tree, BusyAppIsWaitedForWithinTheBudgetThenMarkedPartial) {
  // Busy for the first 1.2 s: its window is looked at again until it answers.
  SimBridge busy(sceneWith({button("ok", "OK")}, {{"hangUntilMs", 1200}}));
  json r = treeReply(busy);
  EXPECT_EQ(labels(r), std::vector<std::string>{"OK"});
  EXPECT_EQ(r["windowId"], 10);
  EXPECT_FALSE(r["partial"]);
  // Busy for good: no window to walk, and the reply says the app did not
  // answer instead of that it has no window.
  SimBridge hung(sceneWith({button("ok", "OK")}, {{"hangUntilMs", 1e9}}));
  json h = treeReply(hung);
  EXPECT_EQ(h["ok"], true) << h;
  EXPECT_TRUE(h["partial"]);
  EXPECT_TRUE(h["nodes"].empty());
  EXPECT_EQ(h["windowId"], 0);
  // This is a bound and not an exact time because the deadline is checked between two looks for
  // the window: a look that has begun still waits out its own reads.
  EXPECT_LT(hung.sim().elapsedMs(), 12000);
  // Answering without its window while the window is on screen: the same.
  SimBridge unbuilt(sceneWith({button("ok", "OK")}));
  // The list, the focused window and the main window must all be empty, or one of them would still
  // supply a root. The window stays on screen in the scene, which is what makes the app count as
  // busy.
  unbuilt.sim().app(kPid).attrs["AXWindows"] = json::array();
  unbuilt.sim().app(kPid).focusedWindow = "";
  unbuilt.sim().app(kPid).mainWindow = "";
  json u = treeReply(unbuilt);
  EXPECT_EQ(u["ok"], true) << u;
  EXPECT_TRUE(u["partial"]);
  // The search for the window was repeated until the two-second budget was spent.
  EXPECT_GE(unbuilt.sim().elapsedMs(), 2000);
  // An app that answers and has no window still says so.
  json none = sceneWith(json::array());
  // Here the window is gone from the scene itself, so nothing on screen suggests a busy app and
  // the failure is passed on.
  none["apps"][0]["windows"] = json::array();
  SimBridge empty(none);
  EXPECT_EQ(treeReply(empty)["error"], "That app has no open window to read.");
}

TEST(Tree, ElementThatManagesItsDescendantsListsWhatItGivesAndSaysTruncated) {
  // A spreadsheet's table gives only its cells on show; the tree lists them
  // and says that the rest is left out. An empty one leaves the tree whole.
  json cells = json::array();
  for (const char* v : {"Name", "Qty"})
    cells.push_back({{"role", "AXCell"}, {"title", v}, {"frame", {10, 10, 50, 20}}});
  json table = {{"role", "AXTable"},
                {"title", "Sheet"},
                {"frame", {0, 0, 400, 300}},
                {"attrs", {{"AXManagesDescendants", true}}},
                {"children", cells}};
  // The table and both cells are listed, and no budget is reached. "truncated" comes only from the
  // attribute together with a list of children that isn't empty.
  SimBridge s(sceneWith({table}));
  json r = treeReply(s);
  EXPECT_EQ(labels(r), (std::vector<std::string>{"Sheet", "Name", "Qty"}));
  EXPECT_TRUE(r["truncated"]);
  table["children"] = json::array();
  SimBridge empty(sceneWith({table}));
  EXPECT_FALSE(treeReply(empty)["truncated"]);
}

TEST(Tree, AccessibilityReadsPerVisitedElement) {
  // The frame first (position, then size only when there is a position);
  // nothing more of an element off every display; else six named reads, the
  // label's title element (only without title and description) and its
  // value, "AXValue" (never for secure fields); three state reads when
  // recorded; one children read when entered, and whether it manages its
  // descendants when it has children.
  json caption = {{"id", "caption"}, {"role", "AXStaticText"}, {"value", "Name"}, {"frame", {10, 300, 40, 20}}};
  SimBridge s(sceneWith({
      {{"id", "bare"}},                                                                       // 6+1+1+1, entered
      {{"id", "titled"}, {"role", "AXButton"}, {"title", "T"}, {"frame", {10, 10, 50, 20}}},  // 6+1+2+3+1
      {{"id", "secure"}, {"role", "AXSecureTextField"}, {"frame", {10, 40, 50, 20}}},         // 6+1+2+3+1
      caption,                                                                                // 6+1+1+2+3+1
      {{"id", "named-by"},
       {"role", "AXTextField"},
       {"frame", {10, 70, 50, 20}},
       {"attrs", {{"AXTitleUIElement", {{"element", "caption"}}}}}},  // 6+1+1+2+3+1 (+1 on caption)
      {{"id", "far"}, {"role", "AXButton"}, {"title", "Far"}, {"frame", {5000, 0, 50, 20}}},  // 2, not entered
      {{"id", "sizeless"},
       {"role", "AXGroup"},
       {"attrs", {{"AXPosition", {{"point", {1, 1}}}}}},
       {"children", {{{"id", "leaf"}, {"role", "AXButton"}, {"title", "L"}}}}},  // 6+1+1+2+1+1
  }));
  treeReply(s);
  // Two sums as examples: "bare" costs 10, its position, six named reads, title element, value and
  // children. "leaf" costs 12, its position, six named reads, value, three state reads and
  // children; having a title, it needs no title element.
  std::map<std::string, int> expected = {{"n:bare", 10},     {"n:titled", 13}, {"n:secure", 13},   {"n:caption", 15},
                                         {"n:named-by", 14}, {"n:far", 2},     {"n:sizeless", 12}, {"n:leaf", 12}};
  for (const auto& [key, count] : expected) {
    EXPECT_EQ(s.sim().reads[key], count) << key;
    if (key != "n:far") {
      // The comparison adds 1 for the caption, which is read once more when the field it names
      // looks up its label.
      EXPECT_GE(s.sim().reads[key], 7 + (key == "n:caption")) << key;
    }
    EXPECT_LE(s.sim().reads[key], 11 + 3 + 1 + (key == "n:caption")) << key;
  }
}

}  // namespace
}  // namespace db

namespace db {
namespace {

TEST(Tree, ChildListsThatLeadBackEndTheWalkInsteadOfLoopingForEver) {
  // Two unlabelled groups that list each other twice: without a guard the
  // walk would branch 2^400 times.
  json loop = json::parse(R"([
    {"id": "a", "role": "AXGroup", "frame": [0, 0, 50, 50],
     "attrs": {"AXChildren": {"elements": ["b", "b"]}}},
    {"id": "b", "role": "AXGroup", "frame": [0, 0, 50, 50],
     "attrs": {"AXChildren": {"elements": ["a", "a", "ok"]}}},
    {"id": "ok", "role": "AXButton", "title": "OK", "frame": [5, 5, 20, 20]}
  ])");
  sim::SimBridge s(sceneWith(loop));
  // The depth budget is raised to 400 so that it can't be what ends the walk; unlabelled groups
  // cost no hops anyway.
  json reply = s.run({{"cmd", "tree"}, {"pid", kPid}, {"maxDepth", 400}});
  EXPECT_EQ(reply["ok"], true);
  // The walk goes from a into b, meets a again twice and skips it, then lists the button. Back in
  // a and in the window, b and the button have already been seen, so the button appears once
  // although two lists contain it.
  EXPECT_EQ(labels(reply), (std::vector<std::string>{"OK"}));
  // The output alone wouldn't show repeated visits to unlabelled groups, so the number of reads is
  // limited too.
  EXPECT_LT(s.sim().totalReads, 200);
}

}  // namespace
}  // namespace db
