#include "platform/x11/linux_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/linux/pixels.h"
#include "platform/x11/linux_workspace.h"
#include "platform/x11/window_list.h"
#include "platform/x11/window_watch.h"
#include "platform/x11/x11_props.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>
#include <xcb/shm.h>

namespace db {

namespace {

// The part of a w x h rectangle at (x, y) inside a drawable of the given
// size, as a rectangle of integers.
struct Span {
  int x = 0, y = 0, w = 0, h = 0;
};

Span clip(Span r, int width, int height) {
  int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
  int x1 = std::min(r.x + r.w, width), y1 = std::min(r.y + r.h, height);
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// Milliseconds the event thread leaves the connection alone after taking
// its events.
constexpr int kEventPause = 20;

// The server refused to give the pixels.
struct Refused : std::runtime_error {
  Refused() : std::runtime_error("The display can't be read.") {}
};

// A shared-memory segment attached to the server.
struct Segment {
  XShmSegmentInfo info{};
  size_t size = 0;
};

// Rows read from the server, still to be copied into their image: the
// buffer they lie in is held until then.
struct PendingRows {
  std::shared_ptr<const void> holder;  // the segment, or the XImage of a plain GetImage
  const uint8_t* rows = nullptr;
  int stride = 0;
  Span at;  // where they go in the image (w, h: their size)
  bool hasAlpha = false;
  bool intoHalves = false;  // the whole image, halved on the way
  // A shared-memory grab sent but not yet answered (see Grabber::answered).
  std::optional<xcb_shm_get_image_cookie_t> unanswered;
};

// A grab whose pixels are still to be copied (on the thread that reads them).
struct PendingImage {
  Image img;
  bool zeroFirst = false;  // the rows do not cover the image
  std::optional<PendingRows> rows;
  std::shared_ptr<XFixesCursorImage> pointer;
  Span shows;  // the screen rectangle img shows, for the pointer

  Image develop() {
    if (zeroFirst) std::memset(img.pixels->data(), 0, img.pixels->size());
    if (rows && rows->intoHalves)
      pixels::copyRowsIntoHalves(img, rows->rows, rows->stride, rows->hasAlpha);
    else if (rows)
      pixels::copyRows(img, rows->at.x, rows->at.y, rows->rows, rows->stride, rows->at.w, rows->at.h, rows->hasAlpha);
    rows.reset();
    const XFixesCursorImage* c = pointer.get();
    if (c) pixels::drawOver(img, c->x - c->xhot - shows.x, c->y - c->yhot - shows.y, c->pixels, c->width, c->height);
    return img;
  }
};

}  // namespace

struct LinuxCapture::Grabber {
  Display* dpy = nullptr;
  Window root = 0;
  bool shm = false;
  bool composite = false;
  bool xfixes = false;
  // The segment of the next grab; segments still held by a grab not yet
  // copied wait in `retired` until it lets go.
  std::shared_ptr<Segment> segment;
  std::vector<std::shared_ptr<Segment>> retired;
  std::shared_ptr<std::vector<uint8_t>> spare;
  pixels::SpareBuffers spareHalves;
  std::unique_ptr<x11::WindowWatch> watch;

  explicit Grabber(const std::string& name) {
    dpy = x11::openDisplay(name.c_str());
    if (!dpy) throw std::runtime_error("The display can't be opened.");
    root = DefaultRootWindow(dpy);
    shm = XShmQueryExtension(dpy);
    int ev = 0, err = 0, major = 0, minor = 0;
    composite = XCompositeQueryExtension(dpy, &ev, &err);
    if (composite) {
      major = 0, minor = 4;
      XCompositeQueryVersion(dpy, &major, &minor);
      composite = major > 0 || minor >= 2;
    }
    // Every top-level window gets a pixmap of its own, kept up to date by
    // the server, so a covered window can still be read whole.
    if (composite) XCompositeRedirectSubwindows(dpy, root, CompositeRedirectAutomatic);
    xfixes = XFixesQueryExtension(dpy, &ev, &err);
    watch = std::make_unique<x11::WindowWatch>(dpy);
    XSync(dpy, False);
  }

