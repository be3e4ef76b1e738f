#include "platform/common/text_blocks.h"

#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace db {

namespace {

// Grey levels a pixel may differ from its neighbour and still count as the
// same: gradients of window backgrounds change by a level or two a pixel.
constexpr int kTolerance = 8;

// Which pixels differ from the one above and from the one to their left.
struct Changes {
  int width = 0;
  std::vector<uint8_t> fromAbove, fromLeft;

  Changes(const uint8_t* grey, int w, int h, int stride) : width(w), fromAbove(size_t(w) * h), fromLeft(size_t(w) * h) {
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = grey + size_t(y) * stride;
      uint8_t* left = fromLeft.data() + size_t(y) * w;
      for (int x = 1; x < w; ++x) left[x] = differ(row[x], row[x - 1]);
      if (y == 0) continue;
      const uint8_t* up = row - stride;
      uint8_t* above = fromAbove.data() + size_t(y) * w;
      for (int x = 0; x < w; ++x) above[x] = differ(row[x], up[x]);
    }
  }

 private:
  static uint8_t differ(uint8_t a, uint8_t b) { return std::abs(int(a) - int(b)) > kTolerance; }
};

// A cut of a block: rows [0, at) of it and the rest (or columns).
struct Cut {
  bool across = true;  // between rows
  int at = 0;
  int64_t before = 0, total = 0;  // drawn detail before the cut, and in all
  int64_t crossings = 0;          // lines and edges the cut runs through

  int64_t imbalance() const { return std::llabs(2 * before - total); }
  // Leaves at least an eighth of the detail on each side.
  bool fair() const { return 8 * before >= total && 8 * (total - before) >= total; }
  // Whether this cut is to be preferred: fair, then through the fewest lines
  // (a box or bar cut in two reads differently; a label set in a frame's
  // border can be lost), then the most even.
  bool betterThan(const Cut& o) const {
    if (fair() != o.fair()) return fair();
    if (crossings != o.crossings) return crossings < o.crossings;
    return imbalance() < o.imbalance();
  }
};

// Per row (across) or column of the block: the changed pixels inside it
// against the neighbouring row or column, and its drawn detail.
struct Profile {
  std::vector<int64_t> changed, detail;
};

Profile profileOf(const Changes& c, const Block& b, bool across) {
  int n = across ? b.height : b.width;
  Profile p{std::vector<int64_t>(n), std::vector<int64_t>(n)};
  for (int y = 0; y < b.height; ++y) {
    size_t at = size_t(b.y + y) * c.width + b.x;
    const uint8_t* above = c.fromAbove.data() + at;
    const uint8_t* left = c.fromLeft.data() + at;
    if (across) {
      // A row changes where it differs from the row above: its detail.
      int64_t detail = 0;
      for (int x = 0; x < b.width; ++x) detail += above[x];
      p.changed[y] = p.detail[y] = detail;
    } else {
      for (int x = 0; x < b.width; ++x) {
        p.changed[x] += left[x];
        p.detail[x] += above[x];
      }
    }
  }
  // The first row or column is compared with pixels outside the block.
  if (n > 0) p.changed[0] = 1;
  return p;
}

// Changes along row `at` of the block (across) or along its column `at`.
int64_t crossingsAt(const Changes& c, const Block& b, bool across, int at) {
  int64_t n = 0;
  if (across) {
    size_t row = size_t(b.y + at) * c.width + b.x;
    for (int x = 1; x < b.width; ++x) n += c.fromLeft[row + x];
  } else {
    for (int y = 1; y < b.height; ++y) n += c.fromAbove[size_t(b.y + y) * c.width + b.x + at];
  }
  return n;
}

// The best cut of the block along one direction (Cut::betterThan): in the
// middle of a run of unchanged rows (or columns) with the margin on each
// side and not at the block's edge.
std::optional<Cut> bestCut(const Changes& c, const Block& b, bool across) {
  Profile p = profileOf(c, b, across);
  int n = static_cast<int>(p.changed.size());
  std::vector<int64_t> before(n + 1, 0);  // detail of the first i rows or columns
  for (int i = 0; i < n; ++i) before[i + 1] = before[i] + p.detail[i];
  std::optional<Cut> best;
  for (int i = 0; i < n;) {
    if (p.changed[i]) {
      ++i;
      continue;
    }
    int start = i;
    while (i < n && !p.changed[i]) ++i;
    int at = (start + i) / 2;
    // A side with nothing drawn would be a block with nothing to read.
    bool bothDrawn = before[at] > 0 && before[at] < before[n];
    int least = across ? 2 * kBlockMargin + 1 : kLeastColumnGap;
    if (i < n && i - start >= least && bothDrawn) {
      Cut cut{across, at, before[at], before[n], crossingsAt(c, b, across, at)};
      if (!best || cut.betterThan(*best)) best = cut;
    }
  }
  return best;
}

int64_t detailOf(const Changes& c, const Block& b) {
  int64_t n = 0;
  for (int y = 0; y < b.height; ++y) {
    const uint8_t* above = c.fromAbove.data() + size_t(b.y + y) * c.width + b.x;
    for (int x = 0; x < b.width; ++x) n += above[x];
  }
  return n;
}

// The two blocks a cut makes, in reading order.
std::pair<Block, Block> split(const Block& b, const Cut& cut) {
  int64_t rest = cut.total - cut.before;
  if (cut.across)
    return {{b.x, b.y, b.width, cut.at, cut.before}, {b.x, b.y + cut.at, b.width, b.height - cut.at, rest}};
  return {{b.x, b.y, cut.at, b.height, cut.before}, {b.x + cut.at, b.y, b.width - cut.at, b.height, rest}};
}

}  // namespace

std::vector<Block> textBlocks(const uint8_t* grey, int width, int height, int stride, int count) {
  if (width <= 0 || height <= 0) return {};
  Changes changes(grey, width, height, stride);
  std::vector<Block> blocks{{0, 0, width, height, 0}};
  blocks[0].detail = detailOf(changes, blocks[0]);
  std::vector<bool> whole{false};  // blocks found to have no cut
  while (static_cast<int>(blocks.size()) < count) {
    size_t most = blocks.size();
    for (size_t i = 0; i < blocks.size(); ++i)
      if (!whole[i] && (most == blocks.size() || blocks[i].detail > blocks[most].detail)) most = i;
    if (most == blocks.size()) break;
    std::optional<Cut> rows = bestCut(changes, blocks[most], true);
    std::optional<Cut> cols = bestCut(changes, blocks[most], false);
    std::optional<Cut> cut = !cols || (rows && !cols->betterThan(*rows)) ? rows : cols;
    if (!cut) {
      whole[most] = true;
      continue;
    }
    auto [first, second] = split(blocks[most], *cut);
    blocks[most] = first;
    blocks.insert(blocks.begin() + most + 1, second);
    whole.insert(whole.begin() + most + 1, false);
  }
  return blocks;
}

}  // namespace db
