#include "platform/x11/linux_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/linux/pixels.h"
#include "platform/x11/linux_workspace.h"
#include "platform/x11/window_list.h"
#include "platform/x11/window_watch.h"
#include "platform/x11/x11_props.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>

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

}  // namespace

struct LinuxCapture::Grabber {
  Display* dpy = nullptr;
  Window root = 0;
  bool shm = false;
  bool composite = false;
  bool xfixes = false;
  XShmSegmentInfo segment{};
  size_t segmentSize = 0;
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
    if (segmentSize) {
      XShmDetach(dpy, &segment);
      XSync(dpy, False);
      shmdt(segment.shmaddr);
    }
    XCloseDisplay(dpy);
  }

  // A shared segment of at least bytes, reusing the current one; false when
  // shared memory cannot be used (a remote display).
  bool ensureSegment(size_t bytes) {
    if (!shm) return false;
    if (segmentSize >= bytes) return true;
    if (segmentSize) {
      XShmDetach(dpy, &segment);
      XSync(dpy, False);
      shmdt(segment.shmaddr);
      segmentSize = 0;
    }
    int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return shm = false;
    void* addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return shm = false;
    }
    segment = XShmSegmentInfo{0, id, static_cast<char*>(addr), False};
    bool failed = x11::ignoringErrors(dpy, [&] { XShmAttach(dpy, &segment); });
    shmctl(id, IPC_RMID, nullptr);  // goes away once both sides detached
    if (failed) {
      shmdt(addr);
      return shm = false;
    }
    segmentSize = bytes;
    return true;
  }

  // Reads the span of a drawable (of depth 24 or 32) into img at (dx, dy).
  void read(Drawable d, int depth, Span s, Image& img, int dx, int dy, bool withHalf) {
    if (s.w <= 0 || s.h <= 0) return;
    Visual* visual = DefaultVisual(dpy, DefaultScreen(dpy));
    XImage* x = nullptr;
    bool viaShm = ensureSegment(size_t(s.w) * size_t(s.h) * 4);
    if (viaShm) {
      x = XShmCreateImage(dpy, visual, unsigned(depth), ZPixmap, segment.shmaddr, &segment, unsigned(s.w),
                          unsigned(s.h));
      // GetImage has a reply: a refused request comes back in its place, so
      // no round trip around it is needed to tell.
      bool ok = x && XShmGetImage(dpy, d, x, s.x, s.y, AllPlanes);
      if (!ok) {
        if (x) {
          x->data = nullptr;
          XDestroyImage(x);
        }
        throw std::runtime_error("The display can't be read.");
      }
    } else {
      x = XGetImage(dpy, d, s.x, s.y, unsigned(s.w), unsigned(s.h), AllPlanes, ZPixmap);
      if (!x) throw std::runtime_error("The display can't be read.");
    }
    const auto* rows = reinterpret_cast<uint8_t*>(x->data);
    // A grab of the whole image is halved on the way, for the thumbnail.
    bool whole = withHalf && dx == 0 && dy == 0 && s.w == img.width && s.h == img.height;
    if (x->bits_per_pixel == 32 && whole)
      pixels::copyRowsHalving(img, rows, x->bytes_per_line, depth == 32, spareHalves);
    else if (x->bits_per_pixel == 32)
      pixels::copyRows(img, dx, dy, rows, x->bytes_per_line, s.w, s.h, depth == 32);
    if (viaShm) x->data = nullptr;  // the segment is not the image's to free
    int bpp = x->bits_per_pixel;
    XDestroyImage(x);
    if (bpp != 32) throw std::runtime_error("The display's pixel format isn't supported.");
  }

  // Grabs the screen rectangle r of the root window.
  Image grabRoot(Span r, bool withHalf) {
    const auto& layout = watch->latest();
    Image img = pixels::makeImage(r.w, r.h, spare);
    Span inside = clip(r, layout.rootWidth, layout.rootHeight);
    if (inside.w != r.w || inside.h != r.h) std::memset(img.pixels->data(), 0, img.pixels->size());
    read(root, layout.rootDepth, inside, img, inside.x - r.x, inside.y - r.y, withHalf);
    return img;
  }

  // Grabs the rectangle r (relative to the window's frame, whose top-left is
  // at `origin` on the screen) from the window's own pixmap.
  Image grabWindow(uint32_t windowId, Span r, Span& onScreen, bool withHalf) {
    auto w = x11::describeWindow(dpy, windowId);
    if (!w || !w->onScreen) throw std::runtime_error("That window isn't on screen.");
    Window top = w->topLevel;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy, top, &a)) throw std::runtime_error("That window isn't on screen.");
    // The frame's place inside the top-level window's pixmap.
    int fx = int(std::lround(w->bounds.x)) - a.x, fy = int(std::lround(w->bounds.y)) - a.y;
    Span want{fx + r.x, fy + r.y, r.w, r.h};
    onScreen = {a.x + want.x, a.y + want.y, r.w, r.h};
    Image img = pixels::makeImage(r.w, r.h, spare);
    Pixmap pix = 0;
    if (composite) x11::ignoringErrors(dpy, [&] { pix = XCompositeNameWindowPixmap(dpy, top); });
    int bw = a.border_width;
    Span inside = clip({want.x + bw, want.y + bw, want.w, want.h}, a.width + 2 * bw, a.height + 2 * bw);
    if (inside.w != r.w || inside.h != r.h || !pix) std::memset(img.pixels->data(), 0, img.pixels->size());
    try {
      if (pix)
        read(pix, a.depth, inside, img, inside.x - (want.x + bw), inside.y - (want.y + bw), withHalf);
      else {
        Span visible = clip(onScreen, DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy)));
        read(root, DefaultDepth(dpy, DefaultScreen(dpy)), visible, img, visible.x - onScreen.x, visible.y - onScreen.y,
             withHalf);
      }
    } catch (...) {
      if (pix) XFreePixmap(dpy, pix);
      throw;
    }
    if (pix) XFreePixmap(dpy, pix);
    return img;
  }

  // Draws the pointer into img, which shows the screen rectangle r.
  void drawPointer(Image& img, Span r) {
    if (!xfixes) return;
    XFixesCursorImage* c = XFixesGetCursorImage(dpy);
    if (!c) return;
    pixels::drawOver(img, c->x - c->xhot - r.x, c->y - c->yhot - r.y, c->pixels, c->width, c->height);
    XFree(c);
  }
};

