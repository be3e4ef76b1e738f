// The capture path on the simulated desktop: a 1440 by 900 point screen at
// scale 2 (2880 by 1800 pixels) captured, scaled to 1280 wide, marked,
// encoded and thumbnailed; the scaling choices side by side; and text
// recognition per capture with the engine kept warm versus a fresh engine,
// and per page segmentation mode.
//
// Run without the one-thread OpenMP limit for comparison:
//   LD_PRELOAD=/lib/x86_64-linux-gnu/libgomp.so.1 build/capture_bench --benchmark_filter=Ocr
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <filesystem>

#include "capture/capture_sck.h"
#include "capture/downscale.h"
#include "capture/jpeg.h"
#include "capture/render.h"
#include "capture/thumb.h"
#include "platform/common/tesseract_text.h"
#include "platform/sim/sim_fixture.h"

namespace {

using db::json;

// Words of the busy window, one label per row and column.
const char* kWords[] = {"Inbox",   "Drafts",  "Archive", "Invoice", "Meeting", "Budget", "Report", "Travel",
                        "Project", "Summary", "Weekly",  "Friday",  "Updates", "Orders", "Photos", "Notes"};

// A 1366 by 741 point window of labels, buttons and fields on the screen.
json busyScene(double scale) {
  json children = json::array();
  children.push_back({{"role", "AXButton"}, {"title", "New message"}, {"frame", {60, 90, 120, 26}}});
  children.push_back({{"role", "AXButton"}, {"title", "Reply"}, {"frame", {190, 90, 80, 26}}});
  children.push_back({{"role", "AXTextField"}, {"placeholder", "Search mail"}, {"frame", {1100, 90, 220, 26}}});
  for (int row = 0; row < 20; ++row)
    for (int col = 0; col < 4; ++col) {
      std::string text = std::string(kWords[(row + col) % 16]) + " " + kWords[(row * 3 + col) % 16] + " " +
                         std::to_string(row * 4 + col + 1);
      children.push_back(
          {{"role", "AXStaticText"}, {"value", text}, {"frame", {60 + col * 320, 130 + row * 30, 300, 24}}});
    }
  return json{{"displays", {{{"frame", {0, 0, 1440, 900}}, {"scale", scale}}}},
              {"pointer", {1420, 880}},
              {"apps",
               {{{"pid", 501},
                 {"name", "Mail"},
                 {"windows",
                  {{{"role", "AXWindow"},
                    {"title", "Mail"},
                    {"frame", {40, 60, 1366, 741}},
                    {"windowNumber", 9},
                    {"children", children}}}}}}}};
}

// Twenty marks spread over the screen.
json twentyMarks() {
  json marks = json::array();
  for (int i = 0; i < 20; ++i)
    marks.push_back(
        {{"n", std::to_string(i + 1)}, {"x", 60 + (i % 5) * 250}, {"y", 100 + (i / 5) * 180}, {"w", 200}, {"h", 60}});
  return marks;
}

db::sim::SimBridge& bridge(double scale = 2) {
  static std::map<double, std::unique_ptr<db::sim::SimBridge>> bridges;
  auto& b = bridges[scale];
  if (!b) b = std::make_unique<db::sim::SimBridge>(busyScene(scale));
  return *b;
}

void BM_Capture(benchmark::State& state) {
  auto& s = bridge();
  for (auto _ : state) benchmark::DoNotOptimize(db::captureSCK(s.bridge, {}, {}));
}
BENCHMARK(BM_Capture)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_Render(benchmark::State& state) {
  auto& s = bridge();
  db::Captured c = db::captureSCK(s.bridge, {}, {});
  json marks = state.range(0) ? twentyMarks() : json::array();
  for (auto _ : state) benchmark::DoNotOptimize(db::render(c, 1280, marks));
}
BENCHMARK(BM_Render)->Arg(0)->Arg(20)->ArgName("marks")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_Thumb(benchmark::State& state) {
  auto& s = bridge();
  db::Captured c = db::captureSCK(s.bridge, {}, {});
  for (auto _ : state) benchmark::DoNotOptimize(db::thumb(c.image));
}
BENCHMARK(BM_Thumb)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Capture, scale, 20 marks, JPEG and thumbnail: the whole path but the file.
void BM_CapturePath(benchmark::State& state) {
  auto& s = bridge();
  json marks = twentyMarks();
  for (auto _ : state) {
    db::Captured c = db::captureSCK(s.bridge, {}, {});
    db::Halvings halvings(c.image);
    benchmark::DoNotOptimize(db::render(c, 1280, marks, halvings));
    benchmark::DoNotOptimize(db::thumb(c.image, halvings));
  }
}
BENCHMARK(BM_CapturePath)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The "capture" command as the parent process sends it, file included.
void BM_CaptureCommand(benchmark::State& state) {
  auto& s = bridge();
  std::string out = (std::filesystem::temp_directory_path() / "deskbridge-bench.jpg").string();
  json req = {{"cmd", "capture"}, {"out", out}, {"marks", twentyMarks()}};
  for (auto _ : state) benchmark::DoNotOptimize(s.run(req));
  std::filesystem::remove(out);
}
BENCHMARK(BM_CaptureCommand)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Scaling a screen to 1280 wide: range(0) is the source width (16:10 or
// 16:9), range(1) the method: 0 halving + bilinear (ours), 1 cairo
// BILINEAR, 2 cairo GOOD, 3 cairo BEST.
void BM_Scale(benchmark::State& state) {
  int w = static_cast<int>(state.range(0)), h = w == 1920 ? 1080 : w * 10 / 16;
  auto& s = bridge();
  db::Captured c = db::captureSCK(s.bridge, {}, db::Rect{0, 0, w / 2.0, h / 2.0});
  cairo_surface_t* src = db::surfaceOf(c.image);
  int outH = h * 1280 / w;
  db::SurfaceCache cache;
  cairo_surface_t* out = cache.sized(0, 1280, outH);
  static const cairo_filter_t filters[] = {CAIRO_FILTER_BILINEAR, CAIRO_FILTER_BILINEAR, CAIRO_FILTER_GOOD,
                                           CAIRO_FILTER_BEST};
  for (auto _ : state) {
    if (state.range(1) == 0) {
      db::Halvings halvings(c.image);
      halvings.paintOnto(out);
      continue;
    }
    cairo_t* cr = cairo_create(out);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_scale(cr, 1280.0 / w, static_cast<double>(outH) / h);
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), filters[state.range(1)]);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  cairo_surface_destroy(src);
}
BENCHMARK(BM_Scale)
    ->ArgsProduct({{1920, 2880}, {0, 1, 2, 3}})
    ->ArgNames({"width", "method"})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

void BM_Jpeg(benchmark::State& state) {
  db::SurfaceCache cache;
  auto& s = bridge();
  db::Captured c = db::captureSCK(s.bridge, {}, {});
  cairo_surface_t* src = db::surfaceOf(c.image);
  cairo_surface_t* out = cache.sized(0, 1280, 800);
  db::Halvings(c.image).paintOnto(out);
  cairo_surface_flush(out);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        db::encodeJpeg(cairo_image_surface_get_data(out), 1280, 800, cairo_image_surface_get_stride(out)));
  cairo_surface_destroy(src);
}
BENCHMARK(BM_Jpeg)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// How many of the window's expected labels the lines hold.
int labelsFound(const std::vector<db::TextObservation>& lines) {
  std::string all;
  for (const auto& l : lines)
    if (l.text && l.confidence > 0.3f) all += *l.text + "\n";
  int found = 0;
  for (int row = 0; row < 20; ++row)
    for (int col = 0; col < 4; ++col)
      found += all.find(std::string(kWords[(row + col) % 16]) + " " + kWords[(row * 3 + col) % 16] + " " +
                        std::to_string(row * 4 + col + 1)) != std::string::npos;
  for (const char* label : {"New message", "Reply", "Search mail", "Mail"})
    found += all.find(label) != std::string::npos;
  return found;
}

