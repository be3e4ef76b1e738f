#include "platform/halving.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define DESKBRIDGE_AVX2 1
#endif

namespace db {

namespace {

#ifdef DESKBRIDGE_AVX2
// Sums of each channel of pixel pairs 0+1, 2+3, ... of 8 pixels, in 16 bits:
// each pixel's channels laid beside those of its neighbour, so that one
// multiply-add by ones sums each pair.
__attribute__((target("avx2"))) inline __m256i pairSums(const uint8_t* p) {
  const __m256i order = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3, 7,
                                         8, 12, 9, 13, 10, 14, 11, 15);
  __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  return _mm256_maddubs_epi16(_mm256_shuffle_epi8(v, order), _mm256_set1_epi8(1));
}

// The output pixels [0, n) of a halving row with AVX2, n the largest
// multiple of 8 up to w; returns n. The same sums, and so the same pixels,
// as the plain loop.
__attribute__((target("avx2"))) int halveRowAvx2(const uint8_t* a, const uint8_t* b, uint8_t* out, int w) {
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    const uint8_t *ra = a + 8 * x, *rb = b + 8 * x;
    __m256i lo = _mm256_srli_epi16(_mm256_add_epi16(pairSums(ra), pairSums(rb)), 2);            // out 0-3
    __m256i hi = _mm256_srli_epi16(_mm256_add_epi16(pairSums(ra + 32), pairSums(rb + 32)), 2);  // out 4-7
    // Packing works within each half: out 0 1 4 5 | 2 3 6 7, put in order.
    __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), packed);
  }
  return x;
}

// Whether the processor has AVX2, read once at start-up (its features read
// first: this may run before the compiler runtime reads them itself).
const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

}  // namespace

void halveRow(const uint8_t* a, const uint8_t* b, uint8_t* out, int w) {
  int x = 0;
#ifdef DESKBRIDGE_AVX2
  if (kHasAvx2) x = halveRowAvx2(a, b, out, w);
#endif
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
