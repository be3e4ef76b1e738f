#include "capture/label_glyphs.h"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cstring>
#include <string>
#include <vector>

namespace db {
namespace {

// The label drawn at (x, y) on a red box, by pango or from its glyphs.
std::vector<uint8_t> drawn(PangoLayout* layout, double x, double y, bool glyphs) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 120, 40);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgba(cr, 0.98, 0.27, 0.36, 1.0);
  cairo_rectangle(cr, x - 3, y - 1, 60, 20);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_move_to(cr, x, y);
  if (glyphs)
    LabelGlyphs(layout).show(cr);
  else
    pango_cairo_show_layout(cr, layout);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  const uint8_t* p = cairo_image_surface_get_data(s);
  std::vector<uint8_t> out(p, p + size_t(cairo_image_surface_get_stride(s)) * 40);
  cairo_surface_destroy(s);
  return out;
}

// The glyphs land on exactly pango's pixels, wherever the label starts
// (positions fall between pixels at most scales) and whatever its size.
TEST(LabelGlyphs, DrawPangosPixels) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(s);
  for (const std::string text : {"1", "20", "117", "Ab", "Save as", "ñé", "x y"})
    for (double size : {10.0, 12.0, 13.5, 14.0})
      for (auto [x, y] : std::vector<std::pair<double, double>>{
               {3, 1}, {29.6667, 1.3333}, {3.125, 7.77}, {12.45, 2.55}, {12.55, 2.45}}) {
        PangoLayout* layout = labelLayout(cr, text, size);
        ASSERT_FALSE(LabelGlyphs(layout).empty()) << text;
        EXPECT_TRUE(drawn(layout, x, y, true) == drawn(layout, x, y, false)) << text << " " << size << " " << x;
        g_object_unref(layout);
      }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

// What pango draws in ways of its own is left to it.
TEST(LabelGlyphs, LeavesSeveralLinesAndMissingGlyphsToPango) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(s);
  for (const std::string text : {"a\nb", "\xef\xbf\xbe"}) {
    PangoLayout* layout = labelLayout(cr, text, 12);
    EXPECT_TRUE(LabelGlyphs(layout).empty()) << text;
    g_object_unref(layout);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

}  // namespace
}  // namespace db
