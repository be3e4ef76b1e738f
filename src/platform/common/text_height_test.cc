#include "platform/common/text_height.h"

#include <gtest/gtest.h>

#include <vector>

namespace db {
namespace {

// A white page with lines of "letters": dark strokes one column wide, one in
// every three columns, each line `rows` rows tall.
struct Page {
  int width, height;
  std::vector<uint8_t> grey;
  Page(int w, int h) : width(w), height(h), grey(size_t(w) * h, 255) {}
  Page& line(int y0, int rows, int x0 = 0, int x1 = -1, uint8_t ink = 0) {
    if (x1 < 0) x1 = width;
    for (int y = y0; y < y0 + rows; ++y)
      for (int x = x0; x < x1; ++x)
        if (x % 3 == 1) grey[size_t(y) * width + x] = ink;
    return *this;
  }
  double measured() const { return textHeight(grey.data(), width, height, width); }
};

TEST(TextHeight, MeasuresTheCommonestHeightOfTheLinesOfLetters) {
  // Ten strips across: ten runs a line.
  EXPECT_EQ(Page(240, 200).line(10, 12).line(40, 12).line(80, 12).measured(), 12);
  EXPECT_EQ(Page(240, 200).line(10, 8).line(40, 12).line(80, 8).line(120, 12).line(160, 8).measured(), 8);
  // Of equally common heights, the shorter.
  EXPECT_EQ(Page(240, 200).line(10, 12).line(40, 12).line(80, 9).line(120, 9).measured(), 9);
  // A line that starts mid-page counts in the strips it reaches.
  EXPECT_EQ(Page(240, 200).line(10, 12).line(40, 12).line(80, 9).line(120, 9, 120).measured(), 12);
}

TEST(TextHeight, LeavesOutWhatIsNotLetters) {
  Page page(240, 400);
  page.line(10, 10).line(40, 10);
  page.line(70, 2).line(80, 2).line(90, 2);                                               // rules
  page.line(100, 40).line(150, 40).line(200, 40);                                         // pictures
  page.line(250, 12, 0, 240, 220).line(270, 12, 0, 240, 220).line(290, 12, 0, 240, 220);  // faint shading
  EXPECT_EQ(page.measured(), 10);
  // Lines cut off by the top or the bottom of the page are not measured.
  EXPECT_EQ(Page(240, 100).line(0, 15).line(30, 10).line(60, 10).line(85, 15).measured(), 10);
}

TEST(TextHeight, TellsNothingWithoutEnoughText) {
  EXPECT_EQ(Page(240, 100).measured(), 0);
  // One line across ten strips: ten runs, too few.
  EXPECT_EQ(Page(240, 100).line(10, 12).measured(), 0);
  EXPECT_EQ(Page(240, 100).line(10, 40).line(60, 30).measured(), 0);
}

TEST(TextHeight, ReadingScaleOnlyForTextThatStaysLegible) {
  struct Case {
    int height;
    double scale;
  } cases[] = {
      {0, 1.0},  // unknown
      {8, 1.0},
      {10, 1.0},  // 8 rows at the reading scale: too small
      {11, kReadingScale},
      {20, kReadingScale},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(readingScale(c.height), c.scale) << c.height;
}

}  // namespace
}  // namespace db
