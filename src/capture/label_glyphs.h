// A mark's label: its layout, and its shaped glyphs kept to be drawn
// straight with cairo (the same pixels as pango_cairo_show_layout, without
// pango's renderer each time).
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <memory>
#include <string>
#include <vector>

namespace db {

// A layout of text in the label font (bold sans-serif) at an absolute size
// in pixels. The output surfaces are all image surfaces drawn untransformed,
// so a layout made with one cr draws the same pixels on any other.
PangoLayout* labelLayout(cairo_t* cr, const std::string& text, double size);

// The glyph runs of a one-line layout, in pango units from its origin.
class LabelGlyphs {
 public:
  // The runs of layout; empty() when it cannot be drawn this way (several
  // lines, glyphs pango draws as boxes of their own, a font without cairo).
  explicit LabelGlyphs(PangoLayout* layout);
  bool empty() const { return runs_.empty(); }
  // Draws the glyphs with the layout's top-left corner at cr's current point,
  // in cr's source, as pango_cairo_show_layout would.
  void show(cairo_t* cr) const;

 private:
  struct Run {
    std::shared_ptr<cairo_scaled_font_t> font;
    int x = 0, y = 0;  // the run's baseline origin
    std::vector<unsigned long> index;
    std::vector<int> dx, dy;  // each glyph's offset from the origin
  };
  std::vector<Run> runs_;
};

}  // namespace db
