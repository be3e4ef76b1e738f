/*
 * Sends JSON requests for the element commands to a simulated desktop and checks three things: the
 * reply, the simulator's log of attribute writes and performed actions, and its clock. The tests
 * share one scene, kPanel, whose nodes are reached by child indexes from the window, so {1, 0} is
 * the first child of the second group. The log includes refused actions but not attribute reads.
 * State and log last as long as a SimBridge, so cases that must not affect each other build their
 * own. Failures arrive as "error" text in the reply.
 */
#include "ax/element_cmd.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "platform/sim/sim_fixture.h"

namespace db {
namespace {

using sim::SimBridge;
using sim::SimDesktop;

// Controls in group 0, fields in group 1.
const char* kPanel = R"({"apps": [{"pid": 9, "name": "Panel", "windows": [
  {"id": "w", "role": "AXWindow", "title": "Panel", "frame": [0, 0, 800, 600], "windowNumber": 90,
   "actions": ["AXRaise"], "children": [
    {"id": "controls", "role": "AXGroup", "children": [
      {"id": "popup", "role": "AXPopUpButton", "title": "Size", "actions": ["AXShowMenu", "AXPress"]},
      {"id": "menubtn", "role": "AXMenuButton", "title": "More", "actions": ["AXShowMenu"]},
      {"id": "plain", "role": "AXButton", "title": "Plain"},
      {"id": "pick", "role": "AXMenuItem", "title": "Pick me", "actions": ["AXPick", "AXShowMenu"]},
      {"id": "ok", "role": "AXButton", "title": "OK", "actions": ["AXPress"], "frame": [700, 560, 80, 24]},
      {"id": "del1", "role": "AXButton", "title": "Delete", "actions": ["AXPress"], "frame": [10, 100, 50, 20]},
      {"id": "del2", "role": "AXButton", "title": "Delete", "actions": ["AXPress"], "frame": [200, 100, 50, 20]}]},
    {"id": "fields", "role": "AXGroup", "children": [
      {"id": "field", "role": "AXTextField", "value": "old", "frame": [10, 50, 200, 20],
       "attrs": {"AXWindow": {"element": "w"}}},
      {"id": "amount", "role": "AXTextField", "value": "5", "set": {"AXValue": {"reformat": "1,000"}}},
      {"id": "stuck", "role": "AXTextField", "value": {"error": -25212}, "set": {"AXValue": {"ignore": true}}},
      {"id": "locked", "role": "AXTextField", "value": "x", "set": {"AXValue": {"code": -25200}}},
      {"id": "pw", "role": "AXTextField", "subrole": "AXSecureTextField", "value": "hunter2",
       "set": {"AXValue": {"reformat": "hunter3"}}},
      {"id": "pw2", "role": "AXSecureTextField", "value": "hunter2"},
      {"id": "label", "role": "AXStaticText", "value": "text"}]}]}]}]})";

// A request for the element of the panel at path.
json req(const std::string& cmd, const json& path, const json& extra = json::object()) {
  // There is no "id" here, so replies show it as null unless extra supplies one. update()
  // overwrites keys that already exist, so extra could also replace the pid or the path.
  json r = {{"cmd", cmd}, {"pid", 9}, {"path", path}};
  r.update(extra);
  return r;
}

TEST(ElementCmd, PressChoosesTheAction) {
  struct Case {
    json path;
    json extra;
    std::string log;
    std::string error;
  };
  // The popup lists AXShowMenu before AXPress and still gets AXPress: the command's own order of
  // preference decides, not the element's. The plain button lists nothing and falls back to
  // AXPress. An action named in the request is sent without looking at the list, so the refusal
  // comes from the app.
  const Case cases[] = {
      {{0, 0}, json::object(), "perform n:popup AXPress", ""},
      {{0, 1}, json::object(), "perform n:menubtn AXShowMenu", ""},
      {{0, 3}, json::object(), "perform n:pick AXPick", ""},
      {{0, 2}, json::object(), "perform n:plain AXPress", "The app refused AXPress (-25206)."},
      {{0, 4}, {{"action", "AXShowMenu"}}, "perform n:ok AXShowMenu", "The app refused AXShowMenu (-25206)."},
      {{0, 1}, {{"action", "AXPress"}}, "perform n:menubtn AXPress", "The app refused AXPress (-25206)."},
      {{0, 0}, {{"action", 5}}, "perform n:popup AXPress", ""},  // a non-string action counts as absent
  };
  for (const auto& c : cases) {
    // A fresh desktop per case keeps the log down to this one press.
    SimBridge s(kPanel);
    json reply = s.run(req("press", c.path, c.extra));
    // The whole log is compared, so a refused action must not be followed by a second attempt with
    // another one.
    EXPECT_EQ(s.sim().axLog, std::vector<std::string>{c.log}) << c.path;
    if (c.error.empty())
      EXPECT_EQ(reply["ok"], true) << reply;
    else
      EXPECT_EQ(reply, (json{{"id", nullptr}, {"ok", false}, {"error", c.error}}));
  }
}

