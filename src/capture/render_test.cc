/*
 * Checks how a capture becomes a marked JPEG: first the size, font and mark-reading rules on their
 * own, then whole renders. The drawing tests decode the JPEG again and sample single pixels, so
 * they depend on geometry and rough colour, not on encoder details. Marks are given in global
 * screen points and sampled in output pixels, so expected positions follow from the capture's
 * origin and scale.
 */
#include "capture/render.h"

#include <gtest/gtest.h>

#include "capture/pixels_testutil.h"

namespace db {
namespace {

using test::decodeJpeg;
using test::solidImage;

TEST(RenderTest, OutputSizeNeverEnlargesAndTruncates) {
  struct Case {
    int w, h;
    int64_t maxWidth;
    int outW, outH;
  };
  // 3024 by 1964 at 1280 gives a height of 831.3, cut to 831. 1000 by 3 at 300 gives 0.9, which
  // would truncate to 0 and is raised to 1; zero and negative limits also end at 1 by 1.
  for (const auto& c : std::vector<Case>{{2880, 1800, 1280, 1280, 800},
                                         {3024, 1964, 1280, 1280, 831},
                                         {1000, 500, 4000, 1000, 500},
                                         {1000, 500, 1000, 1000, 500},
                                         {800, 600, 0, 1, 1},
                                         {800, 600, -7, 1, 1},
                                         {1000, 3, 300, 300, 1}}) {
    EXPECT_EQ(outputSize(c.w, c.h, c.maxWidth), std::make_pair(c.outW, c.outH))
        << c.w << "x" << c.h << " " << c.maxWidth;
  }
}

TEST(RenderTest, WritesJpegOfTheOutputSize) {
  for (auto [w, h, max, outW, outH] : std::vector<std::tuple<int, int, int64_t, int, int>>{
           {2880, 1800, 1280, 1280, 800}, {3024, 1964, 1280, 1280, 831}, {300, 200, 0, 1, 1}}) {
    // The screen area is half the pixel size, as on a display with two pixels per point; the
    // output size must follow the pixels, not the points.
    Rendered r = render(Captured{solidImage(w, h, 0xff336699), Rect{0, 0, w / 2.0, h / 2.0}}, max, json::array());
    auto d = decodeJpeg(r.jpeg);
    EXPECT_EQ(std::make_pair(r.width, r.height), std::make_pair(outW, outH));
    EXPECT_EQ(std::make_pair(d.width, d.height), std::make_pair(outW, outH));
    // The colour survives scaling and encoding.
    auto p = d.at(outW / 2, outH / 2);
    // JPEG is lossy, so each channel may be off by a few levels.
    EXPECT_NEAR(p.r, 0x33, 3);
    EXPECT_NEAR(p.g, 0x66, 3);
    EXPECT_NEAR(p.b, 0x99, 3);
  }
}

TEST(RenderTest, LabelFontFollowsTheHorizontalScaleWithinBounds) {
  // The size is 12 times the scale, held between 10 and 14: 0.5 would give 6 and 2 would give 24.
  EXPECT_EQ(labelFontSize(0.5), 10);
  EXPECT_EQ(labelFontSize(1), 12);
  EXPECT_DOUBLE_EQ(labelFontSize(1.1), 13.2);
  EXPECT_EQ(labelFontSize(2), 14);
}

TEST(RenderTest, MarksReadNumbersAndNumericStringsAndSkipTheRest) {
  EXPECT_EQ(markOf(json{{"n", "1"}, {"x", "120"}, {"y", 5}, {"w", 10}, {"h", 10}})->rect, (Rect{120, 5, 10, 10}));
  // In turn: a label that is a number, a coordinate that is no number, a missing "h", and "inf",
  // which parses as a number but is not finite.
  for (const json& bad :
       {json{{"n", 1}, {"x", 1}, {"y", 1}, {"w", 1}, {"h", 1}},
        json{{"n", "a"}, {"x", "abc"}, {"y", 1}, {"w", 1}, {"h", 1}}, json{{"n", "a"}, {"x", 1}, {"y", 1}, {"w", 1}},
        json{{"n", "a"}, {"x", "inf"}, {"y", 1}, {"w", 1}, {"h", 1}}})
    EXPECT_FALSE(markOf(bad)) << bad;
}

// A white 400 by 300 pixel capture of the screen area (1000, 500, 400, 300):
// one output pixel per point.
Captured whiteCapture() { return Captured{solidImage(400, 300), Rect{1000, 500, 400, 300}}; }

json mark(const char* n, double x, double y, double w, double h) {
  return json{{"n", n}, {"x", x}, {"y", y}, {"w", w}, {"h", h}};
}

TEST(RenderTest, MarkStrokeLiesInsideTheMarkAndTheLabelSitsAboveIt) {
  // Taking off the capture's origin (1000, 500) puts the mark at (100, 100). The limit of 1280
  // does not enlarge the 400-pixel image, so the scale stays 1.
  Rendered r = render(whiteCapture(), 1280, json::array({mark("7", 1100, 600, 60, 40)}));
  auto d = decodeJpeg(r.jpeg);
  // The mark covers pixels 100..159 by 100..139; its 1.5-pixel line is inside.
  EXPECT_TRUE(d.at(100, 120).reddish());
  EXPECT_TRUE(d.at(159, 120).reddish());
  EXPECT_TRUE(d.at(130, 139).reddish());
  // The white samples keep four or five pixels away from the stroke, because JPEG compression
  // smears colour around sharp edges.
  EXPECT_TRUE(d.at(96, 120).whitish());
  EXPECT_TRUE(d.at(164, 120).whitish());
  EXPECT_TRUE(d.at(130, 120).whitish());
  EXPECT_TRUE(d.at(130, 144).whitish());
  // The label box stands on the mark's top edge, outside the mark.
  EXPECT_TRUE(d.at(101, 96).reddish());
  // Red at y 86 and white at y 76 bound the height of the label box; white at x 150 shows that it
  // is narrower than the mark.
  EXPECT_TRUE(d.at(101, 86).reddish());
  EXPECT_TRUE(d.at(101, 76).whitish());
  EXPECT_TRUE(d.at(150, 92).whitish());
}

TEST(RenderTest, LabelAtTheTopEdgeMovesInsideTheImage) {
  // This mark starts at the capture's origin, so it maps to (0, 0) and leaves no room for a label
  // above it.
  Rendered r = render(whiteCapture(), 1280, json::array({mark("12", 1000, 500, 80, 60)}));
  auto d = decodeJpeg(r.jpeg);
  EXPECT_TRUE(d.at(2, 2).reddish());
  EXPECT_TRUE(d.at(2, 10).reddish());
  EXPECT_TRUE(d.at(0, 30).reddish());  // the left stroke below the box
  EXPECT_TRUE(d.at(40, 30).whitish());
}

TEST(RenderTest, MarksScaleWithTheOutput) {
  // 800 by 600 pixels for 400 by 300 points, written 400 wide: kx = ky = 1.
  Captured c{solidImage(800, 600), Rect{0, 0, 400, 300}};
  // The mark covers output pixels 100 to 199 across and 100 to 149 down. Placed by the source's
  // 800-pixel width, it would start at x 200 and miss these samples.
  auto d = decodeJpeg(render(c, 400, json::array({mark("1", 100, 100, 100, 50)})).jpeg);
  EXPECT_EQ(d.width, 400);
  EXPECT_TRUE(d.at(100, 125).reddish());
  EXPECT_TRUE(d.at(199, 125).reddish());
  EXPECT_TRUE(d.at(150, 125).whitish());
}

TEST(RenderTest, NumericStringMarksDrawLikeNumbersAndBadMarksDrawNothing) {
  Captured c = whiteCapture();
  auto plain = render(c, 1280, json::array()).jpeg;
  auto numbers = render(c, 1280, json::array({mark("3", 1120, 560, 50, 50)})).jpeg;
  json asStrings = json::array({json{{"n", "3"}, {"x", "1120"}, {"y", "560"}, {"w", "50"}, {"h", "50"}}});
  // Comparing whole JPEGs works because equal pixels encode to equal bytes here.
  EXPECT_EQ(render(c, 1280, asStrings).jpeg, numbers);
  // Without this check the comparison above would also pass if no marks were drawn at all.
  EXPECT_NE(numbers, plain);
  json bad = json::array({json{{"n", "3"}, {"x", "abc"}, {"y", 560}, {"w", 50}, {"h", 50}},
                          json{{"n", 3}, {"x", 1120}, {"y", 560}, {"w", 50}, {"h", 50}}});
  EXPECT_EQ(render(c, 1280, bad).jpeg, plain);
}

TEST(RenderTest, LaterMarksCoverEarlierOnes) {
  Captured c = whiteCapture();
  auto d =
      decodeJpeg(render(c, 1280, json::array({mark("1", 1100, 600, 60, 40), mark("2", 1050, 550, 100, 100)})).jpeg);
  // The second mark's label box (above y 50) lies over nothing of the first;
  // the first mark's left stroke at x 100 remains where nothing covers it.
  EXPECT_TRUE(d.at(100, 120).reddish());
  // The second mark starts at (50, 50), so this point lies in its label, ten pixels above its top
  // edge.
  EXPECT_TRUE(d.at(51, 40).reddish());
}

}  // namespace
}  // namespace db
