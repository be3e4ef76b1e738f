#include "capture/thumb.h"

#include <glib.h>
#include <gtest/gtest.h>

#include "capture/pixels_testutil.h"
#include "platform/halving.h"

namespace db {
namespace {

std::vector<uint8_t> bytesOf(const Thumb& t) {
  gsize n = 0;
  guchar* raw = g_base64_decode(t.base64.c_str(), &n);
  std::vector<uint8_t> out(raw, raw + n);
  g_free(raw);
  return out;
}

TEST(ThumbTest, SixtyFourWideWithRoundedHeight) {
  struct Case {
    int w, h, thumbH;
  };
  // 1000 by 10 gives 0.64, rounded to 1; 100 by 150 gives 96, so tall images grow beyond 64 rows.
  for (const auto& c :
       std::vector<Case>{{1000, 10, 1}, {100, 150, 96}, {2880, 1800, 40}, {3024, 1964, 42}, {10, 10, 64}}) {
    Thumb t = thumb(test::solidImage(c.w, c.h));
    EXPECT_EQ(t.width, 64);
    EXPECT_EQ(t.height, c.thumbH) << c.w << "x" << c.h;
    EXPECT_EQ(bytesOf(t).size(), 64u * c.thumbH);
  }
  // 64 * 0.5 rounds half away from zero.
  EXPECT_EQ(thumbHeight(128, 1), 1);
  EXPECT_EQ(thumbHeight(256, 2), 1);
  // 64 * 3 / 128 is 1.5 and rounds to 2, a result the minimum of 1 cannot produce.
  EXPECT_EQ(thumbHeight(128, 3), 2);
}

TEST(ThumbTest, RawGreyRowsFromTheTop) {
  // Top half black, bottom half white; a red block at the bottom right.
  Image img = test::solidImage(640, 400, 0xffffffff);
  auto* px = reinterpret_cast<uint32_t*>(img.pixels->data());
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x) {
      if (y < 200)
        px[y * 640 + x] = 0xff000000;
      else if (x >= 320 && y >= 300)
        px[y * 640 + x] = 0xffff0000;
    }
  Thumb t = thumb(img);
  ASSERT_EQ(t.height, 40);
  auto g = bytesOf(t);
  // The scale is one tenth, so row 5, column 10 shows the source near (100, 50), well away from
  // the colour borders.
  EXPECT_EQ(g[5 * 64 + 10], 0);         // black
  EXPECT_EQ(g[25 * 64 + 10], 255);      // white
  EXPECT_NEAR(g[35 * 64 + 50], 77, 2);  // red as grey
  EXPECT_EQ(t.base64.find('\n'), std::string::npos);
  EXPECT_EQ(t.base64.size() % 4, 0u);
}

TEST(ThumbTest, TheSameFromTheImagesOwnHalf) {
  // Varied pixels, so that every level of the halvings differs.
  Image img = test::solidImage(1920, 1080);
  auto* px = reinterpret_cast<uint32_t*>(img.pixels->data());
  uint32_t v = 7;
  for (size_t i = 0; i < size_t(1920) * 1080; ++i) px[i] = 0xff000000u | ((v = v * 1103515245u + 12345u) >> 8);
  Thumb plain = thumb(img);
  auto half = std::make_shared<Image>(test::solidImage(960, 540, 0));
  halveRows(img, *half, 0, 540);
  img.half = half;
  EXPECT_EQ(thumb(img).base64, plain.base64);
  auto quarter = std::make_shared<Image>(test::solidImage(480, 270, 0));
  halveRows(*half, *quarter, 0, 270);
  half->half = quarter;
  EXPECT_EQ(thumb(img).base64, plain.base64);
  // A half that is not what the pixels give shows: it is what is used.
  quarter->pixels->assign(quarter->pixels->size(), 0);
  EXPECT_NE(thumb(img).base64, plain.base64);
}

}  // namespace
}  // namespace db