TEST(ElementCmd, PressReplyAndPathCoercion) {
  SimBridge s(kPanel);
  // ["0", 4.9, "x"] is the path [0, 4]; without a role it is taken as it leads.
  json reply = s.run(req("press", json::parse(R"(["0", 4.9, "x", null])"), {{"id", 3}}));
  // "0" is read as 0, 4.9 is cut to 4, and "x" and null are dropped, which leads to the OK button.
  // The request's id 3 comes back in the reply.
  EXPECT_EQ(
      reply,
      (json{{"id", 3}, {"ok", true}, {"frame", {{"x", 700}, {"y", 560}, {"w", 80}, {"h", 24}}}, {"focused", false}}));
  EXPECT_EQ(s.sim().axLog, std::vector<std::string>{"perform n:ok AXPress"});
  // The static text has no frame in the scene, so the reply carries a null frame instead of
  // leaving the key out. Nothing is written between the two reads, so "before" and "value" agree.
  reply = s.run(req("readValue", {1, 6}));
  EXPECT_EQ(reply, (json{{"id", nullptr},
                         {"ok", true},
                         {"frame", nullptr},
                         {"before", "text"},
                         {"value", "text"},
                         {"focused", false}}));
}

// The first group has only children 0 to 6, so path {0, 9} leads nowhere and the search falls back
// to role and label, which both Delete buttons match. Only the old frame can then decide.
TEST(ElementCmd, TheOldFrameChoosesBetweenSameNamedButtons) {
  struct Case {
    json frame;
    std::string log;
  };
  // The old frame need not match exactly: x 12 is 2 away from del1 at 10 and 188 from del2 at 200,
  // while "198" is 2 away from del2. A frame that cannot be read in full counts as none, which
  // leaves both candidates standing.
  const Case cases[] = {
      {{{"x", 12}, {"y", 100}, {"w", 50}, {"h", 20}}, "perform n:del1 AXPress"},
      {{{"x", "198"}, {"y", "101"}, {"w", 50}, {"h", true}}, "perform n:del2 AXPress"},  // numbers as num reads them
      {{{"x", 12}, {"y", 100}, {"w", 50}}, ""},                                          // not all four: no old frame
      {{{"x", 12}, {"y", 100}, {"w", 50}, {"h", "nan"}}, ""},
      {{12, 100, 50, 20}, ""},  // not an object
  };
  for (const auto& c : cases) {
    SimBridge s(kPanel);
    json reply = s.run(req("press", {0, 9}, {{"role", "Button"}, {"label", "Delete"}, {"frame", c.frame}}));
    if (c.log.empty()) {
      EXPECT_EQ(reply["error"],
                "AMBIGUOUS_TARGET:2: 2 elements now match that one. Look again and pick by the new refs.");
      // An ambiguous target must stop the command before anything is performed, because pressing
      // the wrong Delete could not be undone.
      EXPECT_TRUE(s.sim().axLog.empty());
    } else {
      EXPECT_EQ(s.sim().axLog, std::vector<std::string>{c.log}) << c.frame;
    }
  }
}

TEST(ElementCmd, SetValueChecksWhatTheFieldReadsBack) {
  SimBridge s(kPanel);
  // The field keeps what it is given in lower case, without the trailing blank.
  s.sim().node("field").setHooks["AXValue"] = [](SimDesktop& d, const Value& v) {
    // The stored text "hello world" differs from the written "Hello World \n" in case and trailing
    // white space only. The check trims and lowercases both sides, so it accepts the value.
    d.node("field").attrs["AXValue"] = lowerCase(trimWhitespace(std::get<std::string>(v)));
    return 0;
  };
  json reply = s.run(req("setValue", {1, 0}, {{"role", "TextField"}, {"value", "Hello World \n"}}));
  EXPECT_EQ(reply, (json{{"id", nullptr},
                         {"ok", true},
                         {"frame", {{"x", 10}, {"y", 50}, {"w", 200}, {"h", 20}}},
                         {"before", "old"},
                         {"value", "hello world"},
                         {"focused", false}}));
  // The pause between writing and reading back is the only thing that moves the simulated clock in
  // this request.
  EXPECT_NEAR(s.sim().elapsedMs(), 50, 1e-6);

  struct Case {
    json path;
    json value;
    std::string error;
  };
  // Trimming and ignoring case do not remove punctuation, so "1000" against "1,000" is a refusal.
  // The number 1000 is written as an empty string, which does not match "1,000" either. The locked
  // field refuses the write itself, so its error carries the code and quotes no value.
  const Case cases[] = {
      {{1, 1},
       1000,
       "The field reads \"1,000\" after setting it, so it didn't take the value; click it and type instead."},
      {{1, 1},
       "1000",
       "The field reads \"1,000\" after setting it, so it didn't take the value; click it and type instead."},
      {{1, 3}, "y", "The field didn't take the value (-25200); click it and type instead."},
  };
  for (const auto& c : cases) {
    SimBridge t(kPanel);
    EXPECT_EQ(t.run(req("setValue", c.path, {{"value", c.value}}))["error"], c.error);
  }
  // A non-string value writes the empty string.
  SimBridge u(kPanel);
  u.run(req("setValue", {1, 0}, {{"value", 1000}}));
  EXPECT_EQ(u.sim().axLog, std::vector<std::string>{R"(set n:field AXValue "")"});
}

