// The AT-SPI2 accessibility service itself, in this process, against real
// applications on the private desktop: every attribute, write and action of
// the mapping in docs/linux-backend.md, checked with pyatspi, xdotool and
// xprop.
#include <gtest/gtest.h>

#include <signal.h>

#include <climits>
#include <functional>

#include "e2e_support.h"
#include "platform/linux/accessibility_factory.h"

#include <X11/Xlib.h>  // last: its macros clash with names above

namespace {

using db::AXResult;
using db::Element;
using db::Value;
using e2e::App;
using e2e::json;
using e2e::sh;

// String literals join at compile time, so DESKBRIDGE_SOURCE_DIR has to be a quoted literal. Tests
// append their flags with a leading space, as in " --pages".
const std::string kForm = "/usr/bin/python3 " DESKBRIDGE_SOURCE_DIR "/tests/e2e/apps/form_app.py";

// Prints what a pyatspi expression gives for the application of pid.
std::string pyatspi(pid_t pid, const std::string& expression) {
  // The text lands inside print(), so it must be one Python expression, not a statement. Callers
  // compare with Python's printed form: "6.0" for a float, "True" or "False" for a condition.
  return e2e::pyatspi(pid, "print(" + expression + ")\n");
}

// The service over its own display connection, as the bridge makes it.
struct Service {
  // Members are initialised in the order they are declared, so dpy must stay declared above ax:
  // the factory is handed the connection that was just opened.
  Service() : dpy(XOpenDisplay(nullptr)), ax(db::makeLinuxAccessibility(dpy)) {}
  ~Service() {
    // The service goes before the connection it was built on. Left to the implicit member
    // destruction, ax would be destroyed after this body, and so after XCloseDisplay.
    ax.reset();
    if (dpy) XCloseDisplay(dpy);
  }
  // Keeps both the code and the value. The typed helpers below drop the code, so a test that cares
  // why a read failed has to call this one.
  AXResult read(const Element& e, const std::string& name) { return ax->copyAttributeValue(e, name); }
  // A failed read and a value of another type both end as an empty Element, which tests false.
  // That lets waitUntil conditions poll on the result directly.
  Element element(const Element& e, const std::string& name) {
    AXResult r = read(e, name);
    auto* el = std::get_if<Element>(&r.value);
    return el ? *el : Element{};
  }
  // An element without children and a read that gave no list look the same here: an empty vector.
  std::vector<Element> kids(const Element& e) {
    AXResult r = read(e, "AXChildren");
    auto* list = std::get_if<std::vector<Element>>(&r.value);
    return list ? *list : std::vector<Element>{};
  }
  // Returns "" for an absent attribute as well as for an empty one, so comparing with "" proves
  // nothing about support.
  std::string text(const Element& e, const std::string& name) {
    AXResult r = read(e, name);
    auto* s = std::get_if<std::string>(&r.value);
    return s ? *s : "";
  }
  // The first element below root (breadth first) that fits.
  Element findWhere(const Element& root, const std::function<bool(const Element&)>& fits) {
    // The vector serves as a queue that is never popped. For a root with children A and B, and C
    // under A, the order is root, A, B, C; root itself is tested too and can be the match.
    std::vector<Element> queue{root};
    // Indexing stays valid while push_back reallocates the queue, which iterators would not.
    // Nothing records visited elements, so the limit of 3000 is what ends a search through a
    // looping or huge tree.
    for (size_t i = 0; i < queue.size() && i < 3000; ++i) {
      if (fits(queue[i])) return queue[i];
      for (auto& k : kids(queue[i])) queue.push_back(k);
    }
    return {};
  }
  // The first element below root with the role and title.
  Element find(const Element& root, const std::string& role, const std::string& title = "") {
    // An empty title accepts any title, so the first element of that role wins. The role is
    // compared first, which saves reading the title of elements that cannot match.
    return findWhere(root, [&](const Element& e) {
      return text(e, "AXRole") == role && (title.empty() || text(e, "AXTitle") == title);
    });
  }
  Display* dpy;
  std::unique_ptr<db::Accessibility> ax;
};

// How a value reads in a failure message.
std::string show(const Value& v) {
  // Covers a result that carries no value. Alternatives without a branch here, such as a list of
  // elements, print as "other".
  if (std::holds_alternative<std::monostate>(v)) return "nothing";
  if (auto* e = std::get_if<Element>(&v)) return "element " + e->key;
  if (auto* s = std::get_if<std::string>(&v)) return "\"" + *s + "\"";
  if (auto* d = std::get_if<double>(&v)) return std::to_string(*d);
  if (auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  if (auto* p = std::get_if<db::Point>(&v)) return "point " + std::to_string(p->x) + "," + std::to_string(p->y);
  if (auto* s = std::get_if<db::Size>(&v)) return "size " + std::to_string(s->w) + "x" + std::to_string(s->h);
  return "other";
}

// One attribute read and what it must give: a value, or a failure code.
struct Read {
  std::string what;
  Element element;
  std::string attribute;
  // Ignored when code is not kAXSuccess; such rows pass an empty Value.
  Value want;
  int code = db::kAXSuccess;
};

// ASSERT_TRUE needs a void function and returns from this one only: a missing element skips the
// remaining rows, while the calling test carries on.
void expectReads(Service& s, const std::vector<Read>& reads) {
  for (auto& r : reads) {
    ASSERT_TRUE(r.element) << r.what << ": element not found";
    AXResult got = s.read(r.element, r.attribute);
    EXPECT_EQ(got.code, r.code) << r.what << " " << r.attribute;
    if (r.code == db::kAXSuccess) {
      // Variant equality needs the same alternative as well as an equal value, so a check box that
      // answered false would not match the wanted 0.0.
      EXPECT_TRUE(got.value == r.want) << r.what << " " << r.attribute << ": " << show(got.value);
    }
  }
}

TEST(AtspiService, ReadsEveryAttributeOfARealForm) {
  E2E_REQUIRE_DESKTOP();
  App form(kForm + " --pages");
  // The rows for AXFrontmost, AXMain and AXFocused expect the form to be active, and --sync waits
  // until it is.
  sh("xdotool windowactivate --sync " + std::to_string(form.window()));
  Service s;
  Element app = s.ax->createApplication(form.pid);
  s.ax->setMessagingTimeout(app, 1.5);
  Element window;
  // The condition assigns window on each try, so the handle from the successful try is the one
  // kept. The form needs time to start, hence the polling.
  ASSERT_TRUE(e2e::waitUntil(10, [&] { return bool(window = s.element(app, "AXMainWindow")); }));
  Element bar = s.element(app, "AXMenuBar");
  Element file = s.find(bar, "AXMenuBarItem", "File");
  Element view = s.find(bar, "AXMenuBarItem", "View");
  // The first child of a bar item is its menu. The check for no children avoids indexing an empty
  // vector, so a missing menu shows up as a row whose element is not found.
  Element fileMenu = s.kids(file).empty() ? Element{} : s.kids(file)[0];
  Element newItem = s.find(fileMenu, "AXMenuItem", "New");
  Element recent = s.find(fileMenu, "AXMenuItem", "Recent");
  Element print = s.find(fileMenu, "AXMenuItem", "Print");
  Element wrap = s.find(view, "AXMenuItem", "Wrap Lines");
  Element small = s.find(view, "AXMenuItem", "Small");
  Element large = s.find(view, "AXMenuItem", "Large");
  Element check = s.find(window, "AXCheckBox", "Remember me");
  Element spin = s.find(window, "AXIncrementor");
  Element slider = s.find(window, "AXSlider");
  Element count = s.find(window, "AXButton", "Count");
  // Found by subrole, since find() matches only role and title.
  Element secret = s.findWhere(window, [&](const Element& e) { return s.text(e, "AXSubrole") == "AXSecureTextField"; });
  Element search =
      s.findWhere(window, [&](const Element& e) { return s.text(e, "AXPlaceholderValue") == "Search here"; });
  Element general = s.find(window, "AXTab", "General");
  Element advanced = s.find(window, "AXTab", "Advanced");
  Element details = s.findWhere(window, [&](const Element& e) { return s.text(e, "AXTitle") == "Details"; });
  // The frame comes from the X side, independently of the service, and the window must not move
  // between this call and the reads below.
  json outer = e2e::outerFrame(form.window());
  std::string appName = pyatspi(form.pid, "app.name");

  // Literals are wrapped in std::string because a bare char pointer could pick the variant's bool
  // alternative. Near-equal cases are kept apart: a plain menu item has no mark (kAXErrorNoValue)
  // while an unchosen radio item has an empty one; a password withholds its value while an empty
  // entry gives "".
  std::vector<Read> reads = {
      {"application", app, "AXRole", std::string("AXApplication")},
      {"application", app, "AXTitle", appName},
      {"application", app, "AXWindows", std::vector<Element>{window}},
      {"application", app, "AXChildren", std::vector<Element>{window}},  // no context menu open
      {"application", app, "AXFocusedWindow", window},
      {"application", app, "AXFrontmost", true},
      {"window", window, "AXRole", std::string("AXWindow")},
      {"window", window, "AXSubrole", std::string("AXStandardWindow")},
      {"window", window, "AXTitle", std::string("Form App")},
      {"window", window, "AXPosition", db::Point{outer["x"].get<double>(), outer["y"].get<double>()}},
      {"window", window, "AXSize", db::Size{outer["w"].get<double>(), outer["h"].get<double>()}},
      {"window", window, "AXMain", true},
      {"window", window, "AXFocused", true},
      {"window", window, "AXModal", false},
      {"window", window, "AXMinimized", false},
      {"window", window, "AXFullScreen", false},
      {"window", window, "AXParent", app},
      {"menu bar", bar, "AXRole", std::string("AXMenuBar")},
      {"menu-bar item", file, "AXSelected", false},  // its menu is closed
      {"made-up menu", fileMenu, "AXRole", std::string("AXMenu")},
      {"made-up menu", fileMenu, "AXParent", file},
      {"made-up menu", fileMenu, "AXPosition", db::Point{double(INT_MIN), double(INT_MIN)}},  // closed
      {"menu item", newItem, "AXParent", fileMenu},
      {"menu item", newItem, "AXWindow", window},
      {"menu item", newItem, "AXMenuItemCmdChar", std::string("N")},
      {"menu item", newItem, "AXMenuItemCmdModifiers", 0.0},
      {"menu item", newItem, "AXMenuItemMarkChar", Value{}, db::kAXErrorNoValue},
      {"menu item", newItem, "AXValue", Value{}, db::kAXErrorAttributeUnsupported},
      {"disabled item", print, "AXEnabled", false},
      {"submenu item", recent, "AXRole", std::string("AXMenuItem")},
      {"check item", wrap, "AXMenuItemMarkChar", std::string("\u2713")},
      {"radio item", small, "AXMenuItemMarkChar", std::string("\u2713")},
      {"radio item", large, "AXMenuItemMarkChar", std::string("")},
      {"check box", check, "AXValue", 0.0},
      {"check box", check, "AXEnabled", true},
      {"spin button", spin, "AXValue", 5.0},
      {"slider", slider, "AXValue", 3.0},
      {"button", count, "AXDescription", std::string("Adds one")},
      {"button", count, "AXHelp", std::string("Adds one")},
      {"button", count, "AXTopLevelUIElement", window},
      {"button", count, "AXFocused", false},
      {"password", secret, "AXValue", Value{}, db::kAXErrorNoValue},
      {"entry", search, "AXValue", std::string("")},
      {"entry", search, "AXRole", std::string("AXTextField")},
      {"page tab shown", general, "AXSelected", true},
      {"page tab not shown", advanced, "AXSelected", false},
      {"expander", details, "AXExpanded", false},
  };
  expectReads(s, reads);

  // The labelled-by relation names the entry's title element.
  Element ada = s.findWhere(window, [&](const Element& e) { return s.text(e, "AXValue") == "Ada"; });
  // Two hops: the entry is found by its content, then its title element is followed to the label,
  // whose text is read as AXValue.
  Element name = s.element(ada, "AXTitleUIElement");
  EXPECT_EQ(s.text(name, "AXRole"), "AXStaticText");
  EXPECT_EQ(s.text(name, "AXValue"), "Name:");

  // Identity: two handles of one object are equal; the pid and window number.
  EXPECT_TRUE(s.ax->createApplication(form.pid) == app);
  EXPECT_TRUE(s.element(app, "AXMainWindow") == window);
  EXPECT_EQ(s.ax->getPid(count), form.pid);
  // The pair holds a code and the X window id. The cast matters because an X Window is an unsigned
  // long and the pair's second type is 32 bits wide.
  EXPECT_EQ(s.ax->getWindow(window), std::make_pair(db::kAXSuccess, uint32_t(form.window())));
  EXPECT_EQ(s.ax->getWindow(count).first, db::kAXErrorFailure);
  EXPECT_EQ(s.ax->copyActionNames(count), std::vector<std::string>{"AXPress"});
  EXPECT_EQ(s.ax->copyActionNames(newItem), (std::vector<std::string>{"AXPress", "AXPick"}));
  // These lists are compared whole, so the order of the names counts too.
  EXPECT_EQ(s.ax->copyActionNames(spin), (std::vector<std::string>{"AXPress", "AXIncrement", "AXDecrement"}));
  EXPECT_EQ(s.ax->copyActionNames(fileMenu), std::vector<std::string>{"AXCancel"});
  auto windowActions = s.ax->copyActionNames(window);
  // Here only membership is checked, so a window may offer further actions.
  EXPECT_NE(std::find(windowActions.begin(), windowActions.end(), "AXRaise"), windowActions.end());

  // The focused element, also through the system-wide element.
  ASSERT_EQ(s.ax->setAttributeValue(check, "AXFocused", Value{true}), db::kAXSuccess);
  // Polled because the focus may move only after the write has returned.
  EXPECT_TRUE(e2e::waitUntil(2, [&] { return s.element(app, "AXFocusedUIElement") == check; }));
  Element systemWide = s.ax->createSystemWide();
  EXPECT_EQ(s.text(systemWide, "AXRole"), "AXSystemWide");
  EXPECT_EQ(s.ax->getPid(s.element(systemWide, "AXFocusedApplication")), form.pid);
  EXPECT_TRUE(s.element(systemWide, "AXFocusedUIElement") == check);
}

// Success codes alone are not taken as proof: most writes and actions are followed by a look at
// the form itself, through pyatspi, the window frame or the active window.
TEST(AtspiService, WritesAndActionsChangeTheRealForm) {
  E2E_REQUIRE_DESKTOP();
  App form(kForm + " --pages");
  // A second window that can take the active state away from the form, which the raise and main
  // checks at the end depend on.
  App other("xterm -T e2e-other -geometry 40x5+900+600");
  Service s;
  Element app = s.ax->createApplication(form.pid);
  Element window;
  ASSERT_TRUE(e2e::waitUntil(10, [&] { return bool(window = s.element(app, "AXMainWindow")); }));
  Element spin = s.find(window, "AXIncrementor");
  Element count = s.find(window, "AXButton", "Count");
  Element details = s.findWhere(window, [&](const Element& e) { return s.text(e, "AXTitle") == "Details"; });
  Element bar = s.element(app, "AXMenuBar");
  Element file = s.find(bar, "AXMenuBarItem", "File");
  // at() throws when there is no menu, which ends the test here.
  Element fileMenu = s.kids(file).at(0);

  // Values: by the Value interface, stepped by its increment; the text of an entry.
  EXPECT_EQ(s.ax->performAction(spin, "AXIncrement"), db::kAXSuccess);
  // The spin button starts at 5, so one increment gives 6.0. There is no polling: the new value
  // has to be visible once the action returns.
  EXPECT_EQ(pyatspi(form.pid, "find(app, 'spin button').queryValue().currentValue"), "6.0");
  EXPECT_EQ(s.ax->performAction(spin, "AXDecrement"), db::kAXSuccess);
  // A string holding a number is accepted for a numeric control: "12" becomes 12.0. The slider
  // below refuses "seven" as an illegal argument and takes the double 7.0.
  EXPECT_EQ(s.ax->setAttributeValue(spin, "AXValue", Value{std::string("12")}), db::kAXSuccess);
  EXPECT_EQ(pyatspi(form.pid, "find(app, 'spin button').queryValue().currentValue"), "12.0");
  Element slider = s.find(window, "AXSlider");
  EXPECT_EQ(s.ax->setAttributeValue(slider, "AXValue", Value{std::string("seven")}), db::kAXErrorIllegalArgument);
  EXPECT_EQ(s.ax->setAttributeValue(slider, "AXValue", Value{7.0}), db::kAXSuccess);
  EXPECT_EQ(pyatspi(form.pid, "find(app, 'slider').queryValue().currentValue"), "7.0");
  // A button has no settable value, so the answer is "unsupported", not "illegal argument" as for
  // bad text on a slider.
  EXPECT_EQ(s.ax->setAttributeValue(count, "AXValue", Value{std::string("x")}), db::kAXErrorAttributeUnsupported);

  // Actions: the toolkit's own name, and the press of an expander.
  auto names = s.ax->copyActionNames(count);
  // "click" is accepted although copyActionNames lists only AXPress for this button. The names
  // serve just the failure message.
  EXPECT_EQ(s.ax->performAction(count, "click"), db::kAXSuccess) << (names.empty() ? "" : names[0]);
  // The label counts presses, so this holds only if the button is pressed exactly once before it.
  EXPECT_TRUE(
      e2e::waitUntil(2, [&] { return pyatspi(form.pid, "find(app, 'label', 'Pressed 1') is not None") == "True"; }));
  EXPECT_EQ(s.ax->performAction(count, "AXShowMenu"), db::kAXErrorActionUnsupported);
  EXPECT_EQ(s.ax->performAction(details, "AXPress"), db::kAXSuccess);
  // The expander starts closed, so reading true shows that the press took effect.
  EXPECT_TRUE(e2e::waitUntil(2, [&] { return s.read(details, "AXExpanded").value == Value{true}; }));

  // A menu opened by pressing its bar item closes on AXCancel of its menu.
  sh("xdotool windowactivate --sync " + std::to_string(form.window()));
  EXPECT_EQ(s.ax->performAction(file, "AXPress"), db::kAXSuccess);
  // AXSelected on the bar item tells that its menu is open. An ASSERT, because cancelling a menu
  // that never opened would let the next check pass for nothing.
  ASSERT_TRUE(e2e::waitUntil(3, [&] { return s.read(file, "AXSelected").value == Value{true}; }));
  EXPECT_EQ(s.ax->performAction(fileMenu, "AXCancel"), db::kAXSuccess);
  // Comparing with the printed "False" means that a script which fails and prints nothing does not
  // count as a closed menu.
  EXPECT_TRUE(e2e::waitUntil(3, [&] {
    return pyatspi(form.pid, "find(app, 'menu', 'File').getState().contains(pyatspi.STATE_SELECTED)") == "False";
  }));

  // Windows: placed and sized through the window manager, raised, made main.
  EXPECT_EQ(s.ax->setAttributeValue(window, "AXPosition", Value{db::Point{200, 150}}), db::kAXSuccess);
  EXPECT_EQ(s.ax->setAttributeValue(window, "AXSize", Value{db::Size{700, 640}}), db::kAXSuccess);
  // The window manager applies both requests in its own time, so the whole frame is polled until
  // position and size hold together.
  EXPECT_TRUE(e2e::waitUntil(3, [&] {
    return e2e::outerFrame(form.window()) == json({{"x", 200}, {"y", 150}, {"w", 700}, {"h", 640}});
  })) << e2e::outerFrame(form.window()).dump();
  // Activating the other window first makes the check meaningful; otherwise the form could already
  // be the active window before AXRaise.
  sh("xdotool windowactivate --sync " + std::to_string(other.window()));
  EXPECT_EQ(s.ax->performAction(window, "AXRaise"), db::kAXSuccess);
  EXPECT_TRUE(e2e::waitUntil(3, [&] { return sh("xdotool getactivewindow") == std::to_string(form.window()); }));
  sh("xdotool windowactivate --sync " + std::to_string(other.window()));
  // Writing true to AXMain is expected to activate the window just as AXRaise does, so the other
  // window is made active again beforehand.
  EXPECT_EQ(s.ax->setAttributeValue(window, "AXMain", Value{true}), db::kAXSuccess);
  EXPECT_TRUE(e2e::waitUntil(3, [&] { return sh("xdotool getactivewindow") == std::to_string(form.window()); }));
}

TEST(AtspiService, ModalDialogsGoneProcessesAndTrust) {
  E2E_REQUIRE_DESKTOP();
  App form(kForm + " --modal");
  Service s;
  Element app = s.ax->createApplication(form.pid);
  Element dialog;
  // The dialog is picked from the window list by title, retried until it has appeared.
  ASSERT_TRUE(e2e::waitUntil(10, [&] {
    AXResult r = s.read(app, "AXWindows");
    // get_if returns a pointer into r, so r has to stay alive while the list is walked.
    auto* list = std::get_if<std::vector<Element>>(&r.value);
    if (list)
      for (auto& w : *list)
        if (s.text(w, "AXTitle") == "Confirm") dialog = w;
    return bool(dialog);
  }));
  expectReads(s, {
                     {"dialog", dialog, "AXRole", std::string("AXWindow")},
                     {"dialog", dialog, "AXSubrole", std::string("AXDialog")},
                     {"dialog", dialog, "AXModal", true},
                 });

  // An application that stops answering: without a time-out of its own a
  // call gives up after the default one with "cannot complete".
  Service fresh;
  Element stopped = fresh.ax->createApplication(form.pid);
  // A stopped process keeps its connections open but sends no reply, so only the time-out can end
  // the read below.
  kill(form.pid, SIGSTOP);
  AXResult title = fresh.read(stopped, "AXTitle");
  // Resumed before the result is checked, so the form is running again whatever the outcome.
  kill(form.pid, SIGCONT);
  EXPECT_EQ(title.code, db::kAXErrorCannotComplete);

  // A process that does not run: an element that answers nothing.
  Element dead = s.ax->createApplication(999999);
  // Creating the element does not check that the process exists. The handle is non-empty and still
  // reports its pid; the error appears only when an attribute is read.
  EXPECT_TRUE(bool(dead));
  EXPECT_EQ(s.read(dead, "AXRole").code, db::kAXErrorInvalidUIElement);
  EXPECT_EQ(s.ax->getPid(dead), 999999);

  // Trust: the bus answers; the prompt turns the desktop's switch on.
  EXPECT_TRUE(s.ax->isProcessTrusted());
  sh("dbus-send --session --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set "
     "string:org.a11y.Status string:IsEnabled variant:boolean:false");
  // The switch was set to false just above, so finding it true afterwards points to this call.
  s.ax->requestTrust();
  // The printed reply holds a header as well as the value, so the text is searched instead of
  // compared whole.
  EXPECT_NE(sh("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
               "org.freedesktop.DBus.Properties.Get string:org.a11y.Status string:IsEnabled")
                .find("boolean true"),
            std::string::npos);
}

}  // namespace
