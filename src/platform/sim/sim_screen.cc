// The simulated desktop's screen: captures draw the window list with cairo
// and pango (windows as filled rectangles with title bars, their elements'
// frames and texts, the pointer), so that scaling, marks and text
// recognition run on real pixels. Text recognition is the shared Tesseract
// engine.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "platform/common/tesseract_text.h"
#include "platform/sim/sim_desktop.h"
#include "platform/window_server.h"

namespace db::sim {

namespace {

// Heights and text sizes in points.
constexpr double kTitleBar = 22;
constexpr double kTextSize = 13;
constexpr double kPad = 6;

// Components run from 0 to 1, as cairo expects.
struct Rgb {
  double r, g, b;
};
constexpr Rgb kDesktop{0.23, 0.29, 0.36};
constexpr Rgb kWindow{0.93, 0.93, 0.93};
constexpr Rgb kTitle{0.84, 0.84, 0.84};
constexpr Rgb kBorder{0.55, 0.55, 0.55};
constexpr Rgb kInk{0.1, 0.1, 0.1};
constexpr Rgb kFaint{0.5, 0.5, 0.5};
constexpr Rgb kField{1, 1, 1};
constexpr Rgb kButton{0.98, 0.98, 0.98};

void fill(cairo_t* cr, const Rect& r, Rgb c) {
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
  cairo_rectangle(cr, r.x, r.y, r.w, r.h);
  cairo_fill(cr);
}

// Cairo centres a stroke on its path, so the path is inset by half a unit to keep the line inside
// r. With x = 10 and w = 100 the path runs from 10.5 to 109.5 and the ink from 10 to 110.
void outline(cairo_t* cr, const Rect& r, Rgb c) {
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, r.x + 0.5, r.y + 0.5, r.w - 1, r.h - 1);
  cairo_stroke(cr);
}

// Draws text from the top-left point, clipped to the box.
void text(cairo_t* cr, const std::string& s, const Rect& box, Rgb c, bool bold = false) {
  if (s.empty()) return;
  // A cairo clip can only be narrowed, so the save and restore pair is what stops this box from
  // cutting off later drawing.
  cairo_save(cr);
  cairo_rectangle(cr, box.x, box.y, box.w, box.h);
  cairo_clip(cr);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string(bold ? "Sans Bold" : "Sans");
  // An absolute size is in Pango units and ignores the font resolution: 13 * 1024 = 13312 gives 13
  // units of the context's user space, which are points here.
  pango_font_description_set_absolute_size(font, kTextSize * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, s.data(), static_cast<int>(s.size()));
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
  cairo_move_to(cr, box.x + kPad, box.y + 3);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  cairo_restore(cr);
}

// A missing attribute and one encoded as something other than a string both give the empty string,
// so callers fall through to their next choice.
std::string stringAttr(const Node& n, const char* name) {
  auto it = n.attrs.find(name);
  return it != n.attrs.end() && it->is_string() ? it->get<std::string>() : "";
}

// Expects the scene encoding {"point": [x, y]} and {"size": [w, h]}. A missing attribute or a
// malformed value gives nullopt, so one bad element doesn't fail the capture.
std::optional<Rect> frameOf(const Node& n) {
  auto p = n.attrs.find("AXPosition"), s = n.attrs.find("AXSize");
  if (p == n.attrs.end() || s == n.attrs.end()) return std::nullopt;
  try {
    const json& pt = p->at("point");
    const json& sz = s->at("size");
    return Rect{pt.at(0).get<double>(), pt.at(1).get<double>(), sz.at(0).get<double>(), sz.at(1).get<double>()};
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// What an element shows: secure fields show bullets, never their value.
std::pair<std::string, bool> shownText(const Node& n) {
  // The returned flag is true only for a placeholder, which drawElement paints in the faint
  // colour.
  std::string role = stringAttr(n, "AXRole");
  bool secure = role == "AXSecureTextField" || stringAttr(n, "AXSubrole") == "AXSecureTextField";
  std::string value = secure ? "" : stringAttr(n, "AXValue");
  // The number of bullets is fixed, so the picture doesn't give away the length of the value. Mere
  // presence of AXValue counts, even when it is empty.
  if (secure && n.attrs.contains("AXValue")) value = "\u2022\u2022\u2022\u2022\u2022\u2022";
  if (role == "AXTextField" || role == "AXTextArea" || role == "AXComboBox" || secure) {
    if (!value.empty()) return {value, false};
    return {stringAttr(n, "AXPlaceholderValue"), true};
  }
  // For everything but fields the title wins over the value and the value over the description: a
  // button with title "Save" and value "1" shows "Save".
  std::string title = stringAttr(n, "AXTitle");
  if (!title.empty()) return {title, false};
  if (!value.empty()) return {value, false};
  return {stringAttr(n, "AXDescription"), false};
}

bool isControl(const std::string& role) {
  return role == "AXButton" || role == "AXPopUpButton" || role == "AXMenuButton" || role == "AXCheckBox" ||
         role == "AXRadioButton";
}

bool isField(const std::string& role) {
  return role == "AXTextField" || role == "AXTextArea" || role == "AXComboBox" || role == "AXSecureTextField";
}

// Windows and their ids from the window list, back to front.
struct ListedWindow {
  uint32_t id = 0;
  Rect frame;
  std::string title;
  std::optional<int32_t> pid;
  int64_t layer = 0;
};

// Turns one window-list entry into a drawable window. An entry without the on-screen flag counts
// as off screen, and one without an integer number or complete numeric bounds is skipped; title,
// owner and layer are optional.
std::optional<ListedWindow> listedWindow(const json& e) {
  if (!e.is_object() || !e.value(kCGWindowIsOnscreen, false)) return std::nullopt;
  auto id = e.find(kCGWindowNumber);
  auto bounds = e.find(kCGWindowBounds);
  if (id == e.end() || !id->is_number_integer() || bounds == e.end() || !bounds->is_object()) return std::nullopt;
  ListedWindow w;
  w.id = id->get<uint32_t>();
  try {
    w.frame = Rect{bounds->at("X").get<double>(), bounds->at("Y").get<double>(), bounds->at("Width").get<double>(),
                   bounds->at("Height").get<double>()};
  } catch (const json::exception&) {
    return std::nullopt;
  }
  if (auto t = e.find(kCGWindowName); t != e.end() && t->is_string()) w.title = t->get<std::string>();
  if (auto p = e.find(kCGWindowOwnerPID); p != e.end() && p->is_number_integer()) w.pid = p->get<int32_t>();
  if (auto l = e.find(kCGWindowLayer); l != e.end() && l->is_number_integer()) w.layer = l->get<int64_t>();
  return w;
}

// Takes [x, y, w, h]. A shorter list makes at() throw, so a bad frame stops loading instead of
// giving a partial rectangle.
Rect rectOf(const json& a) {
  return Rect{a.at(0).get<double>(), a.at(1).get<double>(), a.at(2).get<double>(), a.at(3).get<double>()};
}

// Cairo's read callback: it must deliver exactly length bytes or report an error. The view behind
// closure shrinks with each call and so serves as the read position.
cairo_status_t readBytes(void* closure, unsigned char* data, unsigned int length) {
  auto* rest = static_cast<std::string_view*>(closure);
  if (rest->size() < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, rest->data(), length);
  rest->remove_prefix(length);
  return CAIRO_STATUS_SUCCESS;
}

// The pixels of a surface as an image of its own.
Image imageOf(cairo_surface_t* s) {
  // Repaints into ARGB32 because a decoded PNG may use another pixel format, while drawRecorded
  // hands the pixels to cairo as ARGB32.
  cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(s),
                                                     cairo_image_surface_get_height(s));
  cairo_t* cr = cairo_create(argb);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(argb);
  Image img;
  img.width = cairo_image_surface_get_width(argb);
  img.height = cairo_image_surface_get_height(argb);
  img.stride = cairo_image_surface_get_stride(argb);
  const uint8_t* data = cairo_image_surface_get_data(argb);
  // Copies the pixels, since the surface that owns them is destroyed next. Data is null when the
  // surface could not be created, and the image then stays without pixels.
  if (data)
    img.pixels = std::make_shared<std::vector<uint8_t>>(data, data + static_cast<size_t>(img.stride) * img.height);
  cairo_surface_destroy(argb);
  return img;
}

// A PNG file given in Base64 as an image; throws when it is not one.
Image pngImage(const std::string& base64) {
  gsize size = 0;
  guchar* bytes = g_base64_decode(base64.c_str(), &size);
  std::string_view rest(reinterpret_cast<const char*>(bytes), size);
  // The PNG is decoded during this call, so the Base64 buffer can be freed right after it. On
  // failure cairo returns an error surface, not null, hence the status check and the unconditional
  // destroy.
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readBytes, &rest);
  g_free(bytes);
  Image img;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) img = imageOf(s);
  cairo_surface_destroy(s);
  if (!img) throw std::runtime_error("a screen image is not a PNG file in Base64");
  return img;
}

}  // namespace

