#include "ax/resolve.h"

#include <gtest/gtest.h>

#include "core/failure.h"
#include "platform/sim/sim_fixture.h"

namespace db {
namespace {

using sim::SimBridge;

// A form window: two "Save" buttons 30 points apart (centres (40,20) and
// (70,20)), a list with a button below its rows, a field labelled by a title
// element, a button titled in decomposed form, and an element without a role.
const char* kForm = R"({"apps": [{"pid": 7, "name": "Form", "windows": [
  {"id": "w", "role": "AXWindow", "title": "Doc", "frame": [0, 0, 800, 600], "windowNumber": 70, "children": [
    {"id": "bar", "role": "AXToolbar", "children": [
      {"id": "save", "role": "AXButton", "title": "Save", "frame": [10, 10, 60, 20]},
      {"id": "save2", "role": "AXButton", "description": "Save", "frame": [40, 10, 60, 20]}]},
    {"id": "list", "role": "AXList", "children": [
      {"id": "row0", "role": "AXRow", "title": "Milk"},
      {"id": "row1", "role": "AXRow", "title": "Bread"},
      {"id": "more", "role": "AXButton", "title": "Load more", "frame": [10, 500, 100, 20]}]},
    {"id": "name-label", "role": "AXStaticText", "value": "Name"},
    {"id": "name", "role": "AXTextField", "attrs": {"AXTitleUIElement": {"element": "name-label"}}},
    {"id": "cafe", "role": "AXButton", "title": "Cafe\u0301"},
    {"id": "anon", "title": "Nameless"},
    {"id": "doc", "role": "AXWindow", "title": "Doc"}]},
  {"id": "w2", "role": "AXWindow", "title": "Other", "windowNumber": 71, "children": [
    {"id": "other-ok", "role": "AXButton", "title": "OK"}]}]}]})";

using Path = std::vector<int64_t>;
using Text = std::optional<std::string>;

// The node id resolved, or the refusal message.
std::string resolved(SimBridge& s, const Path& path, Text role, Text label, std::optional<Rect> near = {},
                     std::optional<uint32_t> windowId = {}) {
  try {
    Element e = resolve(s.bridge, 7, windowId, path, role, label, near);
    return e.key.substr(2);
  } catch (const Failure& f) {
    return f.message();
  }
}

const std::string kGone = "STALE_TARGET: that element isn't there any more. Look again.";
const std::string kNoName = "STALE_TARGET: that element moved and has no name to find it by. Look again.";
const std::string kClosed = "That menu has closed. Open it again and look.";
const std::string kTwo = "AMBIGUOUS_TARGET:2: 2 elements now match that one. Look again and pick by the new refs.";

TEST(Resolve, PathFirstThenVerifiedByRoleAndLabel) {
  SimBridge s(kForm);
  struct Case {
    Path path;
    Text role, label;
    std::string want;
  };
  const Case cases[] = {
      {{0, 0}, "Button", "Save", "save"},
      {{0, 1}, "Button", "Save", "save2"},  // the description counts as the label
      {{1, 2}, "Button", "", "more"},       // empty label: the role is enough
      {{1, 2}, "Button", std::nullopt, "more"},
      {{1, 0}, std::nullopt, "Anything", "row0"},  // no role: whatever the path leads to
      {{}, std::nullopt, std::nullopt, "w"},       // [] is the window
      {{4}, "Button", "Cafe\u0301", "cafe"},       // canonical equality: composed matches decomposed
      {{4}, "Button", "Caf\u00e9", "cafe"},
      {{4}, "Button", "cafe\u0301", kGone},                             // no case folding
      {{1, 2}, "Button", "Load more ", kGone},                          // no trimming
      {{1, 2}, "AXButton", "Load more", kNoName.empty() ? "" : kGone},  // role without "AX" only
      {{9}, std::nullopt, "Save", kNoName},                             // broken path, no role
      {{9}, "Button", std::nullopt, kNoName},                           // broken path, no label
      {{0, 9}, "Button", "", kNoName},
      {{-3}, "Button", "Load more", "more"},  // a negative entry breaks the path
      {{1, -1}, "Button", "Load more", "more"},
      {{5}, std::nullopt, std::nullopt, "anon"},  // a role-less element resolves only without role
      {{5}, "Unknown", "Nameless", kGone},
      {{5}, "", "Nameless", "anon"},  // a missing role reads as empty
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolved(s, c.path, c.role, c.label), c.want)
        << testing::PrintToString(c.path) << " " << c.role.value_or("-") << " " << c.label.value_or("-");
  EXPECT_TRUE(s.sim().axLog.empty());
}

