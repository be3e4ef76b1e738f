/*
 * Compresses pixels with one process-wide encoder and shrinks a JPEG to a byte limit. fitJpeg
 * decodes the original at ever smaller scales and hands each result to encodeJpeg, which holds the
 * encoder's lock until the output is copied out. Decoding opens its own handle per call and so
 * needs no lock.
 */
#include "capture/jpeg.h"

#include <turbojpeg.h>

#include <bit>
#include <mutex>

namespace db {

namespace {

// ARGB32 words in memory: B, G, R, A bytes on little-endian machines.
constexpr int kPixelFormat = std::endian::native == std::endian::little ? TJPF_BGRX : TJPF_XRGB;

// The compressor and its output buffer, kept between requests.
struct Encoder {
  tjhandle handle = tjInitCompress();
  unsigned char* buffer = nullptr;
  unsigned long capacity = 0;
  std::mutex mu;
};

Encoder& encoder() {
  static Encoder e;
  return e;
}

// Decodes a JPEG scaled by num/denom into ARGB32 pixels; false when it cannot.
bool decodeScaled(const std::vector<uint8_t>& jpeg, int num, int denom, std::vector<uint8_t>& pixels, int& width,
                  int& height) {
  tjhandle h = tjInitDecompress();
  if (!h) return false;
  int w = 0, hgt = 0, subsamp = 0, colorspace = 0;
  bool ok = tjDecompressHeader3(h, jpeg.data(), jpeg.size(), &w, &hgt, &subsamp, &colorspace) == 0;
  if (ok) {
    // TJSCALED rounds up: a width of 1201 at 1/2 gives 601.
    width = TJSCALED(w, (tjscalingfactor{num, denom}));
    height = TJSCALED(hgt, (tjscalingfactor{num, denom}));
    pixels.assign(static_cast<size_t>(width) * height * 4, 0);
    ok = tjDecompress2(h, jpeg.data(), jpeg.size(), pixels.data(), width, width * 4, height, kPixelFormat, 0) == 0;
  }
  tjDestroy(h);
  return ok;
}

}  // namespace

std::vector<uint8_t> fitJpeg(const std::vector<uint8_t>& jpeg, size_t maxBytes, int& width, int& height) {
  std::vector<uint8_t> pixels;
  // Decoding comes before the size check, so that a JPEG that fits still has its dimensions
  // reported and a broken one gives an empty result.
  if (!decodeScaled(jpeg, 1, 1, pixels, width, height)) return {};
  if (jpeg.size() <= maxBytes) return jpeg;
  // Larger scales come first, so the first result that fits is the largest. Each try decodes the
  // original, which avoids piling up compression losses.
  for (int denom : {2, 4, 8}) {
    if (!decodeScaled(jpeg, 1, denom, pixels, width, height)) return {};
    auto smaller = encodeJpeg(pixels.data(), width, height, width * 4);
    if (!smaller.empty() && smaller.size() <= maxBytes) return smaller;
  }
  return {};
}

std::vector<uint8_t> encodeJpeg(const uint8_t* pixels, int width, int height, int stride) {
  Encoder& e = encoder();
  std::lock_guard lock(e.mu);
  if (!e.handle) return {};
  unsigned long need = tjBufSize(width, height, TJSAMP_420);
  if (need == static_cast<unsigned long>(-1) || need > 0x7fffffffUL) return {};
  if (need > e.capacity) {
    tjFree(e.buffer);
    e.buffer = tjAlloc(static_cast<int>(need));
    // A failed allocation leaves capacity at 0, so the next call allocates again.
    e.capacity = e.buffer ? need : 0;
    if (!e.buffer) return {};
  }
  unsigned long size = e.capacity;
  // TJFLAG_NOREALLOC keeps the library from replacing e.buffer, which would leave capacity out of
  // step with it.
  if (tjCompress2(e.handle, pixels, width, stride, height, kPixelFormat, &e.buffer, &size, TJSAMP_420, kJpegQuality,
                  TJFLAG_NOREALLOC) != 0)
    return {};
  return std::vector<uint8_t>(e.buffer, e.buffer + size);
}

}  // namespace db
