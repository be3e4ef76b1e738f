#include "platform/wayland/screencopy.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <wayland-client.h>

#include "platform/wayland/wayland_connection.h"

#include "platform/linux/pixels.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace db::wl {

namespace {

// How long one copy may take; sway copies a full screen in milliseconds.
constexpr int kCopyTimeoutMs = 2000;

// A wl_shm buffer on a memfd, kept from one copy to the next: the
// compositor then writes into pages that are already there, and neither
// side maps, faults in and frees a full screen's memory per shot.
struct ShmBuffer {
  uint32_t format = 0, width = 0, height = 0, stride = 0;
  size_t size = 0;
  int fd = -1;
  uint8_t* data = nullptr;
  wl_shm_pool* pool = nullptr;
  wl_buffer* buffer = nullptr;

  ~ShmBuffer() { release(); }
  void release() {
    if (buffer) wl_buffer_destroy(buffer);
    if (pool) wl_shm_pool_destroy(pool);
    if (data) munmap(data, size);
    if (fd >= 0) close(fd);
    *this = ShmBuffer{};
  }
  bool fits(uint32_t f, uint32_t w, uint32_t h, uint32_t st) const {
    return buffer && format == f && width == w && height == h && stride == st;
  }
  // A buffer for frames of this format and size; false when it cannot be made.
  bool make(wl_shm* shm, uint32_t f, uint32_t w, uint32_t h, uint32_t st) {
    release();
    size = size_t(st) * h;
    fd = memfd_create("deskbridge-screencopy", MFD_CLOEXEC);
    void* p = MAP_FAILED;
    if (fd >= 0 && ftruncate(fd, off_t(size)) == 0) p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
      release();
      return false;
    }
    data = static_cast<uint8_t*>(p);
    pool = wl_shm_create_pool(shm, fd, int32_t(size));
    buffer = wl_shm_pool_create_buffer(pool, 0, int32_t(w), int32_t(h), int32_t(st), f);
    format = f, width = w, height = h, stride = st;
    return true;
  }
};

struct Output {
  wl_output* output = nullptr;
  zxdg_output_v1* xdg = nullptr;
  Rect layout;    // logical position and size
  ShmBuffer shm;  // the last copy's buffer
};

// What the compositor said about one frame.
struct Frame {
  uint32_t format = 0, width = 0, height = 0, stride = 0;
  bool bufferKnown = false;  // a wl_shm buffer was offered
  bool bufferDone = false;   // every buffer was offered (version 3)
  bool yInvert = false;
  bool ready = false, failed = false;
};

void onBuffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height,
              uint32_t stride) {
  auto* f = static_cast<Frame*>(data);
  *f = Frame{format, width, height, stride, true, f->bufferDone, f->yInvert, false, false};
}
void onFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
  static_cast<Frame*>(data)->yInvert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
}
void onReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
  static_cast<Frame*>(data)->ready = true;
}
void onFailed(void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->failed = true; }
void onDamage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void onDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
void onBufferDone(void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->bufferDone = true; }
const zwlr_screencopy_frame_v1_listener kFrameListener = {onBuffer, onFlags,  onReady,     onFailed,
                                                          onDamage, onDmabuf, onBufferDone};

void onLogicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
  auto* o = static_cast<Output*>(data);
  o->layout.x = x;
  o->layout.y = y;
}
void onLogicalSize(void* data, zxdg_output_v1*, int32_t w, int32_t h) {
  auto* o = static_cast<Output*>(data);
  o->layout.w = w;
  o->layout.h = h;
}
void onXdgDone(void*, zxdg_output_v1*) {}
void onXdgName(void*, zxdg_output_v1*, const char*) {}
void onXdgDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgListener = {onLogicalPosition, onLogicalSize, onXdgDone, onXdgName, onXdgDescription};

