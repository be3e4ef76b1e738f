#include "capture/capture_sck.h"

#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>

#include "core/failure.h"

namespace db {

namespace {

// What the worker hands back: written once, before the signal.
struct CaptureSlot {
  Signal done{0};
  std::optional<Shot> shot;  // with the capture rectangle
  Rect rect;
  std::exception_ptr error = std::make_exception_ptr(Failure("capture didn't finish"));
};

// A thread kept for captures, so that a capture does not start one. A
// capture that timed out may still be running on it; the next capture then
// runs on a thread of its own, as it would without this one.
class KeptWorker {
 public:
  // Runs the job on the kept thread when it is free; false when it is not.
  bool tryRun(std::function<void()> job) {
    {
      std::lock_guard lock(mu_);
      if (job_) return false;
      job_ = std::move(job);
    }
    cv_.notify_one();
    return true;
  }

  // The process's worker, started on first use and never stopped (it may be
  // stuck in a capture when the process ends).
  static KeptWorker& instance() {
    static KeptWorker* w = [] {
      auto* k = new KeptWorker;
      std::thread([k] { k->serve(); }).detach();
      return k;
    }();
    return *w;
  }

 private:
  void serve() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return bool(job_); });
      lock.unlock();
      job_();
      lock.lock();
      job_ = nullptr;
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::function<void()> job_;  // set while a job waits or runs
};

// Regions narrower or lower than this capture the whole window or display.
constexpr double kMinRegion = 4.0;

// Pixels for a length in points: truncated, at least 1, and no more than an
// image surface can hold.
int pixelsFor(double points, double scale) {
  double px = std::trunc(points * scale);
  if (!(px >= 1)) return 1;
  return px > 32767 ? 32767 : static_cast<int>(px);
}

// The display whose frame the probe rectangle touches first, else the first.
const ShareableDisplay& chooseDisplay(const ShareableContent& content, const Rect& probe) {
  for (const auto& d : content.displays)
    if (d.frame.intersects(probe)) return d;
  return content.displays.front();
}

// The filter and its base frame for a window or a display.
std::pair<ContentFilter, Rect> filterFor(ScreenCapture& service, const ShareableContent& content,
                                         std::optional<uint32_t> windowId, std::optional<Rect> region,
                                         Rect mainBounds) {
  ContentFilter filter;
  if (windowId) {
    for (const auto& w : content.windows) {
      if (w.windowId != *windowId) continue;
      filter.window = w;
      return {filter, w.frame};
    }
    throw Failure("That window isn't on screen (window " + std::to_string(*windowId) + ").");
  }
  if (content.displays.empty()) throw Failure("No display to capture.");
  const ShareableDisplay& display = chooseDisplay(content, region ? *region : mainBounds);
  int32_t parent = service.parentPid();
  for (const auto& w : content.windows)
    if (w.ownerPid && *w.ownerPid == parent && w.windowLayer > 0) filter.excludedWindows.push_back(w.windowId);
  filter.display = display;
  return {filter, display.frame};
}

// The capture steps, run on the worker thread; the pixels are developed on
// the request thread, which reads them next.
std::pair<Shot, Rect> captureOnWorker(ScreenCapture& service, std::optional<uint32_t> windowId,
                                      std::optional<Rect> region, Rect mainBounds) {
  ShareableContent content = service.shareableContent();
  auto [filter, base] = filterFor(service, content, windowId, region, mainBounds);
  CaptureConfig config;
  double scale = service.pointPixelScale(filter);
  config.showsCursor = true;
  // Every capture makes a thumbnail, which starts with a halving.
  config.withHalf = true;
  Rect rect = base;
  if (region) {
    Rect cut = region->intersection(base);
    if (!cut.isNull() && cut.w >= kMinRegion && cut.h >= kMinRegion) {
      config.sourceRect = Rect{cut.x - base.minX(), cut.y - base.minY(), cut.w, cut.h};
      rect = cut;
    }
  }
  config.width = pixelsFor(rect.width(), scale);
  config.height = pixelsFor(rect.height(), scale);
  return {service.shoot(filter, config), rect};
}

}  // namespace

Captured captureSCK(Bridge& b, std::optional<uint32_t> windowId, std::optional<Rect> region) {
  // The probe for display mode is read here: the workspace belongs to the
  // request thread.
  Rect mainBounds;
  if (!windowId && !region) {
    if (auto main = b.platform.workspace.mainScreen()) mainBounds = *main;  // the main display's bounds
  }
  auto slot = std::make_shared<CaptureSlot>();
  ScreenCapture& service = b.platform.capture;
  // The worker owns a share of its slot: after a time-out it may still finish
  // and write there, but nobody reads that slot any more.
  auto job = [slot, &service, windowId, region, mainBounds] {
    try {
      std::tie(slot->shot, slot->rect) = captureOnWorker(service, windowId, region, mainBounds);
      slot->error = nullptr;
    } catch (...) {
      slot->error = std::current_exception();
    }
    slot->done.release();
  };
  if (!KeptWorker::instance().tryRun(job)) std::thread(job).detach();
  if (!b.platform.clock.waitFor(slot->done, kCaptureDeadline)) throw Failure("The screen capture took too long.");
  if (slot->error) std::rethrow_exception(slot->error);
  if (!slot->shot) throw Failure("capture didn't finish");
  return Captured{slot->shot->develop(), slot->rect};
}

}  // namespace db
