#include "capture/render.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include "capture/downscale.h"
#include "capture/jpeg.h"
#include "capture/label_glyphs.h"
#include "core/args.h"
#include "core/failure.h"

namespace db {

namespace {

// Mark colour (red, green, blue), stroke alpha and geometry in output pixels.
constexpr double kMarkR = 0.98, kMarkG = 0.27, kMarkB = 0.36;
constexpr double kStrokeAlpha = 0.9;
constexpr double kLineWidth = 1.5;
constexpr double kInset = 0.75;

// Label layouts already shaped, by font size and text, with their glyphs:
// agents mark the same elements capture after capture, and shaping a label
// costs more than drawing it. Kept up to kMaxLabelLayouts, then started
// afresh.
struct Label {
  PangoLayout* layout;
  LabelGlyphs glyphs;
  PangoRectangle logical;  // the layout's logical extents
};

class LabelLayouts {
 public:
  ~LabelLayouts() { clear(); }
  // The label of text in the label font of the given size, shaped once.
  const Label& get(cairo_t* cr, const std::string& text, double size);

 private:
  void clear() {
    for (auto& [key, label] : labels_) g_object_unref(label.layout);
    labels_.clear();
  }
  std::map<std::pair<double, std::string>, Label> labels_;
};

constexpr size_t kMaxLabelLayouts = 512;

// The output surface, the label layouts, kept between requests.
struct RenderBuffers {
  SurfaceCache cache;  // the output
  LabelLayouts labels;
  std::mutex mu;
};

RenderBuffers& buffers() {
  static RenderBuffers b;
  return b;
}

const Label& LabelLayouts::get(cairo_t* cr, const std::string& text, double size) {
  auto key = std::make_pair(size, text);
  if (auto it = labels_.find(key); it != labels_.end()) return it->second;
  if (labels_.size() >= kMaxLabelLayouts) clear();
  PangoLayout* layout = labelLayout(cr, text, size);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  return labels_.emplace(key, Label{layout, LabelGlyphs(layout), logical}).first->second;
}

// Strokes the mark inside its area and puts its label box on its top edge,
// or moved down inside the image at the top.
void drawMark(cairo_t* cr, LabelLayouts& labels, const Mark& m, const Captured& c, double kx, double ky,
              double fontSize) {
  Rect r = Rect{(m.rect.x - c.rect.x) * kx, (m.rect.y - c.rect.y) * ky, m.rect.w * kx, m.rect.h * ky}.standardized();
  if (r.w >= 2 * kInset && r.h >= 2 * kInset) {
    cairo_set_source_rgba(cr, kMarkR, kMarkG, kMarkB, kStrokeAlpha);
    cairo_set_line_width(cr, kLineWidth);
    cairo_rectangle(cr, r.x + kInset, r.y + kInset, r.w - 2 * kInset, r.h - 2 * kInset);
    cairo_stroke(cr);
  }
  const Label& label = labels.get(cr, m.n, fontSize);
  double tw = static_cast<double>(label.logical.width) / PANGO_SCALE;
  double th = static_cast<double>(label.logical.height) / PANGO_SCALE;
  double boxTop = std::max(0.0, r.y - th - 2);
  cairo_set_source_rgba(cr, kMarkR, kMarkG, kMarkB, 1.0);
  cairo_rectangle(cr, r.x, boxTop, tw + 6, th + 2);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_move_to(cr, r.x + 3, boxTop + 1);
  // The kept glyphs draw pango's pixels without its renderer.
  if (label.glyphs.empty())
    pango_cairo_show_layout(cr, label.layout);
  else
    label.glyphs.show(cr);
}

// Draws the marks that are well formed, in order.
void drawMarks(cairo_surface_t* out, const Captured& c, const std::vector<Mark>& marks, LabelLayouts& labels) {
  double kx = cairo_image_surface_get_width(out) / c.rect.width();
  double ky = cairo_image_surface_get_height(out) / c.rect.height();
  cairo_t* cr = cairo_create(out);
  double size = labelFontSize(kx);
  for (const auto& m : marks) drawMark(cr, labels, m, c, kx, ky, size);
  cairo_destroy(cr);
}

std::vector<Mark> marksOf(const json& marks) {
  std::vector<Mark> out;
  if (!marks.is_array()) return out;
  for (const auto& m : marks)
    if (auto mark = markOf(m)) out.push_back(*mark);
  return out;
}

// Encodes a surface's pixels; throws when nothing comes out.
Rendered encode(cairo_surface_t* s) {
  cairo_surface_flush(s);
  Rendered r;
  r.width = cairo_image_surface_get_width(s);
  r.height = cairo_image_surface_get_height(s);
  r.jpeg = encodeJpeg(cairo_image_surface_get_data(s), r.width, r.height, cairo_image_surface_get_stride(s));
  if (r.jpeg.empty()) throw Failure("Couldn't encode the capture.");
  return r;
}

}  // namespace

std::pair<int, int> outputSize(int width, int height, int64_t maxWidth) {
  if (maxWidth >= width) return {width, height};
  if (maxWidth <= 0) return {1, 1};
  // Exact integer truncation of height * maxWidth / width.
  int64_t h = static_cast<int64_t>(height) * maxWidth / width;
  return {static_cast<int>(maxWidth), static_cast<int>(std::max<int64_t>(1, h))};
}

double labelFontSize(double kx) { return std::clamp(12 * kx, 10.0, 14.0); }

std::optional<Mark> markOf(const json& m) {
  const json* n = field(m, "n");
  if (!n || !n->is_string()) return std::nullopt;
  auto x = num(field(m, "x")), y = num(field(m, "y")), w = num(field(m, "w")), h = num(field(m, "h"));
  if (!x || !y || !w || !h) return std::nullopt;
  if (!std::isfinite(*x) || !std::isfinite(*y) || !std::isfinite(*w) || !std::isfinite(*h)) return std::nullopt;
  return Mark{n->get<std::string>(), Rect{*x, *y, *w, *h}};
}

Rendered render(const Captured& c, int64_t maxWidth, const json& marks) {
  if (!c.image) throw Failure("Couldn't draw the capture.");
  Halvings halvings(c.image);
  return render(c, maxWidth, marks, halvings);
}

Rendered render(const Captured& c, int64_t maxWidth, const json& marksJson, Halvings& halvings) {
  if (!c.image || cairo_surface_status(halvings.source) != CAIRO_STATUS_SUCCESS)
    throw Failure("Couldn't draw the capture.");
  auto [w, h] = outputSize(c.image.width, c.image.height, maxWidth);
  std::vector<Mark> marks = marksOf(marksJson);
  // Unscaled and unmarked: the captured pixels are encoded as they are.
  if (w == c.image.width && h == c.image.height && marks.empty()) return encode(halvings.source);
  RenderBuffers& b = buffers();
  std::lock_guard lock(b.mu);
  cairo_surface_t* out = b.cache.sized(0, w, h);
  if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) throw Failure("Couldn't draw the capture.");
  halvings.paintOnto(out);
  if (!marks.empty()) drawMarks(out, c, marks, b.labels);
  return encode(out);
}

}  // namespace db
