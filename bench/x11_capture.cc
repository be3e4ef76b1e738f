// The capture path of the Linux backend on a real display: the backend's
// display grab, and the floor of a 1280-wide JPEG of the screen (grab, scale,
// encode at quality 60) with several downscale filters.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "capture/downscale.h"
#include "capture/render.h"
#include "capture/thumb.h"
#include "platform/x11/key_typer.h"
#include "platform/x11/linux_capture.h"
#include "platform/x11/linux_events.h"
#include "platform/x11/linux_workspace.h"

#include <X11/Xlib.h>

namespace {

// The backend's capture service and the first display, or nothing without a display.
struct Screen {
  Screen() : capture(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") {
    if (!capture.available()) return;
    auto content = capture.shareableContent();
    if (content.displays.empty()) return;
    filter.display = content.displays[0];
    config.width = int(content.displays[0].frame.w);
    config.height = int(content.displays[0].frame.h);
    config.showsCursor = true;
    ok = true;
  }
  db::LinuxCapture capture;
  db::ContentFilter filter;
  db::CaptureConfig config;
  bool ok = false;
};

Screen& screen() {
  static Screen s;
  return s;
}

// An output image of width x height over a buffer kept between shots (a fresh
// one would cost page faults that the bridge does not pay either).
db::Image outputImage(int width, int height) {
  static std::shared_ptr<std::vector<uint8_t>> buffer = std::make_shared<std::vector<uint8_t>>();
  buffer->resize(size_t(width) * height * 4);
  return db::Image{width, height, width * 4, buffer};
}

// Scaled to `width` wide with cairo and a filter.
db::Image scaleCairo(const db::Image& img, int width, cairo_filter_t filter) {
  int height = img.height * width / img.width;
  db::Image out = outputImage(width, height);
  cairo_surface_t* src =
      cairo_image_surface_create_for_data(img.pixels->data(), CAIRO_FORMAT_ARGB32, img.width, img.height, img.stride);
  cairo_surface_t* dst =
      cairo_image_surface_create_for_data(out.pixels->data(), CAIRO_FORMAT_ARGB32, width, height, out.stride);
  cairo_t* cr = cairo_create(dst);
  cairo_scale(cr, double(width) / img.width, double(height) / img.height);
  cairo_set_source_surface(cr, src, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), filter);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(dst);
  cairo_surface_destroy(src);
  return out;
}

// Scaled with pixman's separable convolution: a box kernel over the source
// pixels each output pixel covers (area averaging), no subsampling.
db::Image scaleBox(const db::Image& img, int width) {
  int height = img.height * width / img.width;
  db::Image out = outputImage(width, height);
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, img.width, img.height,
                                                 reinterpret_cast<uint32_t*>(img.pixels->data()), img.stride);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height,
                                                 reinterpret_cast<uint32_t*>(out.pixels->data()), out.stride);
  double sx = double(img.width) / width, sy = double(img.height) / height;
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
  pixman_image_set_transform(src, &t);
  int n = 0;
  pixman_fixed_t* params = pixman_filter_create_separable_convolution(
      &n, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy), PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE,
      PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 0, 0);
  pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
  free(params);
  pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, width, height);
  pixman_image_unref(src);
  pixman_image_unref(dst);
  return out;
}

// Encodes at quality 60 with the bridge's settings (4:2:0, accurate DCT).
size_t encode(tjhandle tj, const db::Image& img) {
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, img.pixels->data(), img.width, img.stride, img.height, TJPF_BGRX, &jpeg, &size, TJSAMP_420, 60, 0);
  tjFree(jpeg);
  return size;
}

void BM_BackendDisplayGrab(benchmark::State& state) {
  auto& s = screen();
  if (!s.ok) return state.SkipWithError("no display");
  for (auto _ : state) benchmark::DoNotOptimize(s.capture.captureImage(s.filter, s.config));
}
BENCHMARK(BM_BackendDisplayGrab)->Unit(benchmark::kMillisecond);

// The bridge's steps after the grab, on one grabbed screen: the JPEG (scale
// and encode), and the thumbnail from the same halvings.
void BM_BridgeRenderAndThumb(benchmark::State& state) {
  auto& s = screen();
  if (!s.ok) return state.SkipWithError("no display");
  db::Captured c{s.capture.captureImage(s.filter, s.config), s.filter.display->frame};
  for (auto _ : state) {
    db::Halvings halvings(c.image);
    benchmark::DoNotOptimize(db::render(c, 1280, db::json::array(), halvings));
    if (state.range(0)) benchmark::DoNotOptimize(db::thumb(c.image, halvings));
  }
}
BENCHMARK(BM_BridgeRenderAndThumb)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor: grab, scale to 1280 wide, encode at quality 60.
template <int Filter>
void BM_FloorJpeg1280(benchmark::State& state) {
  auto& s = screen();
  if (!s.ok) return state.SkipWithError("no display");
  tjhandle tj = tjInitCompress();
  size_t bytes = 0;
  for (auto _ : state) {
    db::Image grab = s.capture.captureImage(s.filter, s.config);
    db::Image small = Filter < 0 ? scaleBox(grab, 1280) : scaleCairo(grab, 1280, cairo_filter_t(Filter));
    bytes = encode(tj, small);
  }
  tjDestroy(tj);
  state.counters["jpegBytes"] = double(bytes);
}
BENCHMARK_TEMPLATE(BM_FloorJpeg1280, -1)->Name("BM_FloorJpeg1280/box")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_FloorJpeg1280, CAIRO_FILTER_BILINEAR)
    ->Name("BM_FloorJpeg1280/bilinear")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_FloorJpeg1280, CAIRO_FILTER_GOOD)
    ->Name("BM_FloorJpeg1280/cairo_good")
    ->Unit(benchmark::kMillisecond);

