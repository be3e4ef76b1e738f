// "stroke": presses at the first point of a polyline, drags through it filled
// in at an even spacing, and releases at its end. The filled-in list is
// addressed by index and never built whole, so only the points that survive
// the cap are made; a path whose point count or length cannot be counted is
// refused before any event.
#include "input/stroke.h"

#include <algorithm>
#include <cmath>

#include "core/failure.h"
#include "input/pacing.h"
#include "input/posting.h"

namespace db {

namespace {

constexpr int64_t kShortestDurationMs = 100;
constexpr double kMsPerPoint = 7;  // one filled-in point per this many ms
constexpr double kClosestSpacing = 2;
constexpr double kWidestSpacing = 12;
constexpr double kShortestPath = 1;
constexpr int64_t kMsPerDragEvent = 10;  // the cap: one drag event per 10 ms of maxMs
constexpr int64_t kFewestKept = 2;
constexpr int64_t kSettleMs = 40;  // after the initial move
constexpr int64_t kPressMs = 50;   // after the press
constexpr int64_t kShortestEventMs = 10;
constexpr int64_t kLongestEventMs = 40;
// Counts and lengths beyond this are not exact in a double; such paths are refused.
constexpr double kLargestCount = 9007199254740992.0;  // 2^53

Failure outOfRange() { return Failure("points out of range"); }

// The given polyline filled in: segment s contributes pieces[s] evenly spaced
// points, the last on its end corner. Index 0 is the first corner.
struct FilledPath {
  std::vector<Point> corners;
  std::vector<int64_t> lastIndex;  // index of each segment's last point

  int64_t count() const { return lastIndex.empty() ? 1 : lastIndex.back() + 1; }

  Point at(int64_t i) const {
    if (i == 0) return corners.front();
    size_t s = std::lower_bound(lastIndex.begin(), lastIndex.end(), i) - lastIndex.begin();
    int64_t first = s == 0 ? 1 : lastIndex[s - 1] + 1;
    int64_t pieces = lastIndex[s] - first + 1, step = i - first + 1;
    Point p = corners[s], q = corners[s + 1];
    if (step == pieces) return q;
    return {p.x + (q.x - p.x) * static_cast<double>(step) / static_cast<double>(pieces),
            p.y + (q.y - p.y) * static_cast<double>(step) / static_cast<double>(pieces)};
  }
};

// The sum of the straight distances between consecutive points.
double pathLength(const std::vector<Point>& points) {
  double len = 0;
  for (size_t i = 1; i < points.size(); ++i)
    len += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
  return len;
}

// About one point every 7 ms of the duration, between 2 and 12 points apart.
double spacing(double length, int64_t durationMs) {
  double s = std::max(length, kShortestPath) / (static_cast<double>(durationMs) / kMsPerPoint);
  return std::clamp(s, kClosestSpacing, kWidestSpacing);
}

FilledPath fillIn(const std::vector<Point>& corners, double spacing) {
  FilledPath f{corners, {}};
  int64_t index = 0;
  for (size_t i = 1; i < corners.size(); ++i) {
    double len = std::hypot(corners[i].x - corners[i - 1].x, corners[i].y - corners[i - 1].y);
    double pieces = std::max(std::ceil(len / spacing), 1.0);
    if (!(pieces + static_cast<double>(index) < kLargestCount)) throw outOfRange();
    index += static_cast<int64_t>(pieces);
    f.lastIndex.push_back(index);
  }
  return f;
}

// The points that are dragged: every stride-th point when there are more than
// maxMs / 10 (at least 2), with the end point always last.
std::vector<Point> capped(const FilledPath& f, int64_t maxMs) {
  int64_t cap = maxMs / kMsPerDragEvent;
  if (cap < kFewestKept + 1) cap = kFewestKept;
  int64_t count = f.count();
  std::vector<Point> kept;
  if (count <= cap) {
    for (int64_t i = 0; i < count; ++i) kept.push_back(f.at(i));
    return kept;
  }
  int64_t stride = (count + cap - 1) / cap;
  for (int64_t i = 0; i < count; i += stride) kept.push_back(f.at(i));
  Point end = f.at(count - 1);
  if (!(kept.back() == end)) kept.push_back(end);
  return kept;
}

// The wait after each drag event: the duration spread over the events.
int64_t eventWait(int64_t durationMs, size_t keptCount) {
  int64_t gaps = std::max<int64_t>(static_cast<int64_t>(keptCount) - 1, 1);
  return std::clamp(durationMs / gaps, kShortestEventMs, kLongestEventMs);
}

// The travelled length rounded half away from zero.
int64_t roundedLength(const std::vector<Point>& kept) {
  double len = pathLength(kept);
  if (!(len < 9223372036854775807.0)) throw outOfRange();
  return std::llround(len);
}

}  // namespace

json stroke(Bridge& b, const std::vector<Point>& points, const std::string& button,
            const std::vector<std::string>& mods, int64_t ms, int64_t stopMs, int64_t maxMs) {
  for (const Point& p : points)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) throw outOfRange();
  double length = pathLength(points);
  if (!std::isfinite(length)) throw outOfRange();
  int64_t duration = std::max(capDuration(ms), kShortestDurationMs);
  std::vector<Point> kept = capped(fillIn(points, spacing(length, duration)), capDuration(maxMs));
  int64_t px = roundedLength(kept);
  int64_t wait = eventWait(duration, kept.size());

  ButtonTypes bt = buttonTypes(button);
  uint64_t m = modFlags(mods);
  if (m) postModifiers(b, m);
  post(b, mouseEvent(b, kCGEventMouseMoved, points.front(), kCGMouseButtonLeft));
  waitMs(b, kSettleMs);
  post(b, buttonEvent(b, bt.down, points.front(), bt.button, m, 1));
  waitMs(b, kPressMs);
  for (size_t i = 1; i < kept.size(); ++i) {
    post(b, buttonEvent(b, bt.dragged, kept[i], bt.button, m, 1));
    waitMs(b, wait);
  }
  waitMs(b, capDuration(stopMs));
  post(b, buttonEvent(b, bt.up, kept.back(), bt.button, m, 1));
  if (m) postModifiers(b, 0);
  return json{{"ok", true}, {"points", points.size()}, {"px", px}};
}

}  // namespace db
