#include "platform/halving.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace db {

void halveRow(const uint8_t* a, const uint8_t* b, uint8_t* out, int w) {
  int x = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  // Eight pixels of each row in, four out: channels widened to 16 bits,
  // summed down the column, then across each pair of pixels.
  auto pairs = [&](__m128i top, __m128i bottom, bool high) {
    __m128i s = high ? _mm_add_epi16(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero))
                     : _mm_add_epi16(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero));
    return _mm_add_epi16(s, _mm_srli_si128(s, 8));
  };
  for (; x + 4 <= w; x += 4) {
    __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8 * x));
    __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8 * x + 16));
    __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * x));
    __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * x + 16));
    __m128i q0 = _mm_srli_epi16(_mm_unpacklo_epi64(pairs(a0, b0, false), pairs(a0, b0, true)), 2);
    __m128i q1 = _mm_srli_epi16(_mm_unpacklo_epi64(pairs(a1, b1, false), pairs(a1, b1, true)), 2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_packus_epi16(q0, q1));
  }
#endif
  for (; x < w; ++x)
    for (int c = 0; c < 4; ++c)
      out[4 * x + c] = static_cast<uint8_t>((a[8 * x + c] + a[8 * x + 4 + c] + b[8 * x + c] + b[8 * x + 4 + c]) >> 2);
}

void halveRows(const Image& img, Image& half, int y0, int y1) {
  const uint8_t* src = img.pixels->data();
  uint8_t* dst = half.pixels->data();
  for (int y = y0; y < y1; ++y)
    halveRow(src + size_t(2 * y) * img.stride, src + size_t(2 * y + 1) * img.stride, dst + size_t(y) * half.stride,
             half.width);
}

}  // namespace db