  ~Grabber() {
    if (segment) retired.push_back(segment);
    for (auto& s : retired) XShmDetach(dpy, &s->info);
    XSync(dpy, False);
    // A segment still held stays mapped for its holder.
    for (auto& s : retired)
      if (s.use_count() == 1) shmdt(s->info.shmaddr);
    XCloseDisplay(dpy);
  }

  // True when nobody but the grabber holds s (then what its last holder
  // did with it comes before what follows).
  static bool unheld(const std::shared_ptr<Segment>& s) {
    if (s.use_count() != 1) return false;
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
  }

  void detach(const std::shared_ptr<Segment>& s) {
    XShmDetach(dpy, &s->info);
    XSync(dpy, False);
    shmdt(s->info.shmaddr);
  }

  // A shared segment of at least bytes that nobody else holds, reusing the
  // current one; null when shared memory cannot be used (a remote display).
  std::shared_ptr<Segment> ensureSegment(size_t bytes) {
    std::erase_if(retired, [&](const auto& s) { return unheld(s) && (detach(s), true); });
    if (!shm) return nullptr;
    if (segment && unheld(segment) && segment->size >= bytes) return segment;
    if (segment && unheld(segment))
      detach(segment);
    else if (segment)
      retired.push_back(segment);
    segment.reset();
    int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return shm = false, nullptr;
    void* addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return shm = false, nullptr;
    }
    auto s = std::make_shared<Segment>(Segment{XShmSegmentInfo{0, id, static_cast<char*>(addr), False}, bytes});
    bool failed = x11::ignoringErrors(dpy, [&] { XShmAttach(dpy, &s->info); });
    shmctl(id, IPC_RMID, nullptr);  // goes away once both sides detached
    if (failed) {
      shmdt(addr);
      return shm = false, nullptr;
    }
    return segment = s;
  }

  // Reads the span of a drawable (of depth 24 or 32), to be copied into the
  // image at (dx, dy); nothing when the span is empty.
  std::optional<PendingRows> read(Drawable d, int depth, Span s, Image& img, int dx, int dy, bool withHalf) {
    if (s.w <= 0 || s.h <= 0) return std::nullopt;
    Visual* visual = DefaultVisual(dpy, DefaultScreen(dpy));
    PendingRows p;
    XImage* x = nullptr;
    if (auto seg = ensureSegment(size_t(s.w) * size_t(s.h) * 4)) {
      // The image only for its row layout; the grab is sent here and its
      // reply waited for with the pointer's (answered), one round trip for
      // both. A refused grab comes back as an error in the reply's place.
      x = XShmCreateImage(dpy, visual, unsigned(depth), ZPixmap, seg->info.shmaddr, &seg->info, unsigned(s.w),
                          unsigned(s.h));
      if (!x) throw Refused();
      x->data = nullptr;  // the segment is not the image's to free
      if (x->bits_per_pixel != 32) {
        XDestroyImage(x);
        throw std::runtime_error("The display's pixel format isn't supported.");
      }
      p.unanswered = xcb_shm_get_image(XGetXCBConnection(dpy), uint32_t(d), int16_t(s.x), int16_t(s.y), uint16_t(s.w),
                                       uint16_t(s.h), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, uint32_t(seg->info.shmseg), 0);
      p.holder = seg;
      p.rows = reinterpret_cast<const uint8_t*>(seg->info.shmaddr);
    } else {
      x = XGetImage(dpy, d, s.x, s.y, unsigned(s.w), unsigned(s.h), AllPlanes, ZPixmap);
      if (!x) throw Refused();
      p.rows = reinterpret_cast<const uint8_t*>(x->data);
    }
    int bpp = x->bits_per_pixel;
    p.stride = x->bytes_per_line;
    if (p.holder || bpp != 32)
      XDestroyImage(x);
    else
      p.holder = std::shared_ptr<XImage>(x, [](XImage* i) { XDestroyImage(i); });
    if (bpp != 32) throw std::runtime_error("The display's pixel format isn't supported.");
    p.at = {dx, dy, s.w, s.h};
    p.hasAlpha = depth == 32;
    // A grab of the whole image is halved on the way, for the thumbnail.
    p.intoHalves = withHalf && dx == 0 && dy == 0 && s.w == img.width && s.h == img.height;
    if (p.intoHalves) pixels::makeHalves(img, spareHalves);
    return p;
  }