// Reading this field's value fails with an error and the write is ignored. With nothing to
// compare, the command reports success, and the reply has neither "before" nor "value".
TEST(ElementCmd, SetValueIsUncheckedWhenTheFieldCannotBeReadBack) {
  SimBridge s(kPanel);
  json reply = s.run(req("setValue", {1, 2}, {{"value", "anything"}}));
  EXPECT_EQ(reply, (json{{"id", nullptr}, {"ok", true}, {"frame", nullptr}, {"focused", false}}));
}

TEST(ElementCmd, SetValueReadsBackAfter50Milliseconds) {
  // The field reformats its value a moment after it is written.
  for (double ms : {49.0, 51.0}) {
    SimBridge s(kPanel);
    s.sim().node("field").setHooks["AXValue"] = [ms](SimDesktop& d, const Value& v) {
      d.node("field").attrs["AXValue"] = std::get<std::string>(v);
      // The change is only scheduled here and happens when the simulated clock reaches it. The 50
      // ms pause passes 49 ms, so the check sees "12.00" and refuses; at 51 ms the field still
      // reads "12" and the value is accepted.
      d.at(d.now() + ms / 1000, [&d] { d.node("field").attrs["AXValue"] = "12.00"; });
      return 0;
    };
    json reply = s.run(req("setValue", {1, 0}, {{"value", "12"}}));
    if (ms < 50)
      EXPECT_EQ(reply["error"],
                "The field reads \"12.00\" after setting it, so it didn't take the value; click it and type instead.");
    else
      EXPECT_EQ(reply["value"], "12");
  }
}

TEST(ElementCmd, QuotesAndValuesAreCutInUserPerceivedCharacters) {
  // 50 "é" written as e + combining accent (3 bytes each), then 250 flags (8 bytes each).
  std::string accents, flags;
  for (int i = 0; i < 50; ++i) accents += "e\u0301";
  for (int i = 0; i < 250; ++i) flags += "\U0001F1EB\U0001F1F7";
  json scene = json::parse(kPanel);
  SimBridge s(scene);
  // Whatever is written, the field will read back as the 50 accents, so writing "x" fails and the
  // error quotes the start of them.
  s.sim().node("amount").setRules["AXValue"] = {{"reformat", accents}};
  std::string error = s.run(req("setValue", {1, 1}, {{"value", "x"}}))["error"];
  std::string quote40;
  for (int i = 0; i < 40; ++i) quote40 += "e\u0301";
  // The quote stops after 40 of the 50 characters, which is 120 bytes. Counting bytes or code
  // points would give a shorter quote.
  EXPECT_EQ(error, "The field reads \"" + quote40 +
                       "\" after setting it, so it didn't take the value; click it and type instead.");
  s.sim().node("field").attrs["AXValue"] = flags;
  json reply = s.run(req("readValue", {1, 0}));
  EXPECT_EQ(graphemeCount(reply["before"].get<std::string>()), 200u);
  // 200 of the 250 flags remain, 1600 of 2000 bytes. The cut falls between flags and adds no
  // ellipsis.
  EXPECT_EQ(reply["before"].get<std::string>(), flags.substr(0, 200 * 8));
  EXPECT_EQ(reply["value"], reply["before"]);
}

