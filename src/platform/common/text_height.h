// How tall the text of a page of screen pixels is, measured without reading
// it, so that a page of large text can be read at fewer pixels.
#pragma once

#include <cstdint>

namespace db {

// Columns a strip of the height measure spans: about two letters.
constexpr int kHeightStrip = 24;

// The commonest height in rows (the shorter of equals) of the runs of 4 to
// 20 drawn rows between undrawn ones, in strips `kHeightStrip` columns wide
// of the grey page (8 bits a pixel, `stride` bytes a row): the height of
// most of its letters from the top of the tallest to the foot of the line.
// A row of a strip is drawn when a pixel in it differs from its left
// neighbour by more than a faint edge. 0 when no height is common enough to
// tell (little or no text).
int textHeight(const uint8_t* grey, int width, int height, int stride);

// The scale a page is read at: kReadingScale when its text, `height` rows
// tall (from textHeight), is still kLeastReadHeight rows tall at that scale;
// otherwise 1.
double readingScale(int height);

// Scale of a page of large text. The engine reads each line at a height of
// its own, so a smaller page saves its layout and thresholding work, not
// its reading of the lines.
constexpr double kReadingScale = 0.8;
// The least text height, as textHeight measures it, that a scaled page may
// have.
constexpr double kLeastReadHeight = 8.8;

}  // namespace db