// The byte offsets of red, green and blue in a 32-bit pixel of an shm format
// (little-endian formats: ARGB8888 is B, G, R, A in memory); false for
// formats this backend does not read.
bool channelOrder(uint32_t format, bool& swapRedBlue, bool& hasAlpha) {
  switch (format) {
    case WL_SHM_FORMAT_ARGB8888:
      swapRedBlue = false;
      hasAlpha = true;
      return true;
    case WL_SHM_FORMAT_XRGB8888:
      swapRedBlue = false;
      hasAlpha = false;
      return true;
    case WL_SHM_FORMAT_ABGR8888:
      swapRedBlue = true;
      hasAlpha = true;
      return true;
    case WL_SHM_FORMAT_XBGR8888:
      swapRedBlue = true;
      hasAlpha = false;
      return true;
    default:
      return false;
  }
}

}  // namespace

struct Screencopy::State {
  wl_shm* shm = nullptr;
  zwlr_screencopy_manager_v1* manager = nullptr;
  zxdg_output_manager_v1* xdgManager = nullptr;
  std::vector<std::unique_ptr<Output>> outputs;
  std::shared_ptr<std::vector<uint8_t>> spare;
  Connection connection;  // declared last: it goes after the objects bound on it
  wl_display* display = nullptr;

  void onGlobal(wl_registry* reg, uint32_t name, std::string_view iface, uint32_t version) {
    if (iface == wl_shm_interface.name) {
      shm = bindGlobal<wl_shm>(reg, name, wl_shm_interface, version, 1);
    } else if (iface == zwlr_screencopy_manager_v1_interface.name) {
      manager = bindGlobal<zwlr_screencopy_manager_v1>(reg, name, zwlr_screencopy_manager_v1_interface, version, 3);
    } else if (iface == zxdg_output_manager_v1_interface.name) {
      xdgManager = bindGlobal<zxdg_output_manager_v1>(reg, name, zxdg_output_manager_v1_interface, version, 2);
    } else if (iface == wl_output_interface.name) {
      auto o = std::make_unique<Output>();
      o->output = bindGlobal<wl_output>(reg, name, wl_output_interface, version, 1);
      outputs.push_back(std::move(o));
    }
  }

  State() : connection([this](wl_registry* r, uint32_t n, std::string_view i, uint32_t v) { onGlobal(r, n, i, v); }) {
    display = connection.display();
    if (!display) return;
    if (xdgManager)
      for (auto& o : outputs) {
        o->xdg = zxdg_output_manager_v1_get_xdg_output(xdgManager, o->output);
        zxdg_output_v1_add_listener(o->xdg, &kXdgListener, o.get());
      }
    connection.roundtrip();
  }

  ~State() {
    if (!display) return;
    for (auto& o : outputs) {
      o->shm.release();
      if (o->xdg) zxdg_output_v1_destroy(o->xdg);
      wl_output_destroy(o->output);
    }
    if (xdgManager) zxdg_output_manager_v1_destroy(xdgManager);
    if (manager) zwlr_screencopy_manager_v1_destroy(manager);
    if (shm) wl_shm_destroy(shm);
  }