// ---------------------------------------------------------------- staging

void CaptureStall::wait() {
  // Takes its own reference to the current gate, so the gate outlives both its replacement in
  // release() and the CaptureStall itself. If release() runs before the wait starts, the predicate
  // already finds the gate open and returns at once.
  std::shared_ptr<Gate> gate;
  {
    std::lock_guard lock(mu_);
    gate = gate_;
  }
  std::unique_lock lock(gate->m);
  gate->cv.wait(lock, [&] { return gate->open; });
}

void CaptureStall::release() {
  std::shared_ptr<Gate> gate;
  {
    std::lock_guard lock(mu_);
    // Swapping in a fresh closed gate before opening the old one splits the waiters: those holding
    // the old gate go on, while captures arriving later block until the next release.
    gate = std::exchange(gate_, std::make_shared<Gate>());
  }
  std::lock_guard lock(gate->m);
  gate->open = true;
  gate->cv.notify_all();
}

void SimDesktop::loadScreen(const json& s) {
  captureStalls = s.value("stall", false);
  if (s.contains("contentError")) contentError = s["contentError"].get<std::string>();
  if (s.contains("captureError")) captureError = s["captureError"].get<std::string>();
  if (s.contains("recognizeError")) recognizeError = s["recognizeError"].get<std::string>();
  if (s.contains("parentPid")) parentProcess = s["parentPid"].get<int32_t>();
  // Images are appended in scene order and drawn in that order, so a later one covers an earlier
  // one where they overlap.
  for (const auto& entry : listOf(s, "images"))
    screenImages.push_back({rectOf(entry.at("frame")), pngImage(entry.at("png").get<std::string>())});
}

