#include "platform/x11/x11_props.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace db::x11 {

namespace {

std::mutex atomsMutex;
std::map<std::pair<Display*, std::string>, Atom> atomCache;

// Every protocol error of the process. A trap on another thread may see an
// error of a concurrent block; traps only decide whether to trust a result.
std::atomic<long> errorCount{0};

int countError(Display*, XErrorEvent*) {
  ++errorCount;
  return 0;
}

std::atomic<bool> lost{false};

// Called by Xlib when a connection breaks: only notes it. Xlib then calls the
// connection's exit handler.
int noteLoss(Display*) {
  lost = true;
  return 0;
}

// Returning from the exit handler leaves the connection marked dead: every
// later Xlib call on it fails at once without touching the socket.
void keepRunning(Display*, void*) { lost = true; }

// Reads a property of a given type and format; nullopt when absent.
template <class T>
std::vector<T> readList(Display* dpy, Window w, const char* prop, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<T> out;
  if (XGetWindowProperty(dpy, w, atom(dpy, prop), 0, 1 << 16, False, type, &actual, &format, &count, &after, &data) !=
      Success)
    return out;
  if (data && actual == type && format == 32) {
    auto* longs = reinterpret_cast<long*>(data);  // format 32 arrives as long
    for (unsigned long i = 0; i < count; ++i) out.push_back(static_cast<T>(longs[i]));
  }
  if (data) XFree(data);
  return out;
}

}  // namespace

Atom atom(Display* dpy, const char* name) {
  std::lock_guard lock(atomsMutex);
  auto key = std::make_pair(dpy, std::string(name));
  auto it = atomCache.find(key);
  if (it != atomCache.end()) return it->second;
  Atom a = XInternAtom(dpy, name, False);
  atomCache[key] = a;
  return a;
}

std::vector<long> cardinals(Display* dpy, Window w, const char* prop) {
  return readList<long>(dpy, w, prop, XA_CARDINAL);
}

std::optional<long> cardinal(Display* dpy, Window w, const char* prop) {
  auto v = cardinals(dpy, w, prop);
  if (v.empty()) return std::nullopt;
  return v.front();
}

std::vector<Window> windows(Display* dpy, Window w, const char* prop) {
  return readList<Window>(dpy, w, prop, XA_WINDOW);
}

std::vector<Atom> atoms(Display* dpy, Window w, const char* prop) { return readList<Atom>(dpy, w, prop, XA_ATOM); }

bool hasAtom(Display* dpy, Window w, const char* prop, const char* value) {
  Atom wanted = atom(dpy, value);
  for (Atom a : atoms(dpy, w, prop))
    if (a == wanted) return true;
  return false;
}

std::string latin1ToUtf8(const std::string& latin1) {
  std::string utf8;
  for (unsigned char c : latin1) {
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

std::optional<std::string> text(Display* dpy, Window w, const char* prop) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, atom(dpy, prop), 0, 1 << 16, False, AnyPropertyType, &actual, &format, &count, &after,
                         &data) != Success)
    return std::nullopt;
  std::optional<std::string> out;
  if (data && format == 8) {
    std::string raw(reinterpret_cast<char*>(data), count);
    out = actual == XA_STRING ? latin1ToUtf8(raw) : raw;
  }
  if (data) XFree(data);
  return out;
}

void installQuietErrorHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    XSetErrorHandler(countError);
    XSetIOErrorHandler(noteLoss);
  });
}

Display* openDisplay(const char* name) {
  installQuietErrorHandlers();
  Display* dpy = XOpenDisplay(name);
  if (dpy) XSetIOErrorExitHandler(dpy, keepRunning, nullptr);
  return dpy;
}

bool displayLost() { return lost; }

bool ignoringErrors(Display* dpy, const std::function<void()>& fn) {
  XSync(dpy, False);
  long start = errorCount;
  fn();
  XSync(dpy, False);
  return errorCount != start;
}

}  // namespace db::x11
