// "capture" of a real window with "ocr": the recognised lines must carry the
// window's labels at the screen places of the widgets that show them (their
// frames from "tree"), and agree with the tesseract command run on the same
// image.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>

#include "e2e_support.h"

namespace {

using e2e::App;
using e2e::json;
using e2e::sh;

const std::string kForm = "/usr/bin/python3 " DESKBRIDGE_SOURCE_DIR "/tests/e2e/apps/form_app.py";

struct Box {
  double x = 0, y = 0, w = 0, h = 0;
  double cx() const { return x + w / 2; }
  double cy() const { return y + h / 2; }
  bool contains(double px, double py, double slack) const {
    return px >= x - slack && px <= x + w + slack && py >= y - slack && py <= y + h + slack;
  }
};

Box boxOf(const json& f) {
  return {f["x"].get<double>(), f["y"].get<double>(), f["w"].get<double>(), f["h"].get<double>()};
}

// The first recognised line that holds the text.
const json* lineWith(const json& lines, const std::string& text) {
  for (const auto& l : lines)
    if (l["text"].get<std::string>().find(text) != std::string::npos) return &l;
  return nullptr;
}

// The part of a line's box that shows text, estimated by character offsets
// (a line may hold the labels of neighbouring widgets, such as a menu bar's).
Box partOf(const json& line, const std::string& text) {
  Box box = boxOf(line);
  std::string all = line["text"];
  size_t at = all.find(text);
  if (at == std::string::npos || all.empty()) return box;
  double perChar = box.w / double(all.size());
  return {box.x + perChar * double(at), box.y, perChar * double(text.size()), box.h};
}

// Whether some line holding text has a box that holds the point.
bool lineHolds(const json& lines, const std::string& text, double x, double y) {
  for (const auto& l : lines)
    if (l["text"].get<std::string>().find(text) != std::string::npos && boxOf(l).contains(x, y, 4)) return true;
  return false;
}

// Words the tesseract command finds in an image (its TSV output, word level),
// with their boxes in image pixels.
std::vector<std::pair<std::string, Box>> tesseractWords(const std::string& image) {
  std::istringstream tsv(sh("OMP_THREAD_LIMIT=1 tesseract '" + image + "' - --psm 11 --dpi 96 tsv 2>/dev/null"));
  std::vector<std::pair<std::string, Box>> words;
  std::string row;
  std::getline(tsv, row);  // the header
  while (std::getline(tsv, row)) {
    std::vector<std::string> cols;
    std::istringstream cells(row);
    for (std::string c; std::getline(cells, c, '\t');) cols.push_back(c);
    if (cols.size() < 12 || cols[0] != "5" || cols[11].empty()) continue;
    words.push_back({cols[11], {std::stod(cols[6]), std::stod(cols[7]), std::stod(cols[8]), std::stod(cols[9])}});
  }
  return words;
}

TEST(CaptureOcr, WindowTextIsFoundWhereItsWidgetsAre) {
  E2E_REQUIRE_DESKTOP();
  App form(kForm);
  e2e::activateWindow(form.window());
  e2e::Bridge bridge;
  json t;
  ASSERT_TRUE(e2e::waitUntil(10, [&] {
    t = bridge.run({{"cmd", "tree"}, {"pid", form.pid}});
    return t.value("ok", false) && !t["nodes"].empty();
  })) << t.dump();
  std::string image = e2e::desktopDir() + "/ocr-window.jpg";
  json cap = bridge.run({{"cmd", "capture"}, {"out", image}, {"windowId", form.window()}, {"ocr", true}});
  ASSERT_ACCESSIBLE(cap);
  ASSERT_EQ(cap["ok"], true) << cap;
  Box rect = boxOf(cap["rect"]);
  ASSERT_EQ(cap["width"], rect.w) << "a window this size is written unscaled";
  const json& lines = cap["lines"];

  // Each label the bridge reads lies inside the frame of the widget that
  // shows it.
  struct Label {
    std::string role, label, text;
  };
  std::vector<Label> labels = {
      {"StaticText", "Name:", "Name"},
      {"StaticText", "Password:", "Password"},
      {"StaticText", "Copies", "Copies"},
      {"StaticText", "Pressed 0", "Pressed 0"},
      {"Button", "Count", "Count"},
      {"Button", "Report", "Report"},
      {"CheckBox", "Remember me", "Remember me"},
      {"MenuBarItem", "File", "File"},
      {"StaticText", "Find", "Find"},
  };
  size_t found = 0;
  for (const auto& l : labels) {
    json widget;
    for (const auto& n : t["nodes"])
      if (n["role"] == l.role && (n.value("label", "") == l.label || n.value("value", "") == l.label)) widget = n;
    ASSERT_FALSE(widget.is_null()) << l.label;
    const json* line = lineWith(lines, l.text);
    if (!line) continue;
    ++found;
    Box frame = boxOf(widget["frame"]), box = partOf(*line, l.text);
    EXPECT_TRUE(frame.contains(box.cx(), box.cy(), 4)) << l.text << ": line " << *line << " widget " << widget["frame"];
    EXPECT_TRUE(rect.contains(box.x, box.y, 0) && rect.contains(box.x + box.w, box.y + box.h, 0)) << *line;
  }

  // The tesseract command on the written image: every word of a label it
  // reads, the bridge reads in a line whose box holds the command's word, and
  // the bridge reads at least as many of the labels.
  std::set<std::string> commandWords;
  for (auto [word, px] : tesseractWords(image)) {
    while (!word.empty() && std::ispunct(static_cast<unsigned char>(word.back()))) word.pop_back();
    bool known = false;
    for (const auto& l : labels) known = known || (" " + l.text + " ").find(" " + word + " ") != std::string::npos;
    if (!known) continue;
    commandWords.insert(word);
    const json* line = lineWith(lines, word);
    ASSERT_NE(line, nullptr) << "the command read " << word << ", the bridge did not: " << lines;
    EXPECT_TRUE(lineHolds(lines, word, rect.x + px.cx(), rect.y + px.cy()))
        << word << " at " << rect.x + px.cx() << "," << rect.y + px.cy() << " outside every line with it: " << lines;
  }
  size_t commandFound = 0;
  for (const auto& l : labels) {
    bool all = true;
    std::istringstream words(l.text);
    for (std::string w; words >> w;) all = all && commandWords.count(w);
    commandFound += all;
  }
  EXPECT_GE(found, commandFound);
  EXPECT_GE(found, labels.size() / 2) << lines;
  std::printf("labels read: the bridge %zu of %zu, the tesseract command %zu\n", found, labels.size(), commandFound);
  EXPECT_EQ(bridge.stderrText(), "");
}

}  // namespace
