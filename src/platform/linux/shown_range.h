// Long child lists laid out in order (a web table's rows one below the
// other, a row's cells side by side): which of their entries can show on
// the screen, told from the places of a few of them instead of all.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/geometry.h"

namespace db::atspi {

// The place of one entry of a list, read from the application.
struct PlacedEntry {
  size_t index = 0;
  Rect place;
};

// The entries [from, to) of a list that may show; those before lie wholly
// before the screen along the list's axis, those after wholly after it.
struct EntryRange {
  size_t from = 0, to = 0;
};

// Up to `count` indexes spread evenly over [first, last], both included.
std::vector<size_t> spreadIndexes(size_t first, size_t last, size_t count);

// The range of a list of `size` entries that may show on screen, from the
// places of some of them (in index order, the first and last entries
// among them). Nullopt unless they are laid out in order: each has a size,
// and their leading and trailing edges never go back along the axis from
// the first to the last (down, else across).
std::optional<EntryRange> shownEntries(const std::vector<PlacedEntry>& placed, size_t size, const Rect& screen);

}  // namespace db::atspi
