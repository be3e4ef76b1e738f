// The Tesseract plugin: text recognition with Tesseract's C++ API and image
// loading with Leptonica. Built as libdeskbridge_tesseract.so and loaded by
// tesseract_text.cc on first use.
#include <fcntl.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "platform/common/tesseract_engine.h"
#include "platform/common/text_blocks.h"
#include "platform/common/text_height.h"

namespace db {

namespace {

// Resolution given to Tesseract for every image (see docs/capture.md).
constexpr int kScreenDpi = 96;
// Pages smaller than this many pixels (about 600 by 400) are read by one
// engine, whole.
constexpr int64_t kLeastSharedPage = 240'000;

// Leptonica and Tesseract write their diagnostics to stderr unless told
// otherwise; the bridge writes nothing there.
void silence() {
  static bool done = false;
  if (done) return;
  done = true;
  setMsgSeverity(L_SEVERITY_NONE);
  leptSetStderrHandler([](const char*) {});
}

// Standard error pointed at /dev/null for as long as it lives. The image
// libraries under Leptonica (libpng, libtiff, ...) print warnings about
// damaged files to stderr with handlers Leptonica does not let us replace.
class QuietStderr {
 public:
  QuietStderr() {
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved_ >= 0) ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

// Grey levels of premultiplied ARGB32 pixels laid over white (screen captures
// are opaque; transparent parts of image files read as paper).
std::vector<uint8_t> greyOverWhite(const Image& img) {
  std::vector<uint8_t> grey(static_cast<size_t>(img.width) * img.height);
  for (int y = 0; y < img.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(img.pixels->data() + static_cast<size_t>(y) * img.stride);
    uint8_t* out = grey.data() + static_cast<size_t>(y) * img.width;
    for (int x = 0; x < img.width; ++x) {
      uint32_t p = row[x];
      uint32_t a = p >> 24, r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
      uint32_t luma = (77 * r + 150 * g + 29 * b + 128) >> 8;
      out[x] = static_cast<uint8_t>(std::min<uint32_t>(255, luma + 255 - a));
    }
  }
  return grey;
}

// A grey page (width by height, no padding) and its size.
struct GreyPage {
  std::vector<uint8_t> pixels;
  int width = 0, height = 0;
};

// The page scaled by `scale` (below 1) with Leptonica's linear
// interpolation.
GreyPage scaledPage(const GreyPage& page, double scale) {
  PIX* pix = pixCreate(page.width, page.height, 8);
  if (!pix) return page;
  l_uint32* data = pixGetData(pix);
  int wpl = pixGetWpl(pix);
  for (int y = 0; y < page.height; ++y) {
    const uint8_t* row = page.pixels.data() + static_cast<size_t>(y) * page.width;
    l_uint32* line = data + static_cast<size_t>(y) * wpl;
    for (int x = 0; x < page.width; ++x) SET_DATA_BYTE(line, x, row[x]);
  }
  PIX* small = pixScaleGrayLI(pix, static_cast<l_float32>(scale), static_cast<l_float32>(scale));
  pixDestroy(&pix);
  if (!small) return page;
  GreyPage out;
  out.width = static_cast<int>(pixGetWidth(small));
  out.height = static_cast<int>(pixGetHeight(small));
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  data = pixGetData(small);
  wpl = pixGetWpl(small);
  for (int y = 0; y < out.height; ++y) {
    uint8_t* row = out.pixels.data() + static_cast<size_t>(y) * out.width;
    const l_uint32* line = data + static_cast<size_t>(y) * wpl;
    for (int x = 0; x < out.width; ++x) row[x] = static_cast<uint8_t>(GET_DATA_BYTE(line, x));
  }
  pixDestroy(&small);
  return out;
}

// The page as the engines read it: scaled down when its text is tall enough
// to stay legible smaller (the engine's layout and thresholding work by the
// pixel). Boxes come back as fractions of the page, so they need no scaling.
GreyPage pageToRead(const Image& img) {
  GreyPage page{greyOverWhite(img), img.width, img.height};
  double scale = readingScale(textHeight(page.pixels.data(), page.width, page.height, page.width));
  if (scale >= 1.0) return page;
  return scaledPage(page, scale);
}

// Text of a line without the line break and blanks Tesseract adds at its end.
std::optional<std::string> lineText(char* raw) {
  if (!raw) return std::nullopt;
  std::string s(raw);
  delete[] raw;
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  if (s.empty()) return std::nullopt;
  return s;
}

// One Tesseract engine set up for screen text: reads the lines of a block of
// a grey page.
class Reader {
 public:
  explicit Reader(int pageSegMode) {
    silence();
    api_.SetVariable("debug_file", "/dev/null");
    // No word lists: screen labels are names, numbers and short phrases, and
    // without the lists the lines read the same (measured in
    // docs/benchmarks.md) while each engine starts and reads faster.
    std::vector<std::string> names{"load_system_dawg", "load_freq_dawg"}, values{"0", "0"};
    if (api_.Init(nullptr, "eng", tesseract::OEM_DEFAULT, nullptr, 0, &names, &values, false) != 0)
      throw std::runtime_error("Text recognition couldn't start (no English data).");
    api_.SetPageSegMode(static_cast<tesseract::PageSegMode>(pageSegMode));
    // Sauvola's local threshold: screens mix dark and light backgrounds,
    // grey placeholders and boxed labels, which one global threshold loses.
    api_.SetVariable("thresholding_method", "2");
    // No second reading of doubtful lines as light on dark: it found only
    // more noise on screens, at a tenth of the time.
    api_.SetVariable("tessedit_do_invert", "0");
    // No search for fixed-pitch rows: the line reader finds the spaces
    // itself. Windows read the same without it, and a terminal's rows keep
    // the punctuation at their ends that fixed-pitch words cut off.
    api_.SetVariable("textord_all_prop", "1");
  }
  ~Reader() { api_.End(); }

