/*
 * Sends menu requests to a simulated desktop whose editor is described as JSON, then compares the
 * reply with the actions the simulator logged. Some of the editor's menus hold their items in
 * lazyChildren and get them only once pressed open, so the log and the virtual clock show which
 * menus a walk had to open. The later tests call the title matcher and the open-by-index function
 * directly, without a request. Simulators are built fresh, per case or per test, because pressed
 * menus, the log and the clock all carry over between calls.
 */
#include "menus/menu_path.h"

#include <gtest/gtest.h>

#include "core/failure.h"
#include "platform/sim/sim_fixture.h"

namespace db {
namespace {

using sim::SimBridge;
using Log = std::vector<std::string>;

// File and Help fill their menus only when open; Edit and View are always filled.
const char* kEditor = R"({"apps": [
 {"pid": 5, "name": "Editor", "windows": [{"id": "w", "role": "AXWindow", "windowNumber": 50}],
  "menuBar": {"id": "bar", "role": "AXMenuBar", "children": [
   {"id": "menu-apple", "role": "AXMenuBarItem", "title": "Apple", "actions": ["AXPress"], "children": [
     {"id": "apple-menu", "role": "AXMenu", "actions": ["AXCancel"], "lazyChildren": [
       {"id": "about", "role": "AXMenuItem", "title": "About", "actions": ["AXPress"]}]}]},
   {"id": "menu-file", "role": "AXMenuBarItem", "title": "File", "actions": ["AXPress"], "children": [
     {"id": "file-menu", "role": "AXMenu", "actions": ["AXCancel"], "lazyChildren": [
       {"id": "new", "role": "AXMenuItem", "title": "New", "actions": ["AXPress"], "attrs": {"AXMenuItemCmdChar": "N"}},
       {"id": "sep", "role": "AXMenuItem", "title": ""},
       {"id": "save", "role": "AXMenuItem", "title": "Save", "actions": ["AXPress"],
        "attrs": {"AXMenuItemCmdChar": "S", "AXMenuItemCmdModifiers": 0}},
       {"id": "save-as", "role": "AXMenuItem", "title": "Save As\u2026", "actions": ["AXPress"],
        "attrs": {"AXMenuItemCmdChar": "S", "AXMenuItemCmdModifiers": 1}},
       {"id": "save-all", "role": "AXMenuItem", "title": "Save All", "actions": ["AXPress"]},
       {"id": "export", "role": "AXMenuItem", "title": "Export\u2026", "actions": ["AXPress"],
        "attrs": {"AXMenuItemCmdChar": "E", "AXMenuItemCmdModifiers": 1}},
       {"id": "export-pdf", "role": "AXMenuItem", "title": "Export as PDF\u2026", "actions": ["AXPress"]},
       {"id": "recent", "role": "AXMenuItem", "title": "Open Recent", "actions": ["AXPress"], "children": [
         {"id": "recent-menu", "role": "AXMenu", "actions": ["AXCancel"], "lazyChildren": [
           {"id": "a-txt", "role": "AXMenuItem", "title": "a.txt", "actions": ["AXPress"]}]}]},
       {"id": "close", "role": "AXMenuItem", "title": "Close", "enabled": false, "actions": ["AXPress"],
        "attrs": {"AXMenuItemCmdChar": "W"}},
       {"id": "print", "role": "AXMenuItem", "title": "Print", "actions": ["AXPress"], "refuse": {"AXPress": -25200}}]}]},
   {"id": "menu-edit", "role": "AXMenuBarItem", "title": "Edit", "actions": ["AXPress"], "children": [
     {"id": "edit-menu", "role": "AXMenu", "actions": ["AXCancel"], "children": [
       {"id": "copy", "role": "AXMenuItem", "title": "Copy", "actions": ["AXPress"], "attrs": {"AXMenuItemCmdChar": "C"}},
       {"id": "paste", "role": "AXMenuItem", "title": "Paste", "actions": ["AXPress"]}]}]},
   {"id": "menu-view", "role": "AXMenuBarItem", "title": "View", "actions": ["AXPress"], "children": [
     {"id": "view-menu", "role": "AXMenu", "actions": ["AXCancel"], "children": [
       {"id": "zoom-in", "role": "AXMenuItem", "title": "Zoom In", "actions": ["AXPress"]},
       {"id": "zoom-out", "role": "AXMenuItem", "title": "Zoom Out", "actions": ["AXPress"]}]}]},
   {"id": "menu-help", "role": "AXMenuBarItem", "title": "Help", "actions": ["AXPress"], "children": [
     {"id": "help-menu", "role": "AXMenu", "actions": ["AXCancel"], "lazyChildren": [
       {"id": "search", "role": "AXMenuItem", "title": "Search", "actions": ["AXPress"]}]}]}]}},
 {"pid": 6, "name": "Agent", "windows": [{"id": "w6", "role": "AXWindow"}]}]})";