TEST(ElementCmd, SecureFieldsNeverShowTheirValue) {
  // The first path is secure by its subrole, the second by its role; either must be enough.
  for (const json& path : {json{1, 4}, json{1, 5}}) {
    SimBridge s(kPanel);
    json read = s.run(req("readValue", path));
    // The first field turns whatever it is given into "hunter3". An ordinary field would fail the
    // check and have that text quoted in the error, so the secure test has to come before the
    // read-back.
    json set = s.run(req("setValue", path, {{"value", "new secret"}}));
    for (const json& reply : {read, set}) {
      EXPECT_EQ(reply["ok"], true) << reply;
      EXPECT_FALSE(reply.contains("before"));
      EXPECT_FALSE(reply.contains("value"));
      // Searching the whole reply also covers error text, and "hunter" matches both the old value
      // and the reformatted one.
      EXPECT_EQ(reply.dump().find("hunter"), std::string::npos);
    }
  }
}

TEST(ElementCmd, FocusElementFocusesAndRaisesAndNeverFailsAfterResolution) {
  SimBridge s(kPanel);
  json reply = s.run(req("focusElement", {1, 0}, {{"role", "TextField"}}));
  EXPECT_EQ(reply["focused"], true);
  // The focus is set before the window is raised. The window comes from the field's AXWindow
  // attribute, which the scene gives to this field alone.
  EXPECT_EQ(s.sim().axLog, (std::vector<std::string>{"set n:field AXFocused true", "perform n:w AXRaise"}));
  EXPECT_EQ(s.sim().app(9).focusedElement, "field");
  // No window to raise, a refused focus: still a reply.
  s.sim().axLog.clear();
  s.sim().node("amount").setRules["AXFocused"] = {{"code", -25200}};
  reply = s.run(req("focusElement", {1, 1}));
  // "focused" is read from the element after the attempt, so a refused focus shows as false while
  // "ok" stays true.
  EXPECT_EQ(reply, (json{{"id", nullptr}, {"ok", true}, {"frame", nullptr}, {"focused", false}}));
  EXPECT_EQ(s.sim().axLog, std::vector<std::string>{"set n:amount AXFocused true"});
  s.sim().node("w").refuse["AXRaise"] = -25200;
  EXPECT_EQ(s.run(req("focusElement", {1, 0}))["ok"], true);
}

TEST(ElementCmd, NothingChangesWhenArgumentsAreMissingOrTheTargetIsGone) {
  SimBridge s(kPanel);
  struct Case {
    json req;
    std::string error;
  };
  // Arguments are checked first: 1e12 does not fit a 32-bit pid, and -1 is no window number. Then
  // comes the lookup: the window has no child 3, so the element must be found by name, which fails
  // differently with and without a label. The scene's only window is number 90, so 91 is reported
  // as closed.
  const std::vector<Case> cases = {
      {{{"cmd", "press"}, {"path", {0, 4}}}, "pid missing"},
      {{{"cmd", "setValue"}, {"pid", "nine"}, {"value", "x"}}, "pid missing"},
      {{{"cmd", "focusElement"}, {"pid", nullptr}}, "pid missing"},
      {{{"cmd", "readValue"}}, "pid missing"},
      {{{"cmd", "press"}, {"pid", 1e12}}, "pid out of range"},
      {{{"cmd", "press"}, {"pid", 9}, {"windowId", -1}}, "windowId out of range"},
      {{{"cmd", "press"}, {"pid", 9}, {"path", {0, 1e300}}}, "path out of range"},
      {{{"cmd", "press"}, {"pid", 9}, {"path", {3}}, {"role", "Button"}},
       "STALE_TARGET: that element moved and has no name to find it by. Look again."},
      {{{"cmd", "setValue"}, {"pid", 9}, {"path", {3}}, {"role", "TextField"}, {"label", "Name"}},
       "STALE_TARGET: that element isn't there any more. Look again."},
      {{{"cmd", "press"}, {"pid", 9}, {"path", {-1, 0, 1}}}, "That menu has closed. Open it again and look."},
      {{{"cmd", "press"}, {"pid", 9}, {"windowId", 91}}, "That window isn't open any more (window 91)."},
      {{{"cmd", "press"}, {"pid", 10}}, "That app has no open window to read."},
      {{{"cmd", "menuPath"}, {"pid", 9}}, "path missing"},
      {{{"cmd", "menuPath"}, {"path", {"File"}}}, "pid missing"},
      {{{"cmd", "openMenu"}, {"pid", 9}}, "pid/index missing"},
  };
  for (const auto& c : cases) EXPECT_EQ(s.run(c.req)["error"], c.error) << c.req;
  // All the requests ran on the same desktop, so one check at the end shows that none of them
  // wrote, performed or sent anything.
  EXPECT_TRUE(s.sim().axLog.empty());
  EXPECT_TRUE(s.sim().events.empty());
}

}  // namespace
}  // namespace db
