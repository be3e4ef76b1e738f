/*
 * Draws known lines of text with Cairo and Pango, recognises them, and checks that one engine and
 * two return identical observations. The drawn page is also reduced to the grey levels that
 * textBlocks and textHeight take, so each test checks the page's blocks or reading scale before it
 * starts an engine. The one-engine result then serves as the reference, compared with the
 * two-engine result and with the strings and positions drawn. The plugin and its English data must
 * load, or newTesseractEngine throws and the test fails.
 */
#include "platform/common/tesseract_text.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/common/text_blocks.h"
#include "platform/common/text_height.h"

namespace db {
namespace {

// White paper with black lines of text at the given pixel rows.
Image page(int width, int height, const std::vector<std::pair<std::string, int>>& lines,
           const char* fontName = "Sans 14px") {
  Image img;
  img.width = width;
  img.height = height;
  img.stride = width * 4;
  img.pixels = std::make_shared<std::vector<uint8_t>>(size_t(img.stride) * height);
  // Cairo draws straight into img.pixels, so the buffer must outlive the surface.
  cairo_surface_t* s =
      cairo_image_surface_create_for_data(img.pixels->data(), CAIRO_FORMAT_RGB24, width, height, img.stride);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  PangoFontDescription* font = pango_font_description_from_string(fontName);
  for (const auto& [text, y] : lines) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, text.c_str(), -1);
    cairo_move_to(cr, 20, y);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
  }
  pango_font_description_free(font);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  // RGB24 leaves the fourth byte without meaning, but the engine reads it as alpha: at 0,
  // greyOverWhite would add 255 and turn even black text white.
  for (size_t i = 3; i < img.pixels->size(); i += 4) (*img.pixels)[i] = 255;
  return img;
}

// The red channel of black-on-white pixels: the grey levels the engines see.
std::vector<uint8_t> greyOf(const Image& img) {
  // Where the three channels are equal, one is enough: the plugin's weights 77 + 150 + 29 make
  // 256, so 100 gives (25600 + 128) >> 8 = 100.
  std::vector<uint8_t> grey;
  for (size_t i = 2; i < img.pixels->size(); i += 4) grey.push_back((*img.pixels)[i]);
  return grey;
}

// The same lines, confidences and boxes, in the same order.
void expectSameLines(const std::vector<TextObservation>& shared, const std::vector<TextObservation>& alone) {
  // A size mismatch returns here, before the loop could index past the shorter list.
  ASSERT_EQ(shared.size(), alone.size());
  for (size_t i = 0; i < alone.size(); ++i) {
    EXPECT_EQ(shared[i].text, alone[i].text) << i;
    EXPECT_EQ(shared[i].confidence, alone[i].confidence) << i;
    EXPECT_EQ(shared[i].box, alone[i].box) << i;
  }
}

TEST(TesseractTextTest, TwoEnginesReadWhatOneReadsBlockByBlock) {
  Image img = page(480, 400,
                   {{"Open the file", 20},
                    {"Save as copy", 40},
                    {"Print preview", 140},
                    {"Recent documents", 160},
                    {"Close all windows", 280},
                    {"Quit application", 330}});
  std::vector<uint8_t> grey = greyOf(img);
  ASSERT_GE(textBlocks(grey.data(), img.width, img.height, img.width, kPageBlocks).size(), 3u)
      << "the page must be shared for the comparison to mean anything";
  auto one = newTesseractEngine(kScreenPageSegMode, 1);
  auto two = newTesseractEngine(kScreenPageSegMode, 2);
  std::vector<TextObservation> alone = one->recognize(img);
  for (int round = 0; round < 2; ++round) {  // the engines are kept and reused
    expectSameLines(two->recognize(img), alone);
  }
  // Top to bottom, every line whole, each where it was drawn on the page.
  std::vector<std::string> texts;
  std::vector<int> tops{20, 40, 140, 160, 280, 330};
  for (const auto& o : alone) {
    if (!o.text) continue;
    texts.push_back(*o.text);
    // An extra line has no entry in tops to compare with; it stays in texts, so the final
    // comparison still fails.
    if (texts.size() > tops.size()) continue;
    EXPECT_NEAR(o.box.x * img.width, 20, 4) << *o.text;
    // Box y is measured from the bottom of the page, so the top edge is 1 - y - h. With rows 24 to
    // 36 of 400, y is 0.91 and h 0.03, which gives 0.06 * 400 = 24.
    EXPECT_NEAR((1 - o.box.y - o.box.h) * img.height, tops[texts.size() - 1], 8) << *o.text;
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Open the file", "Save as copy", "Print preview", "Recent documents",
                                             "Close all windows", "Quit application"}));
}

TEST(TesseractTextTest, APageOfLargeTextIsReadSmallerWithTheSameLinesOnEitherEngineCount) {
  std::vector<std::pair<std::string, int>> lines{
      {"Open the file in a new window", 20}, {"Save as copy under another name", 50},
      {"Print preview of every page", 140},  {"Recent documents and folders", 170},
      {"Close all windows at once", 280},    {"Quit application without saving", 330}};
  // 800 by 400 is 320,000 pixels, above kLeastSharedPage, so recognize asks for kPageBlocks blocks
  // instead of one.
  Image img = page(800, 400, lines, "Sans 16px");
  std::vector<uint8_t> grey = greyOf(img);
  ASSERT_LT(readingScale(textHeight(grey.data(), img.width, img.height, img.width)), 1.0)
      << "the page must be read smaller for the comparison to mean anything";
  auto one = newTesseractEngine(kScreenPageSegMode, 1);
  auto two = newTesseractEngine(kScreenPageSegMode, 2);
  std::vector<TextObservation> alone = one->recognize(img);
  // Lines are stored by block index, not by finishing order, so comparing them position by
  // position holds whichever engine took a block.
  expectSameLines(two->recognize(img), alone);
  // Each line where it was drawn, in the pixels of the page as given.
  std::vector<std::string> texts;
  for (const auto& o : alone) {
    if (!o.text) continue;
    texts.push_back(*o.text);
    if (texts.size() > lines.size()) continue;
    // Boxes are fractions, so the original width applies although a smaller page was read: column
    // 10 of 400 and column 20 of 800 are both 0.025.
    EXPECT_NEAR(o.box.x * img.width, 20, 4) << *o.text;
    EXPECT_NEAR((1 - o.box.y - o.box.h) * img.height, lines[texts.size() - 1].second, 8) << *o.text;
  }
  std::vector<std::string> drawn;
  for (const auto& [text, y] : lines) drawn.push_back(text);
  EXPECT_EQ(texts, drawn);
}

}  // namespace
}  // namespace db
