/*
 * Compares sizes to tell whether a surface includes a shadow, then locates the window by its
 * objects or, failing that, by centring it.
 */
#include "platform/linux/window_shadow.h"

#include <cmath>

namespace db::atspi {

namespace {

// The widest shadow a toolkit draws on one side, in pixels.
constexpr double kMaxShadow = 64;

bool near(double a, double b) { return std::fabs(a - b) <= 2; }

}  // namespace

bool holdsShadow(const Size& surface, const Size& window) {
  double dw = surface.w - window.w, dh = surface.h - window.h;
  // The slack of 2 absorbs rounding, and the upper limit allows a shadow on both sides.
  if (dw < -2 || dh < -2 || dw > 2 * kMaxShadow || dh > 2 * kMaxShadow) return false;
  return dw > 2 || dh > 2;
}

Point windowInSurface(const Rect& surface, const Size& window, const std::vector<Rect>& children) {
  if (!holdsShadow(Size{surface.w, surface.h}, window)) return Point{0, 0};
  Rect covered{INFINITY, INFINITY, 0, 0};
  for (const Rect& c : children)
    if (c.w > 0 && c.h > 0 && c.x > -100000 && c.y > -100000) covered = covered.unionWith(c);
  double dw = surface.w - window.w, dh = surface.h - window.h;
  if (!covered.isNull() && near(covered.w, window.w) && near(covered.h, window.h)) {
    double x = covered.x - surface.x, y = covered.y - surface.y;
    // The offset must leave the window inside its surface: with 52 spare pixels each way, (26, 23)
    // passes.
    if (x >= 0 && x <= dw && y >= 0 && y <= dh) return Point{x, y};
  }
  return Point{std::round(dw / 2), std::round(dh / 2)};
}

}  // namespace db::atspi
