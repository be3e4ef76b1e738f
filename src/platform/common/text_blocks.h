// Cutting a page of screen pixels into blocks that can be recognised apart,
// for the engines that share one page.
#pragma once

#include <cstdint>
#include <vector>

namespace db {

// A rectangle of a page, in pixels, and how much is drawn in it (the
// pixels that differ from the one above): roughly the work of reading it.
struct Block {
  int x = 0, y = 0, width = 0, height = 0;
  int64_t detail = 0;
};

// Blank rows or columns that a cut keeps on either side, so that no line of
// text is cut: a blank row is the same as the row above it, a blank column
// the same as the column left of it, throughout the block being cut.
constexpr int kBlockMargin = 5;

// Blank columns between blocks side by side, at least: wider than the space
// between the words of a line, even on a screen at twice the pixels.
constexpr int kLeastColumnGap = 24;

// Blocks a page is cut into, whatever the number of engines that read
// them: enough for two engines to share the work evenly.
constexpr int kPageBlocks = 4;

// Up to `count` blocks covering the grey page (8 bits a pixel, `stride`
// bytes a row), in reading order. The block with the most drawn detail is
// cut in two, again and again, in the middle of a gap of blank rows or
// columns: of the gaps that leave an eighth of its detail or more on each
// side, the one whose middle runs through the fewest lines, then the one
// that halves the detail most evenly. A block without such gaps stays whole.
std::vector<Block> textBlocks(const uint8_t* grey, int width, int height, int stride, int count);

}  // namespace db
