// The bridge against an office suite's word processor and spreadsheet, each
// started on a flat XML document the test writes, with a private profile.
// The oracles are pyatspi (the application's own accessibility answers, read
// independently of the bridge), xdotool for the windows it opens, and /proc
// for the bridge's memory.
#include <gtest/gtest.h>

#include <chrono>

#include "e2e_support.h"
#include "office_app.h"

namespace {

using e2e::json;
using e2e::node;
using e2e::Office;
using e2e::ref;
using e2e::sh;

const std::string kFirst = "First paragraph of the test.";
const std::string kSecond = "Second paragraph here.";

std::string textDocument() {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2"
 office:mimetype="application/vnd.oasis.opendocument.text">
<office:body><office:text>
<text:p>)" +
         kFirst + R"(</text:p>
<text:p>)" +
         kSecond + R"(</text:p>
</office:text></office:body></office:document>
)";
}

std::string sheetDocument() {
  auto cell = [](const std::string& s) {
    return "<table:table-cell office:value-type=\"string\"><text:p>" + s + "</text:p></table:table-cell>";
  };
  auto number = [](int n) {
    return "<table:table-cell office:value-type=\"float\" office:value=\"" + std::to_string(n) + "\"><text:p>" +
           std::to_string(n) + "</text:p></table:table-cell>";
  };
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2"
 office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet><table:table table:name="Data">
<table:table-row>)" +
         cell("Name") + cell("Qty") + R"(</table:table-row>
<table:table-row>)" +
         cell("Apple") + number(3) + R"(</table:table-row>
<table:table-row>)" +
         cell("Pear") + number(5) + R"(</table:table-row>
</table:table></office:spreadsheet></office:body></office:document>
)";
}

json withValue(const json& tree, const std::string& value) {
  for (auto& n : tree["nodes"])
    if (n.value("value", "") == value) return n;
  return json();
}

// The highest resident set size of a process so far, in kB (VmHWM).
long peakRssKb(pid_t pid) {
  return std::atol(sh("awk '/VmHWM/{print $2}' /proc/" + std::to_string(pid) + "/status").c_str());
}

