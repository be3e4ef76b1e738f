// Pixel work of the capture service: copying grabbed rows into an image,
// drawing the pointer and scaling.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/image.h"

namespace db::pixels {

// A buffer for an image of width x height, reusing `spare` when nobody else
// holds it (a fresh buffer of a full screen costs far more in page faults
// than the copy itself).
Image makeImage(int width, int height, std::shared_ptr<std::vector<uint8_t>>& spare);

// Copies 32-bit pixel rows (X ZPixmap, depth 24 or 32) into img at (dx, dy),
// making pixels opaque when the source has no alpha.
void copyRows(Image& img, int dx, int dy, const uint8_t* src, int srcStride, int width, int height, bool hasAlpha);

// Buffers kept for the halves of an image, one per level.
using SpareBuffers = std::vector<std::shared_ptr<std::vector<uint8_t>>>;

// copyRows onto the whole of img (the rows are img's size), making its
// halves alongside (img.half, its half and so on, as long as both sizes are
// even): each band of rows is halved, and its halves halved again, while
// they are still in the cache, so the halvings read no memory of their own.
// Their buffers are reused from `spareHalves` as makeImage reuses `spare`.
void copyRowsHalving(Image& img, const uint8_t* src, int srcStride, bool hasAlpha, SpareBuffers& spareHalves);

// The two steps of copyRowsHalving: the buffers of img's halves (from
// `spareHalves`), then the copy into img and its halves that the first step
// made.
void makeHalves(Image& img, SpareBuffers& spareHalves);
void copyRowsIntoHalves(Image& img, const uint8_t* src, int srcStride, bool hasAlpha);

// Draws premultiplied ARGB pixels (one per unsigned long, as XFixes gives a
// cursor) over img with its top-left corner at (x, y); its halves follow.
void drawOver(Image& img, int x, int y, const unsigned long* argb, int width, int height);

// img scaled to width x height with a filter that averages when shrinking.
Image scaled(const Image& img, int width, int height);

}  // namespace db::pixels