TEST(Resolve, FindsAButtonAgainAfterARowWasInsertedAboveIt) {
  SimBridge s(kForm);
  ASSERT_EQ(resolved(s, {1, 2}, "Button", "Load more"), "more");
  s.sim().runEffects(json::parse(R"([{"insert": ["list", 0, {"id": "new", "role": "AXRow", "title": "Eggs"}]}])"));
  // [1, 2] now leads to the row "Milk": role and label tell it is not the button.
  EXPECT_EQ(resolved(s, {1, 2}, "Button", "Load more"), "more");
  EXPECT_EQ(resolved(s, {1, 2}, std::nullopt, "Load more"), "row1");
  s.sim().runEffects(json::parse(R"([{"remove": "more"}])"));
  EXPECT_EQ(resolved(s, {1, 2}, "Button", "Load more"), kGone);
}

TEST(Resolve, SameNamedButtonsAreToldApartOnlyWithin30Points) {
  SimBridge s(kForm);
  // Centres of the two "Save" buttons: (40,20) and (70,20). near is centred at (cx, cy).
  auto near = [](double cx, double cy) { return Rect{cx - 5, cy - 5, 10, 10}; };
  struct Case {
    std::optional<Rect> near;
    std::string want;
  };
  const Case cases[] = {
      {std::nullopt, kTwo},
      {near(39, 20), "save"},            // 1 and 31 points
      {near(71, 20), "save2"},           // 31 and 1
      {near(40, 50), "save"},            // exactly 30, and 42.4
      {near(40, 20), kTwo},              // 0 and exactly 30: both within
      {near(55, 20), kTwo},              // 15 and 15
      {near(55, 200), kTwo},             // neither within
      {Rect{49, 25, -20, -10}, "save"},  // a rectangle of negative size: centre (39,20)
  };
  for (const auto& c : cases) EXPECT_EQ(resolved(s, {9}, "Button", "Save", c.near), c.want);
  // A match without a frame is infinitely far away.
  s.sim().node("save2").attrs.erase("AXSize");
  EXPECT_EQ(resolved(s, {9}, "Button", "Save", near(55, 20)), "save");
  EXPECT_EQ(resolved(s, {9}, "Button", "Save", near(55, 200)), kTwo);
}

TEST(Resolve, ALabelFromATitleElementLeadsBackToTheField) {
  SimBridge s(kForm);
  // The snapshot labels the field "Name" through its title element: the
  // reference it hands out verifies, and finds the field again by search.
  EXPECT_EQ(resolved(s, {3}, "TextField", "Name"), "name");
  EXPECT_EQ(resolved(s, {8}, "TextField", "Name"), "name");
  EXPECT_EQ(resolved(s, {3}, "TextField", "Nom"), kGone);
  EXPECT_EQ(resolved(s, {3}, "TextField", std::nullopt), "name");
}

TEST(Resolve, TheWindowItselfIsNeverFound) {
  SimBridge s(kForm);
  EXPECT_EQ(resolved(s, {}, "Window", "Doc"), "w");  // by its path it is
  // By search only the inner element with the same role and title.
  EXPECT_EQ(resolved(s, {42}, "Window", "Doc"), "doc");
  s.sim().runEffects(json::parse(R"([{"remove": "doc"}])"));
  EXPECT_EQ(resolved(s, {42}, "Window", "Doc"), kGone);
}