LinuxCapture::LinuxCapture(const std::string& displayName) {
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
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    int n = poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || fds[1].revents || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) return;
    std::lock_guard lock(mutex_);
    grabber_->watch->takeEvents();
    if (x11::displayLost()) return;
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

double LinuxCapture::pointPixelScale(const ContentFilter&) { return 1; }

Image LinuxCapture::captureImage(const ContentFilter& filter, const CaptureConfig& config) {
  std::lock_guard lock(mutex_);
  Grabber& g = grabber();
  auto span = [](const Rect& r) {
    return Span{int(std::floor(r.x)), int(std::floor(r.y)), std::max(1, int(r.w)), std::max(1, int(r.h))};
  };
  Image img;
  Span onScreen;
  if (filter.window) {
    Rect frame = filter.window->frame;
    Span r =
        config.sourceRect ? span(*config.sourceRect) : Span{0, 0, std::max(1, int(frame.w)), std::max(1, int(frame.h))};
    img = g.grabWindow(filter.window->windowId, r, onScreen, config.withHalf);
  } else if (filter.display) {
    Rect base = filter.display->frame;
    Rect want = config.sourceRect ? Rect{base.x + config.sourceRect->x, base.y + config.sourceRect->y,
                                         config.sourceRect->w, config.sourceRect->h}
                                  : base;
    onScreen = span(want);
    img = g.grabRoot(onScreen, config.withHalf);
  } else {
    throw std::runtime_error("Nothing to capture.");
  }
  if (config.showsCursor) g.drawPointer(img, onScreen);
  int w = std::max(1, config.width), h = std::max(1, config.height);
  if (img.width != w || img.height != h) img = pixels::scaled(img, w, h);
  return img;
}

}  // namespace db
