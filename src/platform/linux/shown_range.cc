/*
 * Narrows a long list to the entries that may show on screen, from the places of a few samples.
 * spreadIndexes yields indexes to sample; shownEntries checks that the samples run in order, then
 * cuts the list at those lying off the screen.
 */
#include "platform/linux/shown_range.h"

#include <algorithm>

namespace db::atspi {

namespace {

// Along which axis a list runs: down (its entries one below the other) or across.
enum class Axis { Down, Across };

double lead(const Rect& r, Axis a) { return a == Axis::Down ? r.y : r.x; }
double trail(const Rect& r, Axis a) { return a == Axis::Down ? r.y + r.h : r.x + r.w; }

}  // namespace

std::vector<size_t> spreadIndexes(size_t first, size_t last, size_t count) {
  std::vector<size_t> out;
  if (last < first || count == 0) return out;
  size_t span = last - first;
  if (count == 1 || span == 0) return {first};
  // No more steps than the span, so no index repeats: 10 to 13 with count 16 gives four.
  size_t steps = std::min(count - 1, span);
  for (size_t k = 0; k <= steps; ++k) out.push_back(first + span * k / steps);
  return out;
}

std::optional<EntryRange> shownEntries(const std::vector<PlacedEntry>& placed, size_t size, const Rect& screen) {
  if (placed.size() < 2 || placed.front().index != 0 || placed.back().index + 1 != size) return std::nullopt;
  const Rect& first = placed.front().place;
  const Rect& last = placed.back().place;
  Axis axis;
  if (last.y > first.y)
    axis = Axis::Down;
  else if (last.x > first.x)
    axis = Axis::Across;
  else
    return std::nullopt;
  for (size_t i = 0; i < placed.size(); ++i) {
    const Rect& r = placed[i].place;
    if (r.w < 1 || r.h < 1) return std::nullopt;
    if (i == 0) continue;
    const Rect& prev = placed[i - 1].place;
    // A tall entry reaching past the next would break the cuts below, which take every entry
    // before an off-screen one as off-screen too.
    if (placed[i].index <= placed[i - 1].index || lead(r, axis) < lead(prev, axis) ||
        trail(r, axis) < trail(prev, axis))
      return std::nullopt;
  }
  double start = lead(screen, axis), end = trail(screen, axis);
  EntryRange range{0, size};
  for (const PlacedEntry& p : placed) {
    // Unsampled entries between the cuts stay in: with row 100 above the screen and row 200 below
    // it, the range is [101, 200).
    if (trail(p.place, axis) <= start) range.from = p.index + 1;
    if (lead(p.place, axis) >= end && range.to == size) range.to = p.index;
  }
  if (range.to < range.from) range.to = range.from;
  return range;
}

}  // namespace db::atspi