  // The lines of a block of the page, with boxes in fractions of the whole
  // page; throws when the engine fails or the deadline passes.
  std::vector<TextObservation> read(const std::vector<uint8_t>& grey, int width, int height, const Block& block,
                                    std::chrono::steady_clock::time_point deadline) {
    std::vector<TextObservation> out;
    auto tooLong = [] {
      return std::runtime_error("Text recognition took too long (more than " +
                                std::to_string(kMaxRecognitionMs / 1000) + " seconds).");
    };
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw tooLong();
    // The block's pixels where they are: a block is not copied.
    api_.SetImage(grey.data() + static_cast<size_t>(block.y) * width + block.x, block.width, block.height, 1, width);
    // A screen's resolution: at Tesseract's fallback of 70 dpi, sparse-text
    // segmentation takes screen labels for pictures and drops them.
    api_.SetSourceResolution(kScreenDpi);
    tesseract::ETEXT_DESC monitor;
    monitor.set_deadline_msecs(static_cast<int32_t>(left.count()));
    int failed = api_.Recognize(&monitor);
    if (monitor.deadline_exceeded()) {
      api_.Clear();
      throw tooLong();
    }
    if (failed != 0) {
      api_.Clear();
      throw std::runtime_error("Text recognition failed.");
    }
    std::unique_ptr<tesseract::ResultIterator> found(api_.GetIterator());
    if (found) {
      // The lines in the engine's own order, left to right: the English
      // engine reads no right-to-left text, and the reading-order iterator
      // costs a percent of the recognition to give the same lines.
      tesseract::LTRResultIterator it(*found);
      do {
        TextObservation o;
        int l, t, r, b;
        if (!it.BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b)) continue;
        o.text = lineText(it.GetUTF8Text(tesseract::RIL_TEXTLINE));
        o.confidence = it.Confidence(tesseract::RIL_TEXTLINE) / 100.0f;
        double w = width, h = height;
        l += block.x;
        r += block.x;
        t += block.y;
        b += block.y;
        o.box = Rect{l / w, 1.0 - b / h, (r - l) / w, (b - t) / h};
        out.push_back(std::move(o));
      } while (it.Next(tesseract::RIL_TEXTLINE));
    }
    api_.Clear();
    return out;
  }

 private:
  tesseract::TessBaseAPI api_;
};

// A thread kept for running one task at a time for its owner.
class Helper {
 public:
  Helper() : thread_([this] { serve(); }) {}
  ~Helper() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  // Runs the task on the thread; the previous task must have been waited for.
  void start(std::function<void()> task) {
    {
      std::lock_guard lock(mu_);
      task_ = std::move(task);
      error_ = nullptr;
      done_ = false;
    }
    cv_.notify_all();
  }

  // Waits for the task; rethrows what it threw.
  void wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return done_; });
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  void serve() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return stopping_ || task_; });
      if (!task_) return;
      auto task = std::move(task_);
      task_ = nullptr;
      lock.unlock();
      std::exception_ptr error;
      try {
        task();
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      error_ = error;
      done_ = true;
      cv_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::function<void()> task_;
  std::exception_ptr error_;
  bool done_ = true;
  bool stopping_ = false;
  std::thread thread_;
};

class Engine : public TesseractEngine {
 public:
  Engine(int pageSegMode, int engines) : readers_(std::max(1, engines)) {
    // Each engine starts on the thread that will use it, all at once.
    helpers_.reserve(readers_.size() - 1);
    for (size_t i = 1; i < readers_.size(); ++i) {
      helpers_.push_back(std::make_unique<Helper>());
      helpers_.back()->start([this, i, pageSegMode] { readers_[i] = std::make_unique<Reader>(pageSegMode); });
    }
    std::exception_ptr error;
    try {
      readers_[0] = std::make_unique<Reader>(pageSegMode);
    } catch (...) {
      error = std::current_exception();
    }
    waitForHelpers(error);
    if (error) std::rethrow_exception(error);
  }

