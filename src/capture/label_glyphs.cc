#include "capture/label_glyphs.h"

#include <pango/pangocairo.h>

namespace db {

namespace {

// The run's glyphs as pango's cairo renderer places them: empty glyphs left
// out, each at the run's advance so far plus its own offset. False when a
// glyph is one pango draws itself (a box for a missing character); advance
// is the run's width.
template <typename Run>
bool glyphsOf(const PangoGlyphString* glyphs, Run& run, int& advance) {
  advance = 0;
  for (int i = 0; i < glyphs->num_glyphs; ++i) {
    const PangoGlyphInfo& g = glyphs->glyphs[i];
    if (g.glyph & PANGO_GLYPH_UNKNOWN_FLAG) return false;
    if (g.glyph != PANGO_GLYPH_EMPTY) {
      run.index.push_back(g.glyph);
      run.dx.push_back(advance + g.geometry.x_offset);
      run.dy.push_back(g.geometry.y_offset);
    }
    advance += g.geometry.width;
  }
  return true;
}

}  // namespace

PangoLayout* labelLayout(cairo_t* cr, const std::string& text, double size) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Sans Bold");
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  return layout;
}

LabelGlyphs::LabelGlyphs(PangoLayout* layout) {
  if (pango_layout_get_line_count(layout) != 1) return;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  PangoRectangle line;
  pango_layout_iter_get_line_extents(iter, nullptr, &line);
  int baseline = pango_layout_iter_get_baseline(iter);
  PangoLayoutLine* l = pango_layout_iter_get_line_readonly(iter);
  pango_layout_iter_free(iter);
  int runX = 0;
  for (GSList* r = l->runs; r; r = r->next) {
    auto* item = static_cast<PangoGlyphItem*>(r->data);
    PangoFont* font = item->item->analysis.font;
    cairo_scaled_font_t* scaled =
        PANGO_IS_CAIRO_FONT(font) ? pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font)) : nullptr;
    Run run;
    int advance = 0;
    // Runs moved off the line (a rise, letter spacing) are left to pango.
    bool plain = item->y_offset == 0 && item->start_x_offset == 0 && item->end_x_offset == 0;
    if (!scaled || !plain || !glyphsOf(item->glyphs, run, advance)) {
      runs_.clear();
      return;
    }
    run.font = std::shared_ptr<cairo_scaled_font_t>(cairo_scaled_font_reference(scaled), cairo_scaled_font_destroy);
    run.x = line.x + runX;
    run.y = baseline;
    runX += advance;
    runs_.push_back(std::move(run));
  }
}

void LabelGlyphs::show(cairo_t* cr) const {
  double x0 = 0, y0 = 0;
  cairo_get_current_point(cr, &x0, &y0);
  std::vector<cairo_glyph_t> glyphs;
  for (const Run& run : runs_) {
    // The same sums in the same order as pango's renderer, so the same
    // positions to the last bit.
    double bx = x0 + static_cast<double>(run.x) / PANGO_SCALE, by = y0 + static_cast<double>(run.y) / PANGO_SCALE;
    glyphs.resize(run.index.size());
    for (size_t i = 0; i < glyphs.size(); ++i) {
      glyphs[i].index = run.index[i];
      glyphs[i].x = bx + static_cast<double>(run.dx[i]) / PANGO_SCALE;
      glyphs[i].y = run.dy[i] == 0 ? by : by + static_cast<double>(run.dy[i]) / PANGO_SCALE;
    }
    cairo_save(cr);
    cairo_set_scaled_font(cr, run.font.get());
    cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    cairo_restore(cr);
  }
}

}  // namespace db