TEST(Resolve, WindowNumberChoosesTheRoot) {
  SimBridge s(kForm);
  EXPECT_EQ(resolved(s, {0}, "Button", "OK", std::nullopt, 71), "other-ok");
  EXPECT_EQ(resolved(s, {9}, "Button", "OK", std::nullopt, 70), kGone);  // only that window is searched
  EXPECT_EQ(resolved(s, {0}, "Button", "OK", std::nullopt, 72), "That window isn't open any more (window 72).");
}

// The form with a context menu open; a button of the window shares a title with a menu item.
json withContextMenu() {
  json scene = json::parse(kForm);
  scene["apps"][0]["contextMenus"] = json::parse(R"([{"id": "ctx", "role": "AXMenu", "children": [
    {"id": "cut", "role": "AXMenuItem", "title": "Cut"},
    {"id": "sep", "role": "AXMenuItem", "title": ""},
    {"id": "more-item", "role": "AXMenuItem", "title": "Load more"}]}])");
  return scene;
}

TEST(Resolve, MenuPathsGoThroughTheOpenMenus) {
  SimBridge s(withContextMenu());
  EXPECT_EQ(resolved(s, {-1, 0, 2}, "MenuItem", "Load more"), "more-item");
  EXPECT_EQ(resolved(s, {-1, 0}, "Menu", ""), "ctx");
  EXPECT_EQ(resolved(s, {-1, 1, 0}, "MenuItem", "Cut"), kClosed);
  EXPECT_EQ(resolved(s, {-1}, "MenuItem", "Cut"), kClosed);
  EXPECT_EQ(resolved(s, {-1, -1, 0}, "MenuItem", "Cut"), kClosed);
  // A broken menu path is searched for in the window, not in the menus.
  EXPECT_EQ(resolved(s, {-1, 0, 7}, "Button", "Load more"), "more");
  EXPECT_EQ(resolved(s, {-1, 0, 7}, "MenuItem", "Cut"), kGone);
  s.sim().app(7).contextMenus.clear();
  EXPECT_EQ(resolved(s, {-1, 0, 0}, "MenuItem", "Cut"), kClosed);
}

TEST(Resolve, SearchStopsAt12MatchesAnd4000Elements) {
  SimBridge s(R"({"apps": [{"pid": 7, "windows": [{"id": "w", "role": "AXWindow", "children": [
    {"id": "many", "role": "AXGroup"}, {"id": "big", "role": "AXGroup"}]}]}]})");
  for (int i = 0; i < 20; ++i)
    s.sim().node("many").children.push_back(s.sim().addNode(7, {{"role", "AXButton"}, {"title", "Delete"}}, "many"));
  EXPECT_EQ(resolved(s, {9}, "Button", "Delete"),
            "AMBIGUOUS_TARGET:12: 12 elements now match that one. Look again and pick by the new refs.");
  // Breadth-first: window, many, big, 20 buttons, then the children of big.
  // The 4000th element examined is child 3976 of big.
  for (int i = 0; i < 3980; ++i)
    s.sim().node("big").children.push_back(s.sim().addNode(7, {{"role", "AXGroup"}}, "big"));
  s.sim().node("big").children[3976] =
      s.sim().addNode(7, {{"id", "last"}, {"role", "AXCheckBox"}, {"title", "Keep"}}, "big");
  s.sim().node("big").children[3977] =
      s.sim().addNode(7, {{"id", "beyond"}, {"role", "AXLink"}, {"title", "Far"}}, "big");
  EXPECT_EQ(resolved(s, {9}, "CheckBox", "Keep"), "last");
  EXPECT_EQ(resolved(s, {9}, "Link", "Far"), kGone);
}

}  // namespace
}  // namespace db