  // Grabs the screen rectangle r of the root window.
  PendingImage grabRoot(Span r, bool withHalf) {
    const auto& layout = watch->latest();
    PendingImage p;
    p.img = pixels::makeImage(r.w, r.h, spare);
    Span inside = clip(r, layout.rootWidth, layout.rootHeight);
    p.zeroFirst = inside.w != r.w || inside.h != r.h;
    p.rows = read(root, layout.rootDepth, inside, p.img, inside.x - r.x, inside.y - r.y, withHalf);
    return p;
  }

  // Grabs the rectangle r (relative to the window's frame, whose top-left is
  // at `origin` on the screen) from the window's own pixmap.
  PendingImage grabWindow(uint32_t windowId, Span r, Span& onScreen, bool withHalf) {
    auto w = x11::describeWindow(dpy, windowId);
    if (!w || !w->onScreen) throw std::runtime_error("That window isn't on screen.");
    Window top = w->topLevel;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy, top, &a)) throw std::runtime_error("That window isn't on screen.");
    // The frame's place inside the top-level window's pixmap.
    int fx = int(std::lround(w->bounds.x)) - a.x, fy = int(std::lround(w->bounds.y)) - a.y;
    Span want{fx + r.x, fy + r.y, r.w, r.h};
    onScreen = {a.x + want.x, a.y + want.y, r.w, r.h};
    PendingImage p;
    p.img = pixels::makeImage(r.w, r.h, spare);
    Pixmap pix = 0;
    if (composite) x11::ignoringErrors(dpy, [&] { pix = XCompositeNameWindowPixmap(dpy, top); });
    int bw = a.border_width;
    Span inside = clip({want.x + bw, want.y + bw, want.w, want.h}, a.width + 2 * bw, a.height + 2 * bw);
    p.zeroFirst = inside.w != r.w || inside.h != r.h || !pix;
    try {
      if (pix)
        p.rows = read(pix, a.depth, inside, p.img, inside.x - (want.x + bw), inside.y - (want.y + bw), withHalf);
      else {
        Span visible = clip(onScreen, DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy)));
        p.rows = read(root, DefaultDepth(dpy, DefaultScreen(dpy)), visible, p.img, visible.x - onScreen.x,
                      visible.y - onScreen.y, withHalf);
      }
    } catch (...) {
      if (pix) XFreePixmap(dpy, pix);
      throw;
    }
    if (pix) XFreePixmap(dpy, pix);
    return p;
  }

  // Waits for the reply of a grab sent by read; throws when it was refused.
  void answered(std::optional<PendingRows>& rows) {
    if (!rows || !rows->unanswered) return;
    xcb_generic_error_t* error = nullptr;
    xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(XGetXCBConnection(dpy), *rows->unanswered, &error);
    rows->unanswered.reset();
    bool ok = reply && !error;
    free(reply);
    free(error);
    if (!ok) throw Refused();
  }

  // The pointer's image, to be drawn in by the grab that shows it.
  std::shared_ptr<XFixesCursorImage> pointer() {
    if (!xfixes) return nullptr;
    XFixesCursorImage* c = XFixesGetCursorImage(dpy);
    if (!c) return nullptr;
    return std::shared_ptr<XFixesCursorImage>(c, [](XFixesCursorImage* i) { XFree(i); });
  }
};

LinuxCapture::LinuxCapture(const std::string& displayName, std::shared_ptr<std::atomic<bool>> readable)
    : readable_(std::move(readable)) {
  if (displayName.empty()) return;
  try {
    grabber_ = std::make_unique<Grabber>(displayName);
  } catch (const std::exception&) {
    grabber_.reset();
  }
  // Events the connection asks for must be read as they come, or they pile
  // up in the server while no capture runs.
  if (grabber_ && pipe2(stopPipe_, O_CLOEXEC) != 0) grabber_.reset();
  if (grabber_) events_ = std::thread([this] { takeEventsUntilStopped(); });
}