// The pid is fixed to the editor, the only simulated application with a menu bar. A request reads
// without pressing unless press is set.
json menuPathReq(const json& path, bool press = false) {
  return {{"cmd", "menuPath"}, {"pid", 5}, {"path", path}, {"press", press}};
}

// The press goes to the menu-bar item but the cancel goes to the AXMenu below it, so the two
// entries name different elements.
const Log kFileOpenedAndClosed = {"perform n:menu-file AXPress", "perform n:file-menu AXCancel"};

TEST(MenuPath, WalksByTitleAndClosesWhatItOpened) {
  // The log holds performed actions in order, so an empty one proves that the walk read the menus
  // without touching them. The ms field is virtual time: 350 for each menu that had to be pressed
  // open, from the 0.35 second fill pause, and 0 when the items were already there.
  struct Case {
    json path;
    bool press;
    json reply;
    Log log;
    double ms;
  };
  // Three outcomes are easy to break. Edit, Copy, Something stops at Copy because it has no
  // submenu, and although press is set nothing is pressed, since a title is left over. File, Close
  // finds a disabled item, so it is reported and not pressed. Apple is missing from both the
  // matches and the listed items, because the walk leaves the system menu out. When a title is not
  // found, items lists the ambiguous candidates if there are some, otherwise the level where the
  // walk stopped.
  const Case cases[] = {
      {{"File", "save"},
       false,
       {{"found", true}, {"walked", {"File", "Save"}}, {"items", json::array()}, {"leaf", true}, {"keys", "cmd+s"}},
       kFileOpenedAndClosed,
       350},
      {{"File", "save a"},
       false,
       {{"found", false},
        {"walked", {"File"}},
        {"missing", "save a"},
        {"ambiguous", true},
        {"items", {{{"label", "Save As\u2026"}, {"keys", "cmd+shift+s"}}, {{"label", "Save All"}}}}},
       kFileOpenedAndClosed,
       350},
      {{"View", "out"},
       false,
       {{"found", true}, {"walked", {"View", "Zoom Out"}}, {"items", json::array()}, {"leaf", true}, {"keys", ""}},
       {},
       0},
      {{"Apple"},
       false,
       {{"found", false},
        {"walked", json::array()},
        {"missing", "Apple"},
        {"ambiguous", false},
        {"items",
         {{{"label", "File"}, {"submenu", true}},
          {{"label", "Edit"}, {"submenu", true}},
          {{"label", "View"}, {"submenu", true}},
          {{"label", "Help"}, {"submenu", true}}}}},
       {},
       0},
      {{"Edit", "Copy", "Something"},
       true,
       {{"found", true}, {"walked", {"Edit", "Copy"}}, {"items", json::array()}, {"leaf", true}, {"keys", "cmd+c"}},
       {},
       0},
      {{"File", "Close"},
       true,
       {{"found", true}, {"walked", {"File", "Close"}}, {"disabled", true}, {"keys", "cmd+w"}},
       kFileOpenedAndClosed,
       350},
      {{"file"},
       true,  // a menu at the end is listed, not pressed
       {{"found", true},
        {"walked", {"File"}},
        {"items", json::parse(R"([{"label": "New", "keys": "cmd+n"}, {"label": "Save", "keys": "cmd+s"},
          {"label": "Save As\u2026", "keys": "cmd+shift+s"}, {"label": "Save All"},
          {"label": "Export\u2026", "keys": "cmd+shift+e"}, {"label": "Export as PDF\u2026"},
          {"label": "Open Recent", "submenu": true}, {"label": "Close", "disabled": true, "keys": "cmd+w"},
          {"label": "Print"}])")}},
       kFileOpenedAndClosed,
       350},
      {{"Edit"},
       false,
       {{"found", true},
        {"walked", {"Edit"}},
        {"items", {{{"label", "Copy"}, {"keys", "cmd+c"}}, {{"label", "Paste"}}}}},
       {},
       0},
      {{"Fi", "recent", "A.TXT"},
       false,  // only the first menu pressed open is remembered and cancelled
       {{"found", true},
        {"walked", {"File", "Open Recent", "a.txt"}},
        {"items", json::array()},
        {"leaf", true},
        {"keys", ""}},
       {"perform n:menu-file AXPress", "perform n:recent AXPress", "perform n:file-menu AXCancel"},
       700},
      {{"Help", " "},
       true,  // a blank title picks nothing, not the only item
       {{"found", false},
        {"walked", {"Help"}},
        {"missing", " "},
        {"ambiguous", false},
        {"items", {{{"label", "Search"}}}}},
       {"perform n:menu-help AXPress", "perform n:help-menu AXCancel"},
       350},
  };
  for (const auto& c : cases) {
    SimBridge s(kEditor);
    json want = c.reply;
    // These two fields are the same in every case: the walk succeeds even when found is false, and
    // the id is null because the request carries none.
    want["ok"] = true;
    want["id"] = nullptr;
    EXPECT_EQ(s.run(menuPathReq(c.path, c.press)), want) << c.path;
    EXPECT_EQ(s.sim().axLog, c.log) << c.path;
    EXPECT_NEAR(s.sim().elapsedMs(), c.ms, 1e-6) << c.path;
    // A menu pressed open has AXSelected set, so false here means File is not left highlighted.
    // The default covers cases that never press it.
    EXPECT_EQ(s.sim().node("menu-file").attrs.value("AXSelected", false), false) << c.path;
    // The lazy items must be gone again after the cancel; items still present would mean the menu
    // was left open.
    EXPECT_TRUE(s.sim().node("file-menu").children.empty()) << c.path;
  }
}

TEST(MenuPath, PressesTheLastItem) {
  SimBridge s(kEditor);
  // "export" matches "Export…" exactly once the ellipsis is removed.
  EXPECT_EQ(s.run(menuPathReq({"File", "export"}, true)), (json{{"id", nullptr},
                                                                {"ok", true},
                                                                {"found", true},
                                                                {"walked", {"File", "Export\u2026"}},
                                                                {"pressed", true},
                                                                {"keys", "cmd+shift+e"}}));
  // Choosing an item closes its menus: nothing is cancelled.
  EXPECT_EQ(s.sim().axLog, (Log{"perform n:menu-file AXPress", "perform n:export AXPress"}));
  // Edit is filled from the start, so its item is pressed without opening the menu first and the
  // log has a single entry.
  SimBridge t(kEditor);
  EXPECT_EQ(t.run(menuPathReq({"Edit", "Paste"}, true))["pressed"], true);
  EXPECT_EQ(t.sim().axLog, (Log{"perform n:paste AXPress"}));
}

// A refused action is still logged, so the log shows the attempt on Print followed by the cancel.
// Without that cancel a failed press would leave File open on the screen.
TEST(MenuPath, ARefusedPressClosesTheMenuAndFails) {
  SimBridge s(kEditor);
  EXPECT_EQ(s.run(menuPathReq({"File", "Print"}, true)),
            (json{{"id", nullptr}, {"ok", false}, {"error", "The app refused AXPress (-25200)."}}));
  EXPECT_EQ(s.sim().axLog,
            (Log{"perform n:menu-file AXPress", "perform n:print AXPress", "perform n:file-menu AXCancel"}));
}

// The refusal keeps the lazy items from appearing, so Search is not found and the list is empty,
// but the request does not fail. The cancel is sent even though the press was refused.
TEST(MenuPath, AMenuThatWillNotOpenIsWalkedAsEmpty) {
  SimBridge s(kEditor);
  s.sim().node("menu-help").refuse["AXPress"] = -25200;
  json reply = s.run(menuPathReq({"Help", "Search"}));
  EXPECT_EQ(reply["found"], false);
  EXPECT_EQ(reply["items"], json::array());
  EXPECT_EQ(s.sim().axLog, (Log{"perform n:menu-help AXPress", "perform n:help-menu AXCancel"}));
}

TEST(MenuPath, NoMenuBar) {
  SimBridge s(kEditor);
  EXPECT_EQ(s.run({{"cmd", "menuPath"}, {"pid", 6}, {"path", {"File"}}})["error"], "That app has no menu bar.");
  // No process has pid 77, yet the error is the same as for a running application without a menu
  // bar.
  EXPECT_EQ(s.run({{"cmd", "menuPath"}, {"pid", 77}, {"path", {"File"}}})["error"], "That app has no menu bar.");
}

TEST(PickTitled, ExactThenUniquePrefixThenUniqueContains) {
  SimBridge s(kEditor);
  // Fills the menu by hand, so the matcher can be tested without opening anything. The list
  // includes the separator with its empty title.
  s.sim().node("file-menu").children = s.sim().node("file-menu").lazyChildren;
  std::vector<Element> items;
  for (const auto& id : s.sim().node("file-menu").children) items.push_back(s.sim().elementOf(id));
  // Gives the picked id, or a dash, followed by the candidates. The first two characters of a key
  // are the simulator's "n:" prefix. A bare id therefore also proves that a successful pick leaves
  // no candidates.
  auto pick = [&](const std::string& wanted) {
    Picked p = pickTitled(s.bridge, items, wanted);
    std::string out = p.item ? p.item->key.substr(2) : "-";
    for (const auto& c : p.candidates) out += " " + c.key.substr(2);
    return out;
  };
  // Save is also a prefix of Save As and Save All; the exact match has to win before prefixes are
  // counted.
  EXPECT_EQ(pick("save"), "save");
  // Outer blanks and letter case are ignored, and three dots count the same as the ellipsis
  // character.
  EXPECT_EQ(pick("  SAVE as... "), "save-as");
  EXPECT_EQ(pick("save a"), "- save-as save-all");
  EXPECT_EQ(pick("export"), "export");
  EXPECT_EQ(pick("as pdf"), "export-pdf");        // the one containing match
  EXPECT_EQ(pick("as"), "- save-as export-pdf");  // several containing matches
  EXPECT_EQ(pick("recent"), "recent");
  EXPECT_EQ(pick("nothing"), "-");
  // Nothing is left of this title once the ellipsis is removed. It must not match the separator's
  // empty title, nor count as contained in every other one.
  EXPECT_EQ(pick("\u2026"), "-");
}

TEST(OpenMenu, PressesAnyMenuBarChildByPosition) {
  SimBridge s(kEditor);
  EXPECT_EQ(openMenu(s.bridge, 5, 0), (json{{"ok", true}}));  // the system menu counts here
  EXPECT_EQ(s.sim().axLog, (Log{"perform n:menu-apple AXPress"}));
  // Unlike a walk, opening by index leaves the menu open and highlighted.
  EXPECT_EQ(s.sim().node("menu-apple").attrs["AXSelected"], true);
  // Returns "ok" when nothing is thrown, so a call that wrongly succeeds shows up as a mismatch.
  auto error = [&](int32_t pid, int64_t index) {
    try {
      openMenu(s.bridge, pid, index);
      return std::string("ok");
    } catch (const Failure& f) {
      return f.message();
    }
  };
  // The bar has five children, so 4 is the last valid index and 5 the first one past the end.
  EXPECT_EQ(error(5, 5), "No such menu.");
  EXPECT_EQ(error(5, -1), "No such menu.");
  EXPECT_EQ(error(6, 0), "No menu bar.");
  // Index 3 is View, counting Apple as 0. The timeout code -25204 is reported as a refusal too.
  s.sim().node("menu-view").refuse["AXPress"] = -25204;
  EXPECT_EQ(error(5, 3), "The app refused AXPress (-25204).");
  // One entry is the Apple press and the other the refused View press; the calls with a bad index
  // or no menu bar performed nothing.
  EXPECT_EQ(s.sim().axLog.size(), 2u);
}

}  // namespace
}  // namespace db