  std::vector<TextObservation> recognize(const Image& img) override {
    std::vector<TextObservation> out;
    if (!img) return out;
    GreyPage page = pageToRead(img);
    const auto& grey = page.pixels;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMaxRecognitionMs);
    // A small page (a dialog) is read whole: cut into blocks, its few words
    // lose the context the engine reads them by, and there is little to share.
    int count = int64_t{img.width} * img.height < kLeastSharedPage ? 1 : kPageBlocks;
    std::vector<Block> blocks = textBlocks(grey.data(), page.width, page.height, page.width, count);
    // The blocks with the most detail are taken first, so that the engines
    // finish at about the same time.
    std::vector<size_t> order(blocks.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return blocks[a].detail > blocks[b].detail; });
    std::vector<std::vector<TextObservation>> lines(blocks.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    // Each engine takes the next block until none is left (or one failed).
    auto readBlocks = [&](Reader& reader) {
      try {
        for (size_t i; !failed && (i = next++) < order.size();)
          lines[order[i]] = reader.read(grey, page.width, page.height, blocks[order[i]], deadline);
      } catch (...) {
        failed = true;
        throw;
      }
    };
    std::exception_ptr error;
    {
      // Standard error is quiet for the whole page: the engines' threads
      // share it.
      QuietStderr quiet;
      size_t helping = blocks.empty() ? 0 : std::min(helpers_.size(), blocks.size() - 1);
      for (size_t h = 0; h < helping; ++h) helpers_[h]->start([&, h] { readBlocks(*readers_[h + 1]); });
      try {
        readBlocks(*readers_[0]);
      } catch (...) {
        error = std::current_exception();
      }
      waitForHelpers(error, helping);
    }
    if (error) std::rethrow_exception(error);
    for (auto& block : lines) std::move(block.begin(), block.end(), std::back_inserter(out));
    return out;
  }

 private:
  // Waits for the first `count` helpers (all by default); keeps the first
  // error in `error`.
  void waitForHelpers(std::exception_ptr& error, size_t count = SIZE_MAX) {
    for (size_t h = 0; h < std::min(count, helpers_.size()); ++h) {
      try {
        helpers_[h]->wait();
      } catch (...) {
        if (!error) error = std::current_exception();
      }
    }
  }

  std::vector<std::unique_ptr<Reader>> readers_;
  std::vector<std::unique_ptr<Helper>> helpers_;
};

std::unique_ptr<TesseractEngine> newEngine(int pageSegMode, int engines) {
  return std::make_unique<Engine>(pageSegMode, engines);
}

// Premultiplied ARGB32 from Leptonica's 32-bit RGBA words.
Image imageOf(PIX* pix32, bool hasAlpha) {
  Image img;
  img.width = static_cast<int>(pixGetWidth(pix32));
  img.height = static_cast<int>(pixGetHeight(pix32));
  img.stride = img.width * 4;
  img.pixels = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(img.stride) * img.height);
  const l_uint32* data = pixGetData(pix32);
  int wpl = pixGetWpl(pix32);
  for (int y = 0; y < img.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(img.pixels->data() + static_cast<size_t>(y) * img.stride);
    for (int x = 0; x < img.width; ++x) {
      l_uint32 w = data[y * wpl + x];
      uint32_t r = w >> 24, g = (w >> 16) & 255, b = (w >> 8) & 255, a = hasAlpha ? w & 255 : 255;
      if (a != 255) {
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        b = (b * a + 127) / 255;
      }
      row[x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  return img;
}

std::optional<Image> loadImage(const std::string& path) {
  silence();
  QuietStderr quiet;
  // The size is read from the header first: a small file can decode to an
  // image of any size.
  l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
  if (pixReadHeader(path.c_str(), &format, &w, &h, &bps, &spp, &cmap) != 0) return std::nullopt;
  if (int64_t(w) * int64_t(h) > kMaxImagePixels)
    throw std::runtime_error("The image is too large to read (" + std::to_string(w) + "x" + std::to_string(h) +
                             " pixels; at most " + std::to_string(kMaxImagePixels) + ").");
  PIX* pix = pixRead(path.c_str());
  if (!pix) return std::nullopt;
  bool hasAlpha = pixGetDepth(pix) == 32 && pixGetSpp(pix) == 4;
  PIX* pix32 = pixGetDepth(pix) == 32 ? pixClone(pix) : pixConvertTo32(pix);
  pixDestroy(&pix);
  if (!pix32) return std::nullopt;
  std::optional<Image> img;
  if (pixGetWidth(pix32) > 0 && pixGetHeight(pix32) > 0) img = imageOf(pix32, hasAlpha);
  pixDestroy(&pix32);
  return img;
}

const TesseractPlugin kPlugin{newEngine, loadImage};

}  // namespace

}  // namespace db

extern "C" const db::TesseractPlugin* deskbridgeTesseractPlugin2() { return &db::kPlugin; }