LinuxCapture::~LinuxCapture() {
  if (events_.joinable()) {
    char stop = 0;
    while (write(stopPipe_[1], &stop, 1) < 0 && errno == EINTR) {
    }
    events_.join();
  }
  for (int fd : stopPipe_)
    if (fd >= 0) close(fd);
}

void LinuxCapture::takeEventsUntilStopped() {
  int fd = ConnectionNumber(grabber_->dpy);
  for (int wait = -1;;) {
    // After taking events, the connection is left alone for a moment: the
    // replies of a capture would otherwise wake this thread for each of its
    // requests (the capture takes the events itself), and events that come
    // in bursts are taken together.
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    int n = poll(wait < 0 ? fds : fds + 1, wait < 0 ? 2 : 1, wait);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || fds[1].revents || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) return;
    if (wait < 0) {
      std::lock_guard lock(mutex_);
      grabber_->watch->takeEvents();
      if (x11::displayLost()) return;
    }
    wait = wait < 0 ? kEventPause : -1;
  }
}

LinuxCapture::Grabber& LinuxCapture::grabber() {
  if (!grabber_) throw std::runtime_error("The display can't be opened.");
  return *grabber_;
}

bool LinuxCapture::available() { return grabber_ != nullptr; }

ShareableContent LinuxCapture::shareableContent() {
  std::lock_guard lock(mutex_);
  Grabber& g = grabber();
  const auto& layout = g.watch->current();
  ShareableContent c;
  for (const auto& w : layout.windows) {
    if (!w.onScreen) continue;
    c.windows.push_back({uint32_t(w.id), w.bounds, w.pid, w.layer});
  }
  uint32_t id = 1;
  for (const auto& s : layout.monitors) c.displays.push_back({id++, s.frame});
  return c;
}

std::optional<std::vector<Screen>> LinuxCapture::knownMonitors() {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock || !grabber_ || x11::displayLost()) return std::nullopt;
  return grabber_->watch->latest().monitors;
}

double LinuxCapture::pointPixelScale(const ContentFilter&) { return 1; }

Image LinuxCapture::captureImage(const ContentFilter& filter, const CaptureConfig& config) {
  return shoot(filter, config).develop();
}

Shot LinuxCapture::shoot(const ContentFilter& filter, const CaptureConfig& config) {
  try {
    return shootLocked(filter, config);
  } catch (const Refused&) {
    // The screen may no longer be readable: the next check asks the server.
    if (readable_) readable_->store(false, std::memory_order_relaxed);
    throw;
  }
}

Shot LinuxCapture::shootLocked(const ContentFilter& filter, const CaptureConfig& config) {
  std::lock_guard lock(mutex_);
  Grabber& g = grabber();
  auto span = [](const Rect& r) {
    return Span{int(std::floor(r.x)), int(std::floor(r.y)), std::max(1, int(r.w)), std::max(1, int(r.h))};
  };
  PendingImage p;
  Span onScreen;
  if (filter.window) {
    Rect frame = filter.window->frame;
    Span r =
        config.sourceRect ? span(*config.sourceRect) : Span{0, 0, std::max(1, int(frame.w)), std::max(1, int(frame.h))};
    p = g.grabWindow(filter.window->windowId, r, onScreen, config.withHalf);
  } else if (filter.display) {
    Rect base = filter.display->frame;
    Rect want = config.sourceRect ? Rect{base.x + config.sourceRect->x, base.y + config.sourceRect->y,
                                         config.sourceRect->w, config.sourceRect->h}
                                  : base;
    onScreen = span(want);
    p = g.grabRoot(onScreen, config.withHalf);
  } else {
    throw std::runtime_error("Nothing to capture.");
  }
  if (config.showsCursor) p.pointer = g.pointer();
  g.answered(p.rows);
  p.shows = onScreen;
  int w = std::max(1, config.width), h = std::max(1, config.height);
  return Shot{[p = std::move(p), w, h]() mutable {
    Image img = p.develop();
    return img.width != w || img.height != h ? pixels::scaled(img, w, h) : img;
  }};
}

}  // namespace db
