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

}  // namespace

std::vector<uint8_t> encodeJpeg(const uint8_t* pixels, int width, int height, int stride) {
  Encoder& e = encoder();
  std::lock_guard lock(e.mu);
  if (!e.handle) return {};
  unsigned long need = tjBufSize(width, height, TJSAMP_420);
  if (need == static_cast<unsigned long>(-1) || need > 0x7fffffffUL) return {};
  if (need > e.capacity) {
    tjFree(e.buffer);
    e.buffer = tjAlloc(static_cast<int>(need));
    e.capacity = e.buffer ? need : 0;
    if (!e.buffer) return {};
  }
  unsigned long size = e.capacity;
  if (tjCompress2(e.handle, pixels, width, stride, height, kPixelFormat, &e.buffer, &size, TJSAMP_420, kJpegQuality,
                  TJFLAG_NOREALLOC) != 0)
    return {};
  return std::vector<uint8_t>(e.buffer, e.buffer + size);
}

}  // namespace db
