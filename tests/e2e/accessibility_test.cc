// The deskbridge binary's accessibility commands on the private desktop
// against real applications (a GTK3 form made for these tests, zenity,
// gtk3-widget-factory, xterm), checked with pyatspi, xdotool, xprop and
// xwininfo.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>

#include "e2e_support.h"

namespace {

using e2e::App;
using e2e::json;
using e2e::sh;

// The source directory is a string literal from the build, joined with its neighbours by the
// compiler. Options such as " --pages" are appended by the tests.
const std::string kForm = "/usr/bin/python3 " DESKBRIDGE_SOURCE_DIR "/tests/e2e/apps/form_app.py";
const std::string kSecret = "hunter2!";

using e2e::pyatspi;

// The first node of a tree reply with this role whose label or value is text.
json node(const json& tree, const std::string& role, const std::string& text) {
  // Keys that a node may lack are read with a default, so that a node without a label or value is
  // passed over without an exception. The tree must have a "nodes" array, since a missing key
  // cannot be read from a constant object.
  for (auto& n : tree["nodes"])
    if (n["role"] == role && (n.value("label", "") == text || n.value("value", "") == text)) return n;
  // A null value means not found. Callers test for it with is_null().
  return json();
}

// An element reference for the commands that act on one.
json ref(pid_t pid, const json& n, const std::string& cmd) {
  // Path and role are required in the record; label and frame are copied when present. Tests erase
  // or overwrite single keys to see how an element is found without them.
  json r = {{"cmd", cmd}, {"pid", pid}, {"path", n["path"]}, {"role", n["role"]}};
  if (n.contains("label")) r["label"] = n["label"];
  if (n.contains("frame")) r["frame"] = n["frame"];
  return r;
}

// A tree of the application once its accessibility tree has come up.
json treeOf(e2e::Bridge& bridge, pid_t pid, json extra = json::object()) {
  // An application that has just started may not answer, or may have an empty tree, so the request
  // is repeated until nodes arrive. If the wait runs out, the last reply is returned as it is,
  // which is why most callers assert "ok" before they use it.
  json req = {{"cmd", "tree"}, {"pid", pid}};
  req.update(extra);
  json t;
  e2e::waitUntil(10, [&] {
    t = bridge.run(req);
    return t.value("ok", false) && !t["nodes"].empty();
  });
  return t;
}

// Uses the steady clock, so a change of the system time cannot distort the measurement.
double seconds(const std::function<void()>& fn) {
  auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Reads the whole form in one tree and compares it with what other tools report about the same
// window: the window number and outer frame, and for one button the extents given by pyatspi.
TEST(Accessibility, TreeListsTheFormWithRolesLabelsValuesAndFrames) {
  E2E_REQUIRE_DESKTOP();
  App form(kForm);
  e2e::Bridge bridge;
  json t = treeOf(bridge, form.pid);
  ASSERT_EQ(t["ok"], true) << t.dump();
  EXPECT_EQ(t["title"], "Form App");
  EXPECT_EQ(t["windowId"], form.window());
  EXPECT_EQ(t["frame"], e2e::outerFrame(form.window()));
  EXPECT_EQ(t["partial"], false);
  EXPECT_EQ(t["menus"], json::parse(R"([{"index":0,"label":"File"},{"index":1,"label":"View"}])"));

  // Each row is looked up by role and by text, which may be a label or a value. Then the field
  // named by key must equal want; an empty want checks just that the node exists and has a width.
  struct Row {
    std::string role, text, key, want;
  };
  std::vector<Row> rows = {
      {"TextField", "Name:", "value", "Ada"},  // label from the labelled-by relation
      {"TextField", "Search here", "", ""},    // found below by placeholder
      {"Incrementor", "5", "value", "5"},
      {"CheckBox", "Remember me", "value", "0"},
      {"Slider", "3", "value", "3"},
      {"Button", "Count", "help", ""},  // the tooltip is the description: it labels nothing here
      {"StaticText", "Pressed 0", "value", "Pressed 0"},
      {"MenuBarItem", "File", "label", "File"},
  };
  for (auto& row : rows) {
    json n = node(t, row.role, row.text);
    // node() compares labels and values but not placeholders, so this field needs a search of its
    // own.
    if (row.text == "Search here") {
      for (auto& c : t["nodes"]) {
        if (c.value("placeholder", "") == "Search here") n = c;
      }
    }
    ASSERT_FALSE(n.is_null()) << row.role << " " << row.text << "\n" << t.dump();
    if (!row.want.empty()) {
      EXPECT_EQ(n[row.key], row.want) << n.dump();
    }
    EXPECT_EQ(n["frame"]["w"].get<double>() > 0, true) << n.dump();
  }
  // The field can be found by its label and is marked as secure, but the "value" key must be
  // missing altogether, not merely empty.
  json secure = node(t, "TextField", "Password:");
  ASSERT_FALSE(secure.is_null()) << t.dump();
  EXPECT_EQ(secure["subrole"], "SecureTextField");
  EXPECT_EQ(secure["secure"], true);
  EXPECT_FALSE(secure.contains("value"));

  // The Count button's frame is where pyatspi puts it.
  json count = node(t, "Button", "Count");
  std::string ext = pyatspi(form.pid,
                            "b = find(app, 'push button', 'Count')\n"
                            "e = b.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)\n"
                            "print(e.x, e.y, e.width, e.height)\n");
  json f = count["frame"];
  // Both sides are written as "x y width height" in whole numbers, so one text comparison covers
  // all four.
  EXPECT_EQ(ext, std::to_string(f["x"].get<int>()) + " " + std::to_string(f["y"].get<int>()) + " " +
                     std::to_string(f["w"].get<int>()) + " " + std::to_string(f["h"].get<int>()));
  // The bridge must not have logged anything while it did this.
  EXPECT_EQ(bridge.stderrText(), "");
}

// Each command is checked twice: by the reply of the bridge and by asking the widget itself
// through pyatspi. A reply of "ok" alone would not show that the application changed.
TEST(Accessibility, ElementCommandsChangeTheRealWidgets) {
  E2E_REQUIRE_DESKTOP();
  App form(kForm);
  e2e::Bridge bridge;
  json t = treeOf(bridge, form.pid);
  ASSERT_EQ(t["ok"], true) << t.dump();

  json press = bridge.run(ref(form.pid, node(t, "Button", "Count"), "press"));
  EXPECT_EQ(press["ok"], true) << press.dump();
  // The label may change a little after the reply, so it is polled for instead of read once.
  EXPECT_TRUE(e2e::waitUntil(
      2, [&] { return pyatspi(form.pid, "print(find(app, 'label', 'Pressed 1') is not None)") == "True"; }));

  // Its label comes from the label beside it, which a reference cannot be
  // checked by: the reference goes by path and role.
  json name = node(t, "TextField", "Name:");
  name.erase("label");
  json setReq = ref(form.pid, name, "setValue");
  setReq["value"] = "Grace";
  json set = bridge.run(setReq);
  EXPECT_EQ(set["ok"], true) << set.dump();
  EXPECT_EQ(set["value"], "Grace");
  // The form has two plain text fields, the name and the search. The list is sorted so that their
  // order in the tree does not matter, and the empty entry shows that the search field was left
  // alone.
  EXPECT_EQ(pyatspi(form.pid,
                    "print(sorted(t.queryText().getText(0, -1) for t in "
                    "pyatspi.findAllDescendants(app, lambda x: x.getRoleName() == 'text')))"),
            "['', 'Grace']");
  // Reading changes nothing, so "before" and "value" are the same here.
  json read = bridge.run(ref(form.pid, name, "readValue"));
  EXPECT_EQ(read["before"], "Grace");
  EXPECT_EQ(read["value"], "Grace");

  // The value is sent as text and must arrive in the spin button as the number 42.0.
  json spinReq = ref(form.pid, node(t, "Incrementor", "5"), "setValue");
  spinReq["value"] = "42";
  json spin = bridge.run(spinReq);
  EXPECT_EQ(spin["ok"], true) << spin.dump();
  EXPECT_EQ(pyatspi(form.pid, "print(find(app, 'spin button').queryValue().currentValue)"), "42.0");

  // A button has no value to set, so the command must fail with a message that tells the user what
  // to do instead of reporting success.
  json buttonReq = ref(form.pid, node(t, "Button", "Count"), "setValue");
  buttonReq["value"] = "x";
  json refused = bridge.run(buttonReq);
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"], "The field didn't take the value (-25205); click it and type instead.");

  json search;
  for (auto& c : t["nodes"])
    if (c.value("placeholder", "") == "Search here") search = c;
  json focus = bridge.run(ref(form.pid, search, "focusElement"));
  EXPECT_EQ(focus["ok"], true) << focus.dump();
  // On sway the toolkit may take the focus only once the compositor's
  // keyboard focus reaches its window, after the reply.
  if (!e2e::onSway()) {
    EXPECT_EQ(focus["focused"], true) << focus.dump();
  }
  json focused;
  // Focus is polled because it may arrive after the reply. The wait holds on every desktop, while
  // the immediate flag above is checked everywhere but on sway.
  EXPECT_TRUE(e2e::waitUntil(2, [&] {
    focused = bridge.run({{"cmd", "focused"}, {"pid", form.pid}});
    return focused.value("found", false);
  })) << focused.dump();
  EXPECT_EQ(focused["role"], "TextField");
  // The role alone would fit the other text fields too; the frame shows that it is the search
  // field that has the focus.
  EXPECT_EQ(focused["frame"], search["frame"]);

  json count = node(t, "Button", "Count");
  // Asks at the centre of the button, taken from its frame: half the width and half the height are
  // added to the corner.
  json at = bridge.run({{"cmd", "elementAt"},
                        {"pid", form.pid},
                        {"x", count["frame"]["x"].get<double>() + count["frame"]["w"].get<double>() / 2},
                        {"y", count["frame"]["y"].get<double>() + count["frame"]["h"].get<double>() / 2}});
  EXPECT_EQ(at["found"], true) << at.dump();
  EXPECT_EQ(at["role"], "Button");
  EXPECT_EQ(at["label"], "Count");
  // At this point the form has no element, and the reply must say so without failing.
  json nothing = bridge.run({{"cmd", "elementAt"}, {"pid", form.pid}, {"x", 5}, {"y", 1070}});
  EXPECT_EQ(nothing["found"], false) << nothing.dump();
}

// A reference holds a path, a role, a label and a frame. The cases break the path and then remove
// or change other parts, to show when the element is still found and when the command refuses
// instead of guessing.
TEST(Accessibility, RefsAreFoundAgainOrRefusedWhenStaleOrAmbiguous) {
  E2E_REQUIRE_DESKTOP();
  App form(kForm);
  e2e::Bridge bridge;
  json t = treeOf(bridge, form.pid);
  json count = node(t, "Button", "Count");
  json moved = ref(form.pid, count, "press");
  moved["path"] = json::array({0, 1, 42});  // the path no longer leads there
  json found = bridge.run(moved);
  EXPECT_EQ(found["ok"], true) << found.dump();
  // Path and label now both lead nowhere, so nothing is left to find the button by.
  json gone = moved;
  gone["label"] = "No such button";
  EXPECT_EQ(bridge.run(gone)["error"], "STALE_TARGET: that element isn't there any more. Look again.");

  App factory("gtk3-widget-factory");
  json wf = treeOf(bridge, factory.pid);
  json check = node(wf, "CheckBox", "checkbutton");
  ASSERT_FALSE(check.is_null()) << wf.dump();
  // With a wrong path and no frame, role and label are left, and more than one check box has both.
  json twin = ref(factory.pid, check, "readValue");
  twin["path"] = json::array({99});
  twin.erase("frame");
  std::string error = bridge.run(twin).value("error", "");
  EXPECT_EQ(error.rfind("AMBIGUOUS_TARGET:", 0), 0u) << error;
  // The frame does not single one out: the next one is 28 points away.
  twin["frame"] = check["frame"];
  error = bridge.run(twin).value("error", "");
  EXPECT_EQ(error.rfind("AMBIGUOUS_TARGET:", 0), 0u) << error;
  // The Page 2 switch is unique: found again by role and label.
  json page = ref(factory.pid, node(wf, "RadioButton", "Page 2"), "readValue");
  page["path"] = json::array({7, 7});
  json found2 = bridge.run(page);
  EXPECT_EQ(found2["ok"], true) << found2.dump();
  // The value shows that the right switch was read: Page 2 is not the selected page, so it is off.
  EXPECT_EQ(found2["value"], "0");
}

// The form has two pages with one button each, Apply and Reset. A reference taken on the first
// page is used while the second is shown, and again after the first has come back.
TEST(Accessibility, RefsIntoANotebookPageNoLongerShownAreStale) {
  E2E_REQUIRE_DESKTOP();
  App form(kForm + " --pages");
  e2e::Bridge bridge;
  json t = treeOf(bridge, form.pid);
  json apply = node(t, "Button", "Apply");
  ASSERT_FALSE(apply.is_null()) << t.dump();
  EXPECT_TRUE(node(t, "Button", "Reset").is_null()) << "the other page is not shown";
  // Switches the page through the accessibility interface and waits until the given button reports
  // that it is showing. The button has to be one on that page, or the wait runs out and the result
  // is false.
  auto showPage = [&](int page, const std::string& button) {
    pyatspi(form.pid, "find(app, 'page tab list').querySelection().selectChild(" + std::to_string(page) + ")");
    return e2e::waitUntil(3, [&] {
      return pyatspi(form.pid, "print(find(app, 'push button', '" + button +
                                   "').getState().contains(pyatspi.STATE_SHOWING))") == "True";
    });
  };
  ASSERT_TRUE(showPage(1, "Reset"));

  // The old path still leads into the first page, which GTK keeps in its
  // tree: the reference must not act on a button the user cannot see.
  EXPECT_EQ(bridge.run(ref(form.pid, apply, "press"))["error"],
            "STALE_TARGET: that element isn't there any more. Look again.");
  // Without a label the element cannot be searched for elsewhere, which gives a different message
  // from the one for a named element.
  json unnamed = ref(form.pid, apply, "press");
  unnamed.erase("label");
  EXPECT_EQ(bridge.run(unnamed)["error"],
            "STALE_TARGET: that element moved and has no name to find it by. Look again.");
  // The counter still at 0 proves that neither refused press reached the button.
  EXPECT_EQ(pyatspi(form.pid, "print(find(app, 'label', 'Apply 0') is not None)"), "True");

  // Asked for off-screen elements too, the tree still leaves the hidden page
  // out, while the items of the closed menus stay listed.
  json all = bridge.run({{"cmd", "tree"}, {"pid", form.pid}, {"offscreen", true}});
  // "Apply" is on the hidden page and "Reset" on the shown one. Together they show that the
  // request for off-screen elements is not what decides about notebook pages.
  EXPECT_TRUE(node(all, "Button", "Apply").is_null()) << all.dump();
  EXPECT_FALSE(node(all, "Button", "Reset").is_null()) << all.dump();
  json closedItem = node(all, "MenuItem", "New");
  ASSERT_FALSE(closedItem.is_null()) << all.dump();
  // A listed item of a closed menu is marked, so that a reader of the tree can tell it from a
  // visible one.
  EXPECT_EQ(closedItem["offscreen"], true);

  // Shown again, the page's reference works again.
  ASSERT_TRUE(showPage(0, "Apply"));
  EXPECT_EQ(bridge.run(ref(form.pid, apply, "press"))["ok"], true);
  // A count of exactly 1 also shows that the earlier refusals did not press with a delay.
  EXPECT_TRUE(e2e::waitUntil(
      2, [&] { return pyatspi(form.pid, "print(find(app, 'label', 'Apply 1') is not None)") == "True"; }));
}

// Covers widget kinds that the form lacks, in an application not written for these tests. The text
// of a row may be a label, as for "Close", or a value, as for the number in the spin button.
TEST(Accessibility, WidgetFactoryShowsItsWidgets) {
  E2E_REQUIRE_DESKTOP();
  App factory("gtk3-widget-factory");
  e2e::Bridge bridge;
  json t = treeOf(bridge, factory.pid);
  ASSERT_EQ(t["ok"], true) << t.dump();
  EXPECT_EQ(t["windowId"], factory.window());
  for (auto [role, text] : std::vector<std::pair<std::string, std::string>>{{"RadioButton", "Page 1"},
                                                                            {"CheckBox", "checkbutton"},
                                                                            {"RadioButton", "radiobutton"},
                                                                            {"Incrementor", "50"},
                                                                            {"PopUpButton", "Left"},
                                                                            {"TextField", "entry"},
                                                                            {"Button", "Close"}})
    EXPECT_FALSE(node(t, role, text).is_null()) << role << " " << text;
  // A toggle button shares its role with check boxes, and the subrole is what tells them apart.
  EXPECT_EQ(node(t, "CheckBox", "togglebutton")["subrole"], "Toggle");
  // Other notebook pages are off screen: they are not listed.
  for (auto& n : t["nodes"]) EXPECT_GT(n["frame"]["x"].get<double>(), -100000) << n.dump();
}

// Goes from listing a menu to pressing an item in a submenu. Since these steps share one running
// form, each step must leave its menus closed for the next.
TEST(Accessibility, MenuPathWalksAndPressesRealMenusAndClosesWhatItOpened) {
  E2E_REQUIRE_DESKTOP();
  App form(kForm);
  e2e::Bridge bridge;
  // The reply is not needed; the call waits until the application has a tree to walk.
  treeOf(bridge, form.pid);
  json file = bridge.run({{"cmd", "menuPath"}, {"pid", form.pid}, {"path", {"File"}}});
  ASSERT_EQ(file["ok"], true) << file.dump();
  EXPECT_EQ(file["found"], true);
  // Keys appear in an item just where they say something: a shortcut, "disabled", "submenu" or
  // "checked". A plain item has a label and nothing else.
  EXPECT_EQ(file["items"], json::parse(R"([{"label":"New","keys":"cmd+n"},{"label":"Save As…","keys":"cmd+shift+s"},
      {"label":"Print","disabled":true},{"label":"Recent","submenu":true}])"));
  // The names are in lower case here and still lead to File and Recent, so letter case does not
  // matter on the path.
  json recent = bridge.run({{"cmd", "menuPath"}, {"pid", form.pid}, {"path", {"file", "recent"}}});
  EXPECT_EQ(recent["items"], json::parse(R"([{"label":"alpha.txt"},{"label":"beta.txt"}])")) << recent.dump();
  json view = bridge.run({{"cmd", "menuPath"}, {"pid", form.pid}, {"path", {"View"}}});
  EXPECT_EQ(view["items"][0], json::parse(R"({"label":"Wrap Lines","checked":true})")) << view.dump();
  json missing = bridge.run({{"cmd", "menuPath"}, {"pid", form.pid}, {"path", {"File", "Nope"}}});
  EXPECT_EQ(missing["found"], false);
  // The reply names the step that failed, not the whole path: File was found, Nope was not.
  EXPECT_EQ(missing["missing"], "Nope");

  json pressed =
      bridge.run({{"cmd", "menuPath"}, {"pid", form.pid}, {"path", {"View", "Wrap Lines"}}, {"press", true}});
  EXPECT_EQ(pressed["pressed"], true) << pressed.dump();
  // The item was listed as checked above, so one press must turn the check off.
  EXPECT_TRUE(e2e::waitUntil(2, [&] {
    return pyatspi(form.pid,
                   "print(find(app, 'check menu item', 'Wrap Lines').getState().contains(pyatspi.STATE_CHECKED))") ==
           "False";
  }));
  // "beta" is enough to reach "beta.txt", so the name of a step may be shortened.
  json nested =
      bridge.run({{"cmd", "menuPath"}, {"pid", form.pid}, {"path", {"File", "Recent", "beta"}}, {"press", true}});
  EXPECT_EQ(nested["pressed"], true) << nested.dump();
  // Nothing is left open.
  EXPECT_EQ(pyatspi(form.pid,
                    "print(any(m.getState().contains(pyatspi.STATE_SELECTED) for m in "
                    "[find(app, 'menu', 'File'), find(app, 'menu', 'View')]))"),
            "False");
}

// Here the menu is opened by pressing its title, not by a menu walk, so it stays open until it is
// cancelled. While it is open its items must appear in the normal tree and be found by position.
TEST(Accessibility, AnOpenMenuIsInTheTreeAndClosesOnCancel) {
  E2E_REQUIRE_DESKTOP();
  App form(kForm);
  e2e::Bridge bridge;
  json t = treeOf(bridge, form.pid);
  e2e::activateWindow(form.window());
  json file = node(t, "MenuBarItem", "File");
  ASSERT_EQ(bridge.run(ref(form.pid, file, "press"))["ok"], true);
  json open;
  // The menu appears some time after the press is answered, so the tree is read again until the
  // item is there. The last tree is kept for the checks below.
  ASSERT_TRUE(e2e::waitUntil(3, [&] {
    open = bridge.run({{"cmd", "tree"}, {"pid", form.pid}});
    return !node(open, "MenuItem", "New").is_null();
  })) << open.dump();
  json item = node(open, "MenuItem", "New");
  EXPECT_EQ(item["path"][0], -1) << item.dump();
  EXPECT_EQ(item["depth"], 2);
  // The item must be below the title that opened it, which shows that its frame is in the same
  // coordinates as the menu bar.
  EXPECT_GT(item["frame"]["y"].get<double>(), file["frame"]["y"].get<double>());
  // The menu opened above every window: the element there is the item.
  json at = bridge.run({{"cmd", "elementAt"},
                        {"pid", form.pid},
                        {"x", item["frame"]["x"].get<double>() + 10},
                        {"y", item["frame"]["y"].get<double>() + 5}});
  EXPECT_EQ(at["label"], "New") << at.dump();
  // A walk opened nothing itself, so it closes nothing: Escape closes it.
  EXPECT_EQ(bridge.run({{"cmd", "key"}, {"code", 53}})["ok"], true);
  // Closing takes a moment too, so the tree is polled until the item has gone.
  EXPECT_TRUE(e2e::waitUntil(2, [&] {
    return node(bridge.run({{"cmd", "tree"}, {"pid", form.pid}}), "MenuItem", "New").is_null();
  }));
}

// Sets a password and then goes through the commands that could give it away: set, read, both
// kinds of tree, the focused element and the element at a point. The replies are collected and
// searched together at the end.
TEST(Accessibility, ASecureFieldTakesAValueAndNeverShowsIt) {
  E2E_REQUIRE_DESKTOP();
  App dialog("zenity --forms --title=e2e-login --add-entry=User --add-password=Pass");
  e2e::Bridge bridge;
  json t = treeOf(bridge, dialog.pid);
  json secure;
  // The field is found by its "secure" flag, so the test does not depend on how zenity labels it.
  for (auto& n : t["nodes"])
    if (n.value("secure", false)) secure = n;
  ASSERT_FALSE(secure.is_null()) << t.dump();
  json setReq = ref(dialog.pid, secure, "setValue");
  setReq["value"] = kSecret;
  // Every reply that goes in here is searched below, so a new command that can show a field
  // belongs in this list.
  std::vector<json> replies;
  replies.push_back(bridge.run(setReq));
  EXPECT_EQ(replies.back()["ok"], true) << replies.back().dump();
  // Other fields report the old and the new value after a change; for a secure field both keys
  // must be missing.
  EXPECT_FALSE(replies.back().contains("value"));
  EXPECT_FALSE(replies.back().contains("before"));
  // Comparing the number of characters proves that the value arrived without having to read the
  // text back.
  EXPECT_EQ(pyatspi(dialog.pid, "print(find(app, 'password text').queryText().characterCount)"),
            std::to_string(kSecret.size()));
  replies.push_back(bridge.run(ref(dialog.pid, secure, "readValue")));
  replies.push_back(bridge.run({{"cmd", "tree"}, {"pid", dialog.pid}}));
  replies.push_back(bridge.run({{"cmd", "tree"}, {"pid", dialog.pid}, {"offscreen", true}}));
  // Moves the focus to the field, so that the "focused" request that follows has it as its
  // subject.
  bridge.run(ref(dialog.pid, secure, "focusElement"));
  replies.push_back(bridge.run({{"cmd", "focused"}, {"pid", dialog.pid}}));
  replies.push_back(bridge.run({{"cmd", "elementAt"},
                                {"pid", dialog.pid},
                                {"x", secure["frame"]["x"].get<double>() + 5},
                                {"y", secure["frame"]["y"].get<double>() + 5}}));
  // Makes sure the point really hit the field; otherwise the search below would prove nothing
  // about this command.
  EXPECT_EQ(replies.back()["role"], "TextField");
  for (auto& r : replies) {
    // The whole reply is searched as text, so a leak under any key is found. Characters outside
    // ASCII are written unescaped, which lets the bullets be searched for directly.
    std::string text = r.dump();
    EXPECT_EQ(text.find("hunter"), std::string::npos);
    EXPECT_EQ(text.find("\u25cf"), std::string::npos) << "no bullets either";
    EXPECT_EQ(text.find("\u2022"), std::string::npos) << "no bullets either";
  }
  EXPECT_EQ(bridge.stderrText(), "");
}

// Checks the refusal with a real modal window: the main window may not be activated while the
// dialog is open, but the dialog itself may.
TEST(Accessibility, AModalDialogBlocksItsWindow) {
  E2E_REQUIRE_DESKTOP();
  App form(kForm + " --modal");
  e2e::Bridge bridge;
  unsigned long main = 0;
  std::string dialogId;
  ASSERT_TRUE(e2e::waitUntil(5, [&] {
    // The names are anchored at both ends, so a window whose title merely contains the words is
    // not taken.
    std::string m = sh("xdotool search --onlyvisible --name '^Form App$' | head -1");
    dialogId = sh("xdotool search --onlyvisible --name '^Confirm$' | head -1");
    // No output means that the window is not there yet. It becomes 0, because converting an empty
    // string to a number would throw.
    main = m.empty() ? 0 : std::stoul(m);
    return main && !dialogId.empty();
  }));
  // The dialog can be recognised as modal once the accessibility tree is up, so this waits for it.
  treeOf(bridge, form.pid);
  json front = bridge.run({{"cmd", "activate"}, {"pid", form.pid}, {"windowId", main}});
  // The message names the refused window first, then the dialog that blocks it, then the title of
  // the dialog.
  EXPECT_EQ(front["error"], "BLOCKED_BY_DIALOG:" + std::to_string(main) + ":" + dialogId + ":Confirm") << front.dump();
  // The dialog is the window asked for, so it does not count as blocking and activation succeeds.
  json dialogFront = bridge.run({{"cmd", "activate"}, {"pid", form.pid}, {"windowId", std::stoul(dialogId)}});
  EXPECT_EQ(dialogFront["ok"], true) << dialogFront.dump();
}

// Stops the process so that it stays on the desktop but answers nothing. Each command must then
// come back within its limit with a usable reply, and the application must be readable again after
// it continues.
TEST(Accessibility, AHungApplicationOnlyCostsBoundedWaits) {
  E2E_REQUIRE_DESKTOP();
  App form(kForm);
  e2e::Bridge bridge;
  // The tree has to be read before the stop, because the press below needs a reference to the
  // button.
  json t = treeOf(bridge, form.pid);
  json count = node(t, "Button", "Count");
  kill(form.pid, SIGSTOP);
  json hung, focused, press;
  double treeTime = seconds([&] { hung = bridge.run({{"cmd", "tree"}, {"pid", form.pid}}); });
  double focusTime = seconds([&] { focused = bridge.run({{"cmd", "focused"}, {"pid", form.pid}}); });
  double pressTime = seconds([&] { press = bridge.run(ref(form.pid, count, "press")); });
  // The form continues before anything is checked, so no expectation is evaluated while it is
  // still stopped.
  kill(form.pid, SIGCONT);
  // Either a failure or a partial tree is accepted. The defaults are chosen so that a reply with
  // neither key does not pass.
  EXPECT_TRUE(hung.value("ok", true) == false || hung.value("partial", false)) << hung.dump();
  EXPECT_LT(treeTime, 3.5);
  EXPECT_EQ(focused["found"], false);
  EXPECT_LT(focusTime, 2.0);
  EXPECT_EQ(press["ok"], false) << press.dump();
  EXPECT_LT(pressTime, 2.0);
  // Answering again: the next requests see it whole.
  EXPECT_TRUE(e2e::waitUntil(5, [&] {
    // Here the defaults work the other way: a reply that lacks "ok" or "partial" counts as not
    // ready, and the loop goes on.
    json again = bridge.run({{"cmd", "tree"}, {"pid", form.pid}});
    return again.value("ok", false) && !again.value("partial", true) && !again["nodes"].empty();
  }));
}

// xterm offers no accessibility tree, so the title, number and frame must come from the window
// itself. Moving and activating it must work as well, since they do not need any element.
TEST(Accessibility, AnApplicationWithoutATreeHasItsWindows) {
  E2E_REQUIRE_DESKTOP();
  App term("xterm -T e2e-xonly -geometry 60x10+200+200");
  e2e::Bridge bridge;
  json t = bridge.run({{"cmd", "tree"}, {"pid", term.pid}});
  ASSERT_EQ(t["ok"], true) << t.dump();
  EXPECT_EQ(t["title"], "e2e-xonly");
  EXPECT_EQ(t["windowId"], term.window());
  EXPECT_EQ(t["frame"], e2e::outerFrame(term.window()));
  // An empty array, not an error: having no elements is a valid answer.
  EXPECT_EQ(t["nodes"], json::array());
  json set = bridge.run({{"cmd", "setFrame"},
                         {"pid", term.pid},
                         {"windowId", term.window()},
                         {"x", 300},
                         {"y", 250},
                         {"w", 500},
                         {"h", 300}});
  ASSERT_EQ(set["ok"], true) << set.dump();
  // The reply is compared with the real frame and not with the requested numbers. A terminal is
  // sized in whole character cells, so it may not take exactly 500 by 300.
  json real = e2e::outerFrame(term.window());
  EXPECT_EQ(set["x"], real["x"]);
  EXPECT_EQ(set["y"], real["y"]);
  EXPECT_EQ(set["w"], real["w"]);
  EXPECT_EQ(set["h"], real["h"]);
  json act = bridge.run({{"cmd", "activate"}, {"pid", term.pid}, {"windowId", term.window()}});
  EXPECT_EQ(act["ok"], true) << act.dump();
  // The window system is asked as well, and with a wait, since activation can complete after the
  // reply.
  EXPECT_TRUE(e2e::waitUntil(3, [&] { return sh("xdotool getactivewindow") == std::to_string(term.window()); }));
}

}  // namespace

namespace {

const std::string kForm4 = "/usr/bin/python3 " DESKBRIDGE_SOURCE_DIR "/tests/e2e/apps/form_app4.py";

// The centre of a record's frame, as an "elementAt" request.
json centreOf(pid_t pid, const json& n) {
  // The record must have a frame. With x 100 and width 40, for example, the point asked for is at
  // 120.
  return {{"cmd", "elementAt"},
          {"pid", pid},
          {"x", n["frame"]["x"].get<double>() + n["frame"]["w"].get<double>() / 2},
          {"y", n["frame"]["y"].get<double>() + n["frame"]["h"].get<double>() / 2}};
}

// Repeats the main checks of the GTK 3 form on a GTK 4 one: the tree, a lookup by position, a
// press and two changed values. The toolkit reports positions and names differently, but the
// replies must have the same shape.
TEST(Accessibility, Gtk4WidgetsWithScreenFramesRolesAndValues) {
  E2E_REQUIRE_DESKTOP();
  App form(kForm4);
  e2e::Bridge bridge;
  json t = treeOf(bridge, form.pid);
  ASSERT_EQ(t["ok"], true) << t.dump();
  EXPECT_EQ(t["title"], "Form App 4");
  EXPECT_EQ(t["windowId"], form.window());
  EXPECT_EQ(t["frame"], e2e::outerFrame(form.window()));

  struct Row {
    std::string role, text, key, want;
  };
  // The first page of the notebook is included through its Apply button. As before, an empty want
  // stands for a check that the node exists.
  std::vector<Row> rows = {
      {"TextField", "Name:", "value", "Ada"},    {"Incrementor", "5", "value", "5"},
      {"CheckBox", "Remember me", "value", "0"}, {"Slider", "3", "value", "3"},
      {"Button", "Count", "help", ""},           {"StaticText", "Count 0", "value", "Count 0"},
      {"Button", "Apply", "label", "Apply"},     {"MenuBarItem", "File", "label", "File"},
  };
  for (auto& row : rows) {
    json n = node(t, row.role, row.text);
    ASSERT_FALSE(n.is_null()) << row.role << " " << row.text << "\n" << t.dump();
    if (!row.want.empty()) {
      EXPECT_EQ(n[row.key], row.want) << n.dump();
    }
  }
  // GTK 4 names unlabelled widgets after their type: no such label is shown.
  for (auto& n : t["nodes"]) EXPECT_NE(n.value("label", "").rfind("Gtk", 0), 0u) << n.dump();
  json secure;
  // The field is looked up by its flag, and again its value must not be in the record.
  for (auto& n : t["nodes"])
    if (n.value("secure", false)) secure = n;
  ASSERT_FALSE(secure.is_null()) << t.dump();
  EXPECT_FALSE(secure.contains("value"));
  // The page not shown has no size: it is not listed.
  EXPECT_TRUE(node(t, "Button", "Reset").is_null());

  // GTK 4 places by window: the frames are its extents moved to the window.
  json count = node(t, "Button", "Count");
  // The position of the window on the screen, which has to be added to extents that start at the
  // window. With the window at 200 and a button at 15, the frame must say 215.
  e2e::Geometry g = e2e::xwininfo(form.window());
  std::string ext =
      pyatspi(form.pid,
              "e = find(app, 'push button', 'Count').queryComponent().getExtents(pyatspi.DESKTOP_COORDS)\n"
              "print(e.x, e.y, e.width, e.height)\n");
  int x = 0, y = 0, w = 0, h = 0;
  // All four numbers must be read, or the comparison below would use the zeros set above.
  ASSERT_EQ(std::sscanf(ext.c_str(), "%d %d %d %d", &x, &y, &w, &h), 4) << ext;
  EXPECT_EQ(count["frame"], json({{"x", g.x + x}, {"y", g.y + y}, {"w", w}, {"h", h}}));
  // A lookup by position needs the same shift as the frames, so it would miss the button if one of
  // the two left it out.
  json at = bridge.run(centreOf(form.pid, count));
  EXPECT_EQ(at["role"], "Button") << at.dump();
  EXPECT_EQ(at["label"], "Count");

  EXPECT_EQ(bridge.run(ref(form.pid, count, "press"))["ok"], true);
  EXPECT_TRUE(e2e::waitUntil(
      2, [&] { return pyatspi(form.pid, "print(find(app, 'label', 'Count 1') is not None)") == "True"; }));
  json spinReq = ref(form.pid, node(t, "Incrementor", "5"), "setValue");
  spinReq["value"] = "42";
  EXPECT_EQ(bridge.run(spinReq)["ok"], true);
  EXPECT_EQ(pyatspi(form.pid, "print(find(app, 'spin button').queryValue().currentValue)"), "42.0");
  json nameReq = ref(form.pid, node(t, "TextField", "Name:"), "setValue");
  // The label belongs to the text beside the field, so the reference goes by path and role, as on
  // the GTK 3 form.
  nameReq.erase("label");
  nameReq["value"] = "Grace";
  EXPECT_EQ(bridge.run(nameReq)["ok"], true);
  // (GTK 4.8 gives no text for GetText(0, -1): asked up to a large offset.)
  EXPECT_EQ(pyatspi(form.pid, "print(find(app, 'text').queryText().getText(0, 1000))"), "Grace");
  EXPECT_EQ(bridge.stderrText(), "");
}

// Uses an ordinary Qt editor to check a third toolkit: the window frame, what the tree leaves out,
// a text area, a check box and the menus.
TEST(Accessibility, Qt5ApplicationWithMenusFramesAndWidgets) {
  E2E_REQUIRE_DESKTOP();
  // The settings directory is inside the test desktop, so the settings of the person running the
  // test are neither read nor changed.
  std::string config = e2e::desktopDir() + "/featherpad-config";
  App pad("env XDG_CONFIG_HOME=" + config + " featherpad");
  e2e::Bridge bridge;
  json t = treeOf(bridge, pad.pid);
  ASSERT_EQ(t["ok"], true) << t.dump();
  EXPECT_EQ(t["windowId"], pad.window());
  // Qt reports the window without decorations; the frame is the visible window.
  EXPECT_EQ(t["frame"], e2e::outerFrame(pad.window()));
  EXPECT_EQ(t["menus"][0], json::parse(R"({"index":0,"label":"File"})")) << t["menus"].dump();
  // Hidden widgets (the go-to-line bar) and the items of closed menus are not listed.
  for (auto& n : t["nodes"]) {
    // The three checks apply to each node: no item of a closed menu, no button of the hidden bar,
    // and nothing without a width.
    EXPECT_NE(n.value("role", ""), "MenuItem") << n.dump();
    EXPECT_NE(n.value("label", ""), "Select Text") << n.dump();
    EXPECT_GT(n["frame"]["w"].get<double>(), 0) << n.dump();
  }
  json text;
  // The text area is found by role alone, since its content and name are not known in advance.
  for (auto& n : t["nodes"])
    if (n["role"] == "TextArea") text = n;
  ASSERT_FALSE(text.is_null()) << t.dump();
  json setReq = ref(pad.pid, text, "setValue");
  setReq["value"] = "hello from qt";
  EXPECT_EQ(bridge.run(setReq)["ok"], true) << setReq.dump();
  EXPECT_EQ(pyatspi(pad.pid, "print(find(app, 'text').queryText().getText(0, -1))"), "hello from qt");

  json matchCase = node(t, "CheckBox", "Match Case (F5)");
  ASSERT_FALSE(matchCase.is_null()) << t.dump();
  // The starting state is fixed first, so that the checked state after the press is known to come
  // from the press.
  EXPECT_EQ(matchCase["value"], "0");
  EXPECT_EQ(bridge.run(ref(pad.pid, matchCase, "press"))["ok"], true);
  EXPECT_TRUE(e2e::waitUntil(2, [&] {
    return pyatspi(pad.pid, "print(find(app, 'check box', '').getState().contains(pyatspi.STATE_CHECKED))") == "True";
  }));
  // The lookup uses the frame from the first tree, which still fits because the press did not move
  // the box.
  json at = bridge.run(centreOf(pad.pid, matchCase));
  EXPECT_EQ(at["role"], "CheckBox") << at.dump();

  json file = bridge.run({{"cmd", "menuPath"}, {"pid", pad.pid}, {"path", {"File"}}});
  ASSERT_EQ(file["found"], true) << file.dump();
  EXPECT_EQ(file["items"][0], json::parse(R"({"label":"New","keys":"cmd+n"})")) << file.dump();
  // Set when the item is seen. Without it, the checks inside the loop would pass unnoticed if the
  // item were missing.
  bool recent = false;
  for (auto& item : file["items"])
    if (item["label"] == "Recently Modified") {
      recent = true;
      EXPECT_EQ(item.value("submenu", false), true) << item.dump();
      EXPECT_FALSE(item.contains("keys")) << "a mnemonic is no shortcut: " << item.dump();
    }
  EXPECT_TRUE(recent) << file.dump();
  // A menu item that can be checked must report its state here as it does in GTK, and wrapping is
  // on in this editor.
  json options = bridge.run({{"cmd", "menuPath"}, {"pid", pad.pid}, {"path", {"Options"}}});
  for (auto& item : options["items"]) {
    if (item["label"] == "Wrap Lines") {
      EXPECT_EQ(item.value("checked", false), true) << item.dump();
    }
  }
  json fresh = bridge.run({{"cmd", "menuPath"}, {"pid", pad.pid}, {"path", {"File", "New"}}, {"press", true}});
  EXPECT_EQ(fresh["pressed"], true) << fresh.dump();
  // A new document opens a second tab, so the number of tabs shows that the item was really
  // pressed.
  EXPECT_TRUE(e2e::waitUntil(3, [&] {
    return pyatspi(pad.pid, "print(len(pyatspi.findAllDescendants(app, lambda x: x.getRoleName() == 'page tab')))") ==
           "2";
  }));
  EXPECT_EQ(bridge.stderrText(), "");
}

}  // namespace
