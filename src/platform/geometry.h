// Points, sizes and rectangles in global screen points (origin at the top-left
// of the main display, y growing downward).
#pragma once

#include <algorithm>
#include <cmath>

namespace db {

// A point in global screen coordinates.
struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// A width and height.
struct Size {
  double w = 0, h = 0;
  bool operator==(const Size&) const = default;
};

// A rectangle: origin x, y and size w, h as the platform gives them.
struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;

  // The rectangle with non-negative width and height.
  Rect standardized() const {
    Rect r = *this;
    if (r.w < 0) {
      r.x += r.w;
      r.w = -r.w;
    }
    if (r.h < 0) {
      r.y += r.h;
      r.h = -r.h;
    }
    return r;
  }
  double minX() const { return standardized().x; }
  double minY() const { return standardized().y; }
  double maxX() const {
    auto s = standardized();
    return s.x + s.w;
  }
  double maxY() const {
    auto s = standardized();
    return s.y + s.h;
  }
  double width() const { return std::fabs(w); }
  double height() const { return std::fabs(h); }
  bool isEmpty() const { return w == 0 || h == 0; }
  // Containment with the minimum edges inside and the maximum edges outside.
  bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
  // True when the two rectangles share area (touching edges do not count).
  bool intersects(const Rect& o) const {
    if (isEmpty() || o.isEmpty()) return false;
    return minX() < o.maxX() && o.minX() < maxX() && minY() < o.maxY() && o.minY() < maxY();
  }
  // The common part; nullopt-like empty rect (w = h = 0, isNull) when disjoint.
  Rect intersection(const Rect& o) const {
    double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
    double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
    if (!intersects(o)) return Rect{INFINITY, INFINITY, 0, 0};
    return Rect{x0, y0, x1 - x0, y1 - y0};
  }
  // True for the result of a disjoint intersection.
  bool isNull() const { return std::isinf(x) || std::isinf(y); }
  // The smallest rectangle holding both.
  Rect unionWith(const Rect& o) const {
    if (isNull()) return o;
    if (o.isNull()) return *this;
    double x0 = std::min(minX(), o.minX()), y0 = std::min(minY(), o.minY());
    double x1 = std::max(maxX(), o.maxX()), y1 = std::max(maxY(), o.maxY());
    return Rect{x0, y0, x1 - x0, y1 - y0};
  }
};

}  // namespace db