// Typing one character on the system stream (key down and up with its
// text): ASCII, an accented letter (bound once to a spare keycode, then
// reused), and characters that each need a new binding (40 distinct ones
// cycled through, more than the spare keycodes, so bindings are recycled).
void typeChars(benchmark::State& state, const std::vector<std::u16string>& chars) {
  static db::LinuxEvents* events = nullptr;
  static Display* dpy = nullptr;
  if (!events) {
    dpy = XOpenDisplay(nullptr);
    if (!dpy) return state.SkipWithError("no display");
    events = new db::LinuxEvents(dpy);
  }
  size_t i = 0;
  int before = events->keyTyper().keymapChanges();
  for (auto _ : state) {
    db::Event e;
    e.type = db::kCGEventKeyDown;
    e.unicode = chars[i++ % chars.size()];
    events->post(e);
    e.type = db::kCGEventKeyUp;
    events->post(e);
  }
  state.counters["keymapChanges"] = events->keyTyper().keymapChanges() - before;
}

void BM_TypeAscii(benchmark::State& state) { typeChars(state, {u"a"}); }
void BM_TypeAccentedRepeated(benchmark::State& state) { typeChars(state, {u"\u00e9"}); }
void BM_TypeDistinctNonAscii(benchmark::State& state) {
  std::vector<std::u16string> chars;
  for (char16_t c = 0x0410; c < 0x0410 + 40; ++c) chars.push_back(std::u16string(1, c));  // Cyrillic letters
  typeChars(state, chars);
}
BENCHMARK(BM_TypeAscii)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypeAccentedRepeated)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypeDistinctNonAscii)->Unit(benchmark::kMicrosecond)->Iterations(80);

// Writes the image as a PNG file; false when it cannot.
bool writePng(const db::Image& img, const char* path) {
  cairo_surface_t* s = db::surfaceOf(img);
  bool ok = cairo_surface_write_to_png(s, path) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

// The display, or the window with that number, as the backend grabs it.
int grabPng(const char* path, uint32_t windowId) {
  auto& s = screen();
  if (!s.ok) return 1;
  if (!windowId) return writePng(s.capture.captureImage(s.filter, s.config), path) ? 0 : 1;
  for (const auto& w : s.capture.shareableContent().windows) {
    if (w.windowId != windowId) continue;
    db::ContentFilter f;
    f.window = w;
    db::CaptureConfig c;
    c.width = int(w.frame.w);
    c.height = int(w.frame.h);
    return writePng(s.capture.captureImage(f, c), path) ? 0 : 1;
  }
  return 1;
}

// A PNG scaled to `width` by the bridge's own downscale, before any JPEG loss.
int scalePng(const char* in, const char* out, int width) {
  cairo_surface_t* src = cairo_image_surface_create_from_png(in);
  if (cairo_surface_status(src) != CAIRO_STATUS_SUCCESS) return 1;
  cairo_surface_flush(src);
  int w = cairo_image_surface_get_width(src), h = cairo_image_surface_get_height(src);
  int stride = cairo_image_surface_get_stride(src);
  const uint8_t* data = cairo_image_surface_get_data(src);
  db::Image img{w, h, stride, std::make_shared<std::vector<uint8_t>>(data, data + size_t(stride) * h)};
  cairo_surface_destroy(src);
  cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, int(int64_t(h) * width / w));
  {
    db::Halvings halvings(img);
    halvings.paintOnto(dst);
  }
  bool ok = cairo_surface_write_to_png(dst, out) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(dst);
  return ok ? 0 : 1;
}

}  // namespace

// One floor shot with the named scale.
void floorShot(tjhandle tj, const std::string& filter) {
  auto& s = screen();
  db::Image grab = s.capture.captureImage(s.filter, s.config);
  db::Image small = filter == "box"        ? scaleBox(grab, 1280)
                    : filter == "bilinear" ? scaleCairo(grab, 1280, CAIRO_FILTER_BILINEAR)
                                           : scaleCairo(grab, 1280, CAIRO_FILTER_GOOD);
  encode(tj, small);
}

// Modes for scripts/bench, which measures from outside like the other tools:
//   --shots N [box|bilinear|cairo_good]  N floor shots and nothing else;
//   --serve                              a floor shot per input line naming
//                                        the scale, answered by a line;
//   --grab-png FILE [WINDOW]             the display (or a window) as a PNG;
//   --scale-png IN OUT WIDTH             IN scaled by the bridge's downscale.
int main(int argc, char** argv) {
  std::string mode = argc >= 2 ? argv[1] : "";
  if (mode == "--grab-png" && argc >= 3) return grabPng(argv[2], argc >= 4 ? uint32_t(std::atoll(argv[3])) : 0);
  if (mode == "--scale-png" && argc >= 5) return scalePng(argv[2], argv[3], std::atoi(argv[4]));
  if ((mode == "--shots" && argc >= 3) || mode == "--serve") {
    if (!screen().ok) return 1;
    tjhandle tj = tjInitCompress();
    if (mode == "--shots") {
      for (int i = 0, n = std::atoi(argv[2]); i < n; ++i) floorShot(tj, argc >= 4 ? argv[3] : "box");
    } else {
      for (std::string line; std::getline(std::cin, line);) {
        floorShot(tj, line);
        std::cout << "done" << std::endl;
      }
    }
    tjDestroy(tj);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