// ---------------------------------------------------------------- capture service

bool SimDesktop::available() { return captureAvailable; }

int32_t SimDesktop::parentPid() { return parentProcess ? *parentProcess : ScreenCapture::parentPid(); }

ShareableContent SimDesktop::shareableContent() {
  if (contentError) throw std::runtime_error(*contentError);
  ShareableContent c;
  for (const auto& e : windowList)
    if (auto w = listedWindow(e)) c.windows.push_back({w->id, w->frame, w->pid, w->layer});
  // Display ids are positions counted from 1: two displays get 1 and 2. Windows keep the
  // front-to-back order of the window list.
  uint32_t id = 1;
  for (const auto& s : displays) c.displays.push_back({id++, s.frame});
  return c;
}

double SimDesktop::pointPixelScale(const ContentFilter& filter) {
  if (displays.empty()) return 1.0;
  Rect probe = filter.window ? filter.window->frame : filter.display ? filter.display->frame : Rect{};
  // The first display that touches the frame decides, not the one with the largest overlap. A
  // window across a 1x and a 2x display gets the scale of whichever is listed first; one that
  // touches none gets the first display's scale.
  for (const auto& s : displays)
    if (s.frame.intersects(probe)) return s.scale;
  return displays.front().scale;
}

namespace {

// Draws one element and its children: controls and fields as boxes, texts.
void drawElement(cairo_t* cr, const SimDesktop& d, const Node& n) {
  std::string role = stringAttr(n, "AXRole");
  // An element without a usable frame draws nothing itself, but its children are still visited
  // below.
  if (auto f = frameOf(n)) {
    if (isControl(role)) {
      fill(cr, *f, kButton);
      outline(cr, *f, kBorder);
    } else if (isField(role)) {
      fill(cr, *f, kField);
      outline(cr, *f, kBorder);
    }
    // A window's title is already drawn in its title bar by drawWindow.
    if (role != "AXWindow") {
      auto [s, faint] = shownText(n);
      text(cr, s, *f, faint ? kFaint : kInk);
    }
  }
  // Children are painted after their parent and so on top of it. Ids without a node are skipped,
  // and lazy children stay invisible until they are moved into children.
  for (const auto& c : n.children)
    if (auto it = d.nodes.find(c); it != d.nodes.end()) drawElement(cr, d, it->second);
}

// The window node of a window number, if an application has one.
const Node* windowNode(const SimDesktop& d, uint32_t id) {
  // A node whose windowNumber is unset compares unequal to every id, so it can't match by
  // accident.
  for (const auto& [pid, app] : d.apps)
    for (const auto& w : app.windows)
      if (auto it = d.nodes.find(w); it != d.nodes.end() && it->second.windowNumber == id) return &it->second;
  return nullptr;
}

// Paints from the back: body, title bar, border, title, then the node tree clipped to the frame.
// The bar shrinks with a low window: at a height of 10 it is 10 high, not 22.
void drawWindow(cairo_t* cr, const SimDesktop& d, const ListedWindow& w) {
  fill(cr, w.frame, kWindow);
  fill(cr, Rect{w.frame.x, w.frame.y, w.frame.w, std::min(kTitleBar, w.frame.h)}, kTitle);
  outline(cr, w.frame, kBorder);
  text(cr, w.title, Rect{w.frame.x, w.frame.y, w.frame.w, std::min(kTitleBar, w.frame.h)}, kInk, true);
  if (const Node* n = windowNode(d, w.id)) {
    cairo_save(cr);
    cairo_rectangle(cr, w.frame.x, w.frame.y, w.frame.w, w.frame.h);
    cairo_clip(cr);
    drawElement(cr, d, *n);
    cairo_restore(cr);
  }
}

// Paints a recorded image over its frame.
void drawRecorded(cairo_t* cr, const SimDesktop::ScreenImage& r) {
  // A zero width or height would give cairo a scale it can't invert, and the context would then
  // refuse all further drawing.
  if (r.frame.isEmpty()) return;
  // The surface borrows the image's pixels without copying, so the image must outlive it; it is
  // destroyed before returning.
  cairo_surface_t* s = cairo_image_surface_create_for_data(r.image.pixels->data(), CAIRO_FORMAT_ARGB32, r.image.width,
                                                           r.image.height, r.image.stride);
  cairo_save(cr);
  cairo_rectangle(cr, r.frame.x, r.frame.y, r.frame.w, r.frame.h);
  cairo_clip(cr);
  cairo_translate(cr, r.frame.x, r.frame.y);
  // Stretches pixels to points: an image 200 pixels wide over a frame of 100 points gets the
  // factor 0.5, and a capture at scale 2 shows it pixel for pixel again.
  cairo_scale(cr, r.frame.w / r.image.width, r.frame.h / r.image.height);
  cairo_set_source_surface(cr, s, 0, 0);
  // The filter belongs to the source pattern, so it has to be set after the source.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(s);
}

// An arrow pointer with its tip at p.
void drawPointer(cairo_t* cr, Point p) {
  static const double shape[][2] = {{0, 0}, {0, 16}, {4, 12}, {7, 18}, {9, 17}, {6, 11}, {11, 11}};
  cairo_move_to(cr, p.x, p.y);
  for (const auto& s : shape) cairo_line_to(cr, p.x + s[0], p.y + s[1]);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  // Keeps the path for the white stroke, which makes the black arrow visible on dark ground.
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

}  // namespace

// Draws in global screen points and lets the transform map them to pixels: desktop colour first,
// then windows, recorded images and the pointer. Staged stalls and errors come before the counter,
// so such captures don't count as screenshots.
Image SimDesktop::captureImage(const ContentFilter& filter, const CaptureConfig& config) {
  if (captureStalls) {
    // Once released, the capture fails without touching the desktop, which
    // may be gone by then.
    captureStall.wait();
    throw std::runtime_error("The stalled capture was released.");
  }
  if (captureError) throw std::runtime_error(*captureError);
  ++screenshots;
  Rect base = filter.window ? filter.window->frame : filter.display ? filter.display->frame : Rect{};
  Rect rect = base;
  // The source rectangle is relative to the captured window or display: with the base at (100,
  // 50), a source origin of (10, 20) becomes (110, 70) on screen.
  if (config.sourceRect)
    rect =
        Rect{base.x + config.sourceRect->x, base.y + config.sourceRect->y, config.sourceRect->w, config.sourceRect->h};
  Image img;
  img.width = config.width;
  img.height = config.height;
  img.stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, img.width);
  size_t size = static_cast<size_t>(img.stride) * img.height;
  {
    // A fresh 20 MB buffer costs tens of milliseconds of page faults: the
    // last one is reused when no capture holds it any more.
    std::lock_guard lock(poolMu_);
    // A count above 1 means an earlier Image still shares the buffer, and reusing it would
    // overwrite that picture. The new Image takes its share under the same lock, so a concurrent
    // capture sees the buffer as taken.
    if (!pixelPool_ || pixelPool_.use_count() > 1) pixelPool_ = std::make_shared<std::vector<uint8_t>>();
    pixelPool_->resize(size);
    img.pixels = pixelPool_;
  }
  cairo_surface_t* s =
      cairo_image_surface_create_for_data(img.pixels->data(), CAIRO_FORMAT_ARGB32, img.width, img.height, img.stride);
  cairo_t* cr = cairo_create(s);
  // Cairo applies the translation to points first, then the scale. For a 400 by 300 area at (100,
  // 50) drawn into 800 by 600 pixels, point (110, 60) becomes (10, 10) and then pixel (20, 20).
  cairo_scale(cr, img.width / rect.width(), img.height / rect.height());
  cairo_translate(cr, -rect.minX(), -rect.minY());
  // Covers the whole image, which also wipes what a reused buffer still holds.
  fill(cr, rect, kDesktop);
  // The list runs front to back, so it is walked in reverse to let front windows paint over those
  // behind.
  for (auto it = windowList.rbegin(); it != windowList.rend(); ++it) {
    auto w = listedWindow(*it);
    if (!w) continue;
    // A window capture leaves out all other windows, so nothing in front of the window hides it.
    if (filter.window && w->id != filter.window->windowId) continue;
    if (std::find(filter.excludedWindows.begin(), filter.excludedWindows.end(), w->id) != filter.excludedWindows.end())
      continue;
    drawWindow(cr, *this, *w);
  }
  // Recorded pixels stand for everything they cover; a window capture shows
  // them inside the window's frame only.
  if (filter.window) {
    // This clip stays in force for the pointer too, so a window capture shows just the part of it
    // inside the frame.
    const Rect& f = filter.window->frame;
    cairo_rectangle(cr, f.x, f.y, f.w, f.h);
    cairo_clip(cr);
  }
  for (const auto& r : screenImages) drawRecorded(cr, r);
  if (config.showsCursor) drawPointer(cr, pointer);
  cairo_destroy(cr);
  // Finishes pending drawing before the pixels are read through the image. The surface borrowed
  // the buffer, so destroying it leaves the pixels intact.
  cairo_surface_flush(s);
  cairo_surface_destroy(s);
  return img;
}

// ---------------------------------------------------------------- text

std::vector<TextObservation> SimDesktop::recognize(const Image& image) {
  // A staged error wins over staged text, and staged text over the real engine. A staged empty
  // list still counts and means that nothing was recognised.
  if (recognizeError) throw std::runtime_error(*recognizeError);
  if (stagedText) return *stagedText;
  return tesseractRecognize(image);
}

std::optional<Image> SimDesktop::loadImage(const std::string& path) { return loadImageFile(path); }

}  // namespace db::sim
