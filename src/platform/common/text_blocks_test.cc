#include "platform/common/text_blocks.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace db {
namespace {

// A white page with "text" (dark and light pixels that change from row to
// row and from column to column) in the given rectangles.
struct Page {
  int width, height;
  std::vector<uint8_t> grey;
  Page(int w, int h) : width(w), height(h), grey(size_t(w) * h, 255) {}
  uint8_t& at(int x, int y) { return grey[size_t(y) * width + x]; }
  Page& text(int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) at(x, y) = (x + y) % 3 ? 255 : 0;
    return *this;
  }
  Page& rows(int y0, int y1) { return text(0, y0, width, y1); }
  Page& fill(int x0, int y0, int x1, int y1, uint8_t level) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) at(x, y) = level;
    return *this;
  }
  Page& column(int x, uint8_t level) {
    for (int y = 0; y < height; ++y) at(x, y) = level;
    return *this;
  }
  Page& gradient() {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (at(x, y) == 255) at(x, y) = uint8_t(255 - y / 2);
    return *this;
  }
};

using Rects = std::vector<std::array<int, 4>>;

Rects blocksOf(const Page& p, int count) {
  Rects out;
  for (const Block& b : textBlocks(p.grey.data(), p.width, p.height, p.width, count))
    out.push_back({b.x, b.y, b.width, b.height});
  return out;
}

TEST(TextBlocksTest, CutsOnlyInTheMiddleOfWideBlankGaps) {
  struct Case {
    std::string name;
    Page page;
    int count;
    Rects want;
  };
  std::vector<Case> cases{
      {"blank page", Page(50, 100), 2, {{0, 0, 50, 100}}},
      {"one block wanted", Page(50, 100).rows(10, 30).rows(60, 80), 1, {{0, 0, 50, 100}}},
      {"gap of 30 rows", Page(50, 100).rows(10, 30).rows(60, 80), 2, {{0, 0, 50, 45}, {0, 45, 50, 55}}},
      {"gap of 12 white rows, the least",
       Page(50, 100).rows(10, 40).rows(52, 80),
       2,
       {{0, 0, 50, 46}, {0, 46, 50, 54}}},
      {"gap of 11 white rows", Page(50, 100).rows(10, 40).rows(51, 80), 2, {{0, 0, 50, 100}}},
      {"borders and gradients run through gaps",
       Page(50, 100).rows(10, 30).rows(60, 80).column(0, 0).column(49, 90).gradient(),
       2,
       {{0, 0, 50, 45}, {0, 45, 50, 55}}},
      {"text only at the top: no empty block", Page(50, 100).rows(10, 30), 2, {{0, 0, 50, 100}}},
      {"columns side by side",
       Page(100, 50).text(5, 5, 30, 45).text(60, 5, 95, 45),
       2,
       {{0, 0, 45, 50}, {45, 0, 55, 50}}},
      {"words of one line: 23 blank columns",
       Page(100, 50).text(5, 5, 40, 45).text(64, 5, 95, 45),
       2,
       {{0, 0, 100, 50}}},
      {"more blocks than gaps", Page(50, 100).rows(10, 30).rows(60, 80), 4, {{0, 0, 50, 45}, {0, 45, 50, 55}}},
      {"empty page", Page(0, 0), 2, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(blocksOf(c.page, c.count), c.want) << c.name;
}

TEST(TextBlocksTest, TheBusiestBlockIsCutWhereItHalves) {
  // Two columns; the right one holds a full block at the top, then three
  // narrow ones. The columns are cut apart first (the even split), then the
  // right column where its detail halves, not in its first gap.
  Page p(200, 200);
  p.text(5, 5, 40, 190);
  p.text(100, 5, 195, 45).text(100, 60, 120, 80).text(100, 95, 195, 135).text(100, 150, 120, 190);
  EXPECT_EQ(blocksOf(p, 2), (Rects{{0, 0, 70, 200}, {70, 0, 130, 200}}));
  EXPECT_EQ(blocksOf(p, 3), (Rects{{0, 0, 70, 200}, {70, 0, 130, 88}, {70, 88, 130, 112}}));
  // Reading order, and the detail of each block for sharing them out.
  auto blocks = textBlocks(p.grey.data(), p.width, p.height, p.width, 3);
  EXPECT_GT(blocks[1].detail, 0);
  EXPECT_EQ(blocks[0].detail + blocks[1].detail + blocks[2].detail,
            textBlocks(p.grey.data(), p.width, p.height, p.width, 1)[0].detail);
}

TEST(TextBlocksTest, CutsRunThroughAsFewLinesAsTheyCan) {
  // Three columns; the more even cut, left of the middle one, would run
  // through a bar in its gap, so the cut right of it is taken.
  Page p(200, 100);
  p.text(5, 5, 50, 95).text(80, 5, 120, 95).text(160, 5, 195, 95);
  EXPECT_EQ(blocksOf(p, 2), (Rects{{0, 0, 65, 100}, {65, 0, 135, 100}}));
  p.fill(51, 51, 80, 54, 30);
  EXPECT_EQ(blocksOf(p, 2), (Rects{{0, 0, 140, 100}, {140, 0, 60, 100}}));
}

}  // namespace
}  // namespace db