// The window, captured at scale range(0), as recognition sees it.
db::Captured windowCapture(double scale) { return db::captureSCK(bridge(scale).bridge, 9u, {}); }

void BM_OcrWarm(benchmark::State& state) {
  db::Captured c = windowCapture(static_cast<double>(state.range(0)));
  db::tesseractRecognize(c.image);  // the engine is made before timing
  int found = 0;
  for (auto _ : state) found = labelsFound(db::tesseractRecognize(c.image));
  state.counters["found"] = found;
  state.counters["of"] = 84;
  state.counters["ompEarly"] = db::openMpLoadedEarly();
}
BENCHMARK(BM_OcrWarm)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("scale")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(3);

void BM_OcrFreshEngine(benchmark::State& state) {
  db::Captured c = windowCapture(static_cast<double>(state.range(0)));
  int found = 0;
  for (auto _ : state) found = labelsFound(db::newTesseractEngine()->recognize(c.image));
  state.counters["found"] = found;
}
BENCHMARK(BM_OcrFreshEngine)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("scale")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(3);

// Page segmentation modes: 3 automatic, 6 one block, 11 sparse text, 12
// sparse text with orientation.
void BM_OcrPageSegMode(benchmark::State& state) {
  db::Captured c = windowCapture(static_cast<double>(state.range(1)));
  auto engine = db::newTesseractEngine(static_cast<int>(state.range(0)));
  int found = 0;
  for (auto _ : state) found = labelsFound(engine->recognize(c.image));
  state.counters["found"] = found;
}
BENCHMARK(BM_OcrPageSegMode)
    ->ArgsProduct({{3, 6, 11}, {1, 2}})
    ->ArgNames({"psm", "scale"})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