  // Reads and dispatches events until done() or the time is up; false on a
  // timeout or a broken connection.
  template <class Done>
  bool dispatchUntil(Done done, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (wl_display_dispatch_pending(display) < 0) return false;
      if (done()) break;
      if (wl_display_flush(display) < 0 && errno != EAGAIN) return false;
      int left =
          int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (left <= 0) return false;
      if (wl_display_prepare_read(display) != 0) continue;
      pollfd p{wl_display_get_fd(display), POLLIN, 0};
      if (poll(&p, 1, left) <= 0) {
        wl_display_cancel_read(display);
        continue;
      }
      if (wl_display_read_events(display) < 0) return false;
    }
    return true;
  }

  // Copies the region r (output-local logical coordinates) of output o into
  // img at (dx, dy).
  void copy(Output& o, const Rect& r, bool withPointer, Image& img, int dx, int dy) {
    Frame f;
    auto* frame = zwlr_screencopy_manager_v1_capture_output_region(manager, withPointer ? 1 : 0, o.output, int32_t(r.x),
                                                                   int32_t(r.y), int32_t(r.w), int32_t(r.h));
    zwlr_screencopy_frame_v1_add_listener(frame, &kFrameListener, &f);
    bool v3 = zwlr_screencopy_manager_v1_get_version(manager) >= 3;
    bool offered = dispatchUntil([&] { return f.failed || (f.bufferKnown && (!v3 || f.bufferDone)); }, kCopyTimeoutMs);
    bool swap = false, alpha = false;
    if (!offered || f.failed || !channelOrder(f.format, swap, alpha)) {
      zwlr_screencopy_frame_v1_destroy(frame);
      throw std::runtime_error("The display can't be read.");
    }
    if (!o.shm.fits(f.format, f.width, f.height, f.stride) && !o.shm.make(shm, f.format, f.width, f.height, f.stride)) {
      zwlr_screencopy_frame_v1_destroy(frame);
      throw std::runtime_error("The display can't be read.");
    }
    zwlr_screencopy_frame_v1_copy(frame, o.shm.buffer);
    bool done = dispatchUntil([&] { return f.ready || f.failed; }, kCopyTimeoutMs);
    zwlr_screencopy_frame_v1_destroy(frame);
    if (done && f.ready) place(o.shm.data, f, swap, alpha, img, dx, dy);
    // A copy that did not finish may still be written: the next one gets a fresh buffer.
    if (!done) o.shm.release();
    if (!done || !f.ready) throw std::runtime_error("The display can't be read.");
  }

  // Puts the copied pixels into img at (dx, dy): upright, in the image's
  // channel order, clipped to the image.
  static void place(uint8_t* src, const Frame& f, bool swap, bool alpha, Image& img, int dx, int dy) {
    int w = std::min<int>(int(f.width), img.width - dx), h = std::min<int>(int(f.height), img.height - dy);
    if (w <= 0 || h <= 0) return;
    if (swap)
      for (uint32_t y = 0; y < f.height; ++y)
        for (uint32_t x = 0; x < f.width; ++x) std::swap(src[y * f.stride + x * 4], src[y * f.stride + x * 4 + 2]);
    if (!f.yInvert) {
      pixels::copyRows(img, dx, dy, src, int(f.stride), w, h, alpha);
      return;
    }
    // Bottom row first: a row at a time.
    for (int y = 0; y < h; ++y) {
      int row = int(f.height) - 1 - y;
      pixels::copyRows(img, dx, dy + y, src + size_t(row) * f.stride, int(f.stride), w, 1, alpha);
    }
  }
};

Screencopy::Screencopy() : s_(std::make_unique<State>()) {}
Screencopy::~Screencopy() = default;

bool Screencopy::available() const { return s_->display && s_->manager && s_->shm && !s_->outputs.empty(); }

Image Screencopy::grab(const Rect& r, bool withPointer) {
  if (!available()) throw std::runtime_error("The display can't be opened.");
  int w = std::max(1, int(std::lround(r.w))), h = std::max(1, int(std::lround(r.h)));
  Image img = pixels::makeImage(w, h, s_->spare);
  // What no output shows stays transparent black; a rectangle on one output
  // is all written by its copy.
  bool onOne = std::any_of(s_->outputs.begin(), s_->outputs.end(), [&](const auto& o) {
    const Rect& L = o->layout;
    return r.x >= L.x && r.y >= L.y && r.x + w <= L.x + L.w && r.y + h <= L.y + L.h;
  });
  if (!onOne) std::memset(img.pixels->data(), 0, img.pixels->size());
  for (auto& o : s_->outputs) {
    const Rect& L = o->layout;
    double x0 = std::max(r.x, L.x), y0 = std::max(r.y, L.y);
    double x1 = std::min(r.x + w, L.x + L.w), y1 = std::min(r.y + h, L.y + L.h);
    if (x1 <= x0 || y1 <= y0) continue;
    s_->copy(*o, Rect{x0 - L.x, y0 - L.y, x1 - x0, y1 - y0}, withPointer, img, int(x0 - r.x), int(y0 - r.y));
  }
  return img;
}

}  // namespace db::wl
