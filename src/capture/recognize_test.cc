/*
 * Checks text line records at three levels: the conversion functions on hand-made observations,
 * recognize on staged text, and the "ocr" and "capture" commands on text that is really drawn. The
 * command tests write files to the temporary directory, run the command through SimBridge and
 * remove them again. An engine error is expected to be swallowed for a capture but reported by
 * "ocr".
 */
#include "capture/recognize.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <filesystem>
#include <fstream>

#include "capture/ocr_cmd.h"
#include "capture/pixels_testutil.h"
#include "platform/sim/sim_fixture.h"

namespace db {
namespace {

using sim::SimBridge;

TextObservation line(const char* text, float confidence, Rect box) { return {text, confidence, box}; }

TEST(RecognizeTest, LineRecordsInScreenPointsAndImageFractions) {
  TextObservation o = line("Save", 0.9f, Rect{0.5, 0.25, 0.25, 0.05});
  // x is 100 + 0.5 * 800 = 500, w is 0.25 * 800 = 200 and h is 0.05 * 600 = 30.
  EXPECT_EQ(screenLine(o, Rect{100, 200, 800, 600}),
            (json{{"text", "Save"}, {"x", 500}, {"y", 620}, {"w", 200}, {"h", 30}}));
  json f = imageLine(o);
  EXPECT_DOUBLE_EQ(f["x"].get<double>(), 0.5);
  // The flipped y comes from a sum and a subtraction that binary fractions do not hold exactly,
  // hence the tolerance; the other fields are copied.
  EXPECT_NEAR(f["y"].get<double>(), 0.7, 1e-12);
  EXPECT_DOUBLE_EQ(f["w"].get<double>(), 0.25);
  EXPECT_DOUBLE_EQ(f["h"].get<double>(), 0.05);
  // Halves round away from zero.
  EXPECT_EQ(screenLine(line("a", 1, Rect{0.5, 0, 0.5, 1}), Rect{-0.5, 0, 1, 1})["x"], 0.0);
  // 0 + 0.25 * 2 is 0.5, which becomes 1.
  EXPECT_EQ(screenLine(line("a", 1, Rect{0.25, 0, 0.5, 1}), Rect{0, 0, 2, 1})["x"], 1.0);
}

TEST(RecognizeTest, ConfidenceFloorAndLinesWithoutText) {
  SimBridge s(R"({"displays": [{"frame": [0, 0, 800, 600], "scale": 1}]})");
  // The first line sits exactly on the floor and is dropped, since the comparison is strict. The
  // last is confident enough but has no text.
  s.sim().stagedText =
      std::vector<TextObservation>{line("dropped", 0.3f, {0, 0, 0.1, 0.1}), line("kept", 0.31f, {0, 0, 0.1, 0.1}),
                                   TextObservation{std::nullopt, 0.9f, {0, 0, 0.1, 0.1}}};
  json lines = recognize(s.bridge, Captured{test::solidImage(10, 10), Rect{0, 0, 800, 600}});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["text"], "kept");
  // A failing recogniser gives no lines to a capture and its error to "ocr".
  s.sim().recognizeError = "The engine broke.";
  EXPECT_EQ(recognize(s.bridge, Captured{test::solidImage(10, 10), Rect{0, 0, 800, 600}}), json::array());
}

// A PNG file of white paper with black text lines at the given pixel rows.
std::string writePng(const std::string& name, int w, int h, const std::vector<std::pair<std::string, int>>& lines) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(s);
  // A new surface starts out black, so without this white paint the black text could not be seen.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const auto& [text, y] : lines) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Sans 20px");
    pango_layout_set_font_description(layout, font);
    // The layout keeps its own copy of the font description, so this one can be freed at once.
    pango_font_description_free(font);
    pango_layout_set_text(layout, text.c_str(), -1);
    cairo_move_to(cr, 20, y);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
  }
  cairo_destroy(cr);
  std::string path = test::tempPath(name);
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
  return path;
}

TEST(OcrTest, LinesAsFractionsOfTheImage) {
  SimBridge s("{}");
  std::string path = writePng("hello.png", 400, 100, {{"Hello world", 40}});
  json r = s.run({{"cmd", "ocr"}, {"path", path}});
  // The file goes before the assertions, because a failed ASSERT leaves the test early.
  std::filesystem::remove(path);
  ASSERT_EQ(r["lines"].size(), 1u) << r;
  json l = r["lines"][0];
  EXPECT_EQ(l["text"], "Hello world");
  // The text starts at pixel 20 of 400. The tolerance of 0.02 is 8 pixels, as is 0.08 of the
  // height below, which leaves room for differences between fonts.
  EXPECT_NEAR(l["x"].get<double>(), 20.0 / 400, 0.02);
  EXPECT_NEAR(l["y"].get<double>(), 44.0 / 100, 0.08);
  EXPECT_GT(l["w"].get<double>(), 0.25);
  EXPECT_LT(l["h"].get<double>(), 0.3);
  EXPECT_EQ(r["width"], 400);
  EXPECT_EQ(r["height"], 100);
}

TEST(OcrTest, UnreadableFilesBlankImagesAndEngineErrors) {
  SimBridge s("{}");
  std::string text = test::tempPath("not-an-image.png");
  // The temporary stream closes at the end of this statement, so the words are on disk before the
  // command reads them.
  std::ofstream(text) << "just words";
  std::string blank = writePng("blank.png", 120, 80, {});
  EXPECT_EQ(s.run({{"cmd", "ocr"}, {"path", "/nonexistent/none.png"}})["error"], "Couldn't read the image.");
  EXPECT_EQ(s.run({{"cmd", "ocr"}, {"path", text}})["error"], "Couldn't read the image.");
  // A blank image is a success with no lines, and still reports its size.
  EXPECT_EQ(s.run({{"cmd", "ocr"}, {"path", blank}}),
            (json{{"id", nullptr}, {"ok", true}, {"lines", json::array()}, {"width", 120}, {"height", 80}}));
  s.sim().recognizeError = "The engine broke.";
  EXPECT_EQ(s.run({{"cmd", "ocr"}, {"path", blank}})["error"], "The engine broke.");
  std::filesystem::remove(text);
  std::filesystem::remove(blank);
}

TEST(OcrTest, CaptureFindsTheRenderedTitleInScreenPoints) {
  SimBridge s(R"({
    "displays": [{"frame": [0, 0, 1440, 900], "scale": 2}],
    "pointer": [1400, 880],
    "windowList": [{"id": 7, "pid": 501, "layer": 0, "title": "Shopping list", "bounds": [300, 200, 400, 300],
                    "onscreen": true}]
  })");
  std::string out = test::tempPath("ocr.jpg");
  // The region takes in only part of the window but all of the title's height, and the pointer
  // lies outside it, so it cannot cover the text.
  json r = s.run(
      {{"cmd", "capture"}, {"out", out}, {"ocr", true}, {"region", {{"x", 250}, {"y", 150}, {"w", 300}, {"h", 100}}}});
  std::filesystem::remove(out);
  ASSERT_EQ(r["lines"].size(), 1u) << r;
  json l = r["lines"][0];
  EXPECT_EQ(l["text"], "Shopping list");
  // The title is drawn 6 points into the title bar, whose top is at y 200.
  EXPECT_NEAR(l["x"].get<double>(), 307, 3);
  EXPECT_NEAR(l["y"].get<double>(), 207, 4);
  EXPECT_NEAR(l["h"].get<double>(), 12, 4);
}

}  // namespace
}  // namespace db