// Milliseconds a request took.
double timed(e2e::Bridge& bridge, const json& req, json& reply) {
  auto t0 = std::chrono::steady_clock::now();
  reply = bridge.run(req);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The text of a paragraph of the word processor, read by pyatspi.
std::string paragraphText(pid_t pid, int index) {
  return e2e::pyatspi(pid,
                      "d = find(app, 'document text')\n"
                      "t = d.getChildAtIndex(" +
                          std::to_string(index) +
                          ").queryText()\n"
                          "print(t.getText(0, t.characterCount))");
}

// The word processor: tree with its paragraphs, readValue, setValue,
// focusElement + type, press, menuPath, capture and ocr of its window.
TEST(Office, WriterIsReadAndDriven) {
  E2E_REQUIRE_DESKTOP();
  Office writer("writer", "letter.fodt", textDocument());
  e2e::Bridge bridge;
  // The first trees of a busy machine may run out of time before the
  // document (they say "truncated"): asked again until it shows.
  json t;
  e2e::waitUntil(30, [&] {
    double ms = timed(bridge, {{"cmd", "tree"}, {"pid", writer.pid}}, t);
    std::fprintf(stderr, "writer tree: %.0f ms, %zu nodes, truncated %d\n", ms, t["nodes"].size(),
                 t.value("truncated", false));
    return !withValue(t, kFirst).is_null();
  });
  ASSERT_EQ(t["ok"], true) << t.dump();
  EXPECT_EQ(t["windowId"], writer.window);
  EXPECT_EQ(t["title"], "letter.fodt - LibreOffice Writer");
  json first = withValue(t, kFirst), second = withValue(t, kSecond);
  ASSERT_FALSE(first.is_null()) << t.dump();
  ASSERT_FALSE(second.is_null()) << t.dump();
  EXPECT_EQ(paragraphText(writer.pid, 0), kFirst);
  EXPECT_EQ(bridge.run(ref(writer.pid, t, first, "readValue"))["value"], kFirst);

  // setValue replaces the paragraph's text, as the application tells.
  json set = ref(writer.pid, t, second, "setValue");
  set["value"] = "Replaced text.";
  json setReply = bridge.run(set);
  EXPECT_EQ(setReply["ok"], true) << setReply.dump();
  EXPECT_TRUE(e2e::waitUntil(3, [&] { return paragraphText(writer.pid, 1) == "Replaced text."; }))
      << paragraphText(writer.pid, 1);

  // Focus the first paragraph and type at its caret.
  json focus = bridge.run(ref(writer.pid, t, first, "focusElement"));
  EXPECT_EQ(focus["ok"], true) << focus.dump();
  json typed = bridge.run({{"cmd", "type"}, {"text", "Typed\u00e9 "}});
  EXPECT_EQ(typed["ok"], true) << typed.dump();
  EXPECT_TRUE(e2e::waitUntil(3, [&] { return paragraphText(writer.pid, 0).find("Typed\u00e9 ") != std::string::npos; }))
      << paragraphText(writer.pid, 0);

  // press: a toolbar toggle button, checked by its state.
  json marks = node(t, "CheckBox", "Formatting Marks");
  if (marks.is_null()) marks = node(t, "Button", "Formatting Marks");
  ASSERT_FALSE(marks.is_null()) << t.dump();
  json pressed = bridge.run(ref(writer.pid, t, marks, "press"));
  EXPECT_EQ(pressed["ok"], true) << pressed.dump();
  EXPECT_TRUE(e2e::waitUntil(3, [&] {
    return e2e::pyatspi(writer.pid,
                        "print(find(app, 'toggle button', 'Formatting Marks').getState()"
                        ".contains(pyatspi.STATE_CHECKED))") == "True";
  }));

  // menuPath lists a menu, then walks to an item that opens a dialog.
  json tools = bridge.run({{"cmd", "menuPath"}, {"pid", writer.pid}, {"path", {"Tools"}}});
  ASSERT_EQ(tools["ok"], true) << tools.dump();
  EXPECT_EQ(tools["found"], true) << tools.dump();
  json count =
      bridge.run({{"cmd", "menuPath"}, {"pid", writer.pid}, {"path", {"Tools", "Word Count..."}}, {"press", true}});
  EXPECT_EQ(count["pressed"], true) << count.dump();
  EXPECT_TRUE(e2e::waitUntil(5, [] { return !sh("xdotool search --onlyvisible --name '^Word Count$'").empty(); }));

  // capture of the window, and ocr of the image it wrote.
  std::string image = writer.path("window.jpg");
  json shot = bridge.run({{"cmd", "capture"}, {"out", image}, {"windowId", writer.window}});
  ASSERT_EQ(shot["ok"], true) << shot.dump();
  json ocr = bridge.run({{"cmd", "ocr"}, {"path", image}});
  ASSERT_EQ(ocr["ok"], true) << ocr.dump();
  std::string seen;
  for (auto& l : ocr["lines"]) seen += l["text"].get<std::string>() + "\n";
  EXPECT_NE(seen.find("paragraph"), std::string::npos) << seen;
  EXPECT_TRUE(bridge.stderrText().empty());
}

// The spreadsheet: its table manages a million cells and more; "tree" lists
// the cells on show, says "truncated", answers in time with little memory,
// and references to its cells are found again.
TEST(Office, CalcSheetIsBoundedAndItsCellsFoundAgain) {
  E2E_REQUIRE_DESKTOP();
  Office calc("calc", "stock.fods", sheetDocument());
  e2e::Bridge bridge;
  json t;
  e2e::waitUntil(30, [&] {
    double ms = timed(bridge, {{"cmd", "tree"}, {"pid", calc.pid}, {"maxNodes", 1000}}, t);
    std::fprintf(stderr, "calc tree: %.0f ms, %zu nodes, truncated %d\n", ms, t["nodes"].size(),
                 t.value("truncated", false));
    EXPECT_TRUE(t["truncated"]) << t.dump();
    return !node(t, "Cell", "A2").is_null();
  });
  ASSERT_EQ(t["ok"], true) << t.dump();
  long rss = peakRssKb(bridge.pid());
  std::fprintf(stderr, "bridge peak RSS %ld kB\n", rss);
  EXPECT_LE(rss, 150 * 1024);
  json apple = node(t, "Cell", "A2");
  ASSERT_FALSE(apple.is_null()) << t.dump();
  EXPECT_EQ(apple["value"], "Apple");
  EXPECT_EQ(node(t, "Cell", "B3")["value"], "5");

  // Found again: readValue, focusElement and typing into the focused cell.
  json read = bridge.run(ref(calc.pid, t, apple, "readValue"));
  EXPECT_EQ(read["value"], "Apple") << read.dump();
  json b2 = node(t, "Cell", "B2");
  ASSERT_FALSE(b2.is_null());
  EXPECT_EQ(bridge.run(ref(calc.pid, t, b2, "focusElement"))["ok"], true);
  json typed = bridge.run({{"cmd", "type"}, {"text", "42\n"}});
  EXPECT_EQ(typed["ok"], true) << typed.dump();
  auto cellText = [&](int row, int col) {
    return e2e::pyatspi(calc.pid, "t = find(app, 'table').queryTable().getAccessibleAt(" + std::to_string(row) + ", " +
                                      std::to_string(col) + ").queryText()\nprint(t.getText(0, t.characterCount))");
  };
  EXPECT_TRUE(e2e::waitUntil(3, [&] { return cellText(1, 1) == "42"; })) << cellText(1, 1);

  // setValue of text: taken, or refused with the cell as it was.
  json set = ref(calc.pid, t, apple, "setValue");
  set["value"] = "Plum";
  json setReply = bridge.run(set);
  if (setReply["ok"] == true)
    EXPECT_EQ(cellText(1, 0), "Plum");
  else
    EXPECT_EQ(cellText(1, 0), "Apple") << setReply.dump();

  // A later tree that gets to the table lists the same cells.
  json again;
  e2e::waitUntil(20, [&] {
    again = bridge.run({{"cmd", "tree"}, {"pid", calc.pid}, {"maxNodes", 1000}});
    return !node(again, "Cell", "A2").is_null();
  });
  EXPECT_EQ(node(again, "Cell", "A2")["path"], apple["path"]);

  std::string image = calc.path("sheet.jpg");
  ASSERT_EQ(bridge.run({{"cmd", "capture"}, {"out", image}, {"windowId", calc.window}})["ok"], true);
  json ocr = bridge.run({{"cmd", "ocr"}, {"path", image}});
  std::string seen;
  for (auto& l : ocr["lines"]) seen += l["text"].get<std::string>() + "\n";
  EXPECT_NE(seen.find("Data"), std::string::npos) << seen;  // the sheet's tab
  EXPECT_TRUE(bridge.stderrText().empty());
}

}  // namespace
