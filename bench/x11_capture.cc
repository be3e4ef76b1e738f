// The capture path of the Linux backend on a real display: the backend's
// display grab, and the floor of a 1280-wide JPEG of the screen (grab, scale,
// encode at quality 60) with several downscale filters.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <string>

#include "platform/linux/key_typer.h"
#include "platform/linux/linux_capture.h"
#include "platform/linux/linux_events.h"
#include "platform/linux/linux_workspace.h"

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

// Scaled to `width` wide with cairo and a filter.
db::Image scaleCairo(const db::Image& img, int width, cairo_filter_t filter) {
  int height = img.height * width / img.width;
  db::Image out{width, height, width * 4, std::make_shared<std::vector<uint8_t>>(size_t(width) * height * 4)};
  cairo_surface_t* src = cairo_image_surface_create_for_data(img.pixels->data(), CAIRO_FORMAT_ARGB32, img.width,
                                                             img.height, img.stride);
  cairo_surface_t* dst = cairo_image_surface_create_for_data(out.pixels->data(), CAIRO_FORMAT_ARGB32, width, height,
                                                             out.stride);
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
  db::Image out{width, height, width * 4, std::make_shared<std::vector<uint8_t>>(size_t(width) * height * 4)};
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

size_t encode(tjhandle tj, const db::Image& img) {
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, img.pixels->data(), img.width, img.stride, img.height, TJPF_BGRA, &jpeg, &size, TJSAMP_420, 60,
              TJFLAG_FASTDCT);
  tjFree(jpeg);
  return size;
}

void BM_BackendDisplayGrab(benchmark::State& state) {
  auto& s = screen();
  if (!s.ok) return state.SkipWithError("no display");
  for (auto _ : state) benchmark::DoNotOptimize(s.capture.captureImage(s.filter, s.config));
}
BENCHMARK(BM_BackendDisplayGrab)->Unit(benchmark::kMillisecond);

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
BENCHMARK_TEMPLATE(BM_FloorJpeg1280, CAIRO_FILTER_BILINEAR)->Name("BM_FloorJpeg1280/bilinear")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_FloorJpeg1280, CAIRO_FILTER_GOOD)->Name("BM_FloorJpeg1280/cairo_good")->Unit(benchmark::kMillisecond);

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

}  // namespace

// "--shots N [box|bilinear|cairo_good]": N floor shots and nothing else, for
// bench/capture_compare.py to measure from outside like the other tools.
int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--shots") {
    auto& s = screen();
    if (!s.ok) return 1;
    std::string filter = argc >= 4 ? argv[3] : "box";
    tjhandle tj = tjInitCompress();
    for (int i = 0, n = std::atoi(argv[2]); i < n; ++i) {
      db::Image grab = s.capture.captureImage(s.filter, s.config);
      db::Image small = filter == "box"        ? scaleBox(grab, 1280)
                        : filter == "bilinear" ? scaleCairo(grab, 1280, CAIRO_FILTER_BILINEAR)
                                               : scaleCairo(grab, 1280, CAIRO_FILTER_GOOD);
      encode(tj, small);
    }
    tjDestroy(tj);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
