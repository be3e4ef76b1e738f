#include "platform/common/text_height.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace db {

namespace {

// Grey levels between neighbours that count as drawn: anti-aliased glyph
// edges pass, gradients and faint shading do not.
constexpr int kEdge = 40;
// Runs of drawn rows that stand for letters: shorter ones are rules and
// dots, longer ones icons, frames and pictures.
constexpr int kLeastRun = 4, kMostRun = 20;
// Runs of the commonest height a page needs before it is trusted.
constexpr int64_t kLeastRuns = 20;

// Whether a row has an edge between columns x0 and x1.
bool drawnRow(const uint8_t* row, int x0, int x1) {
  for (int x = std::max(1, x0); x < x1; ++x)
    if (std::abs(row[x] - row[x - 1]) > kEdge) return true;
  return false;
}

}  // namespace

int textHeight(const uint8_t* grey, int width, int height, int stride) {
  std::array<int64_t, kMostRun + 1> runs{};
  for (int x0 = 0; x0 < width; x0 += kHeightStrip) {
    int x1 = std::min(width, x0 + kHeightStrip);
    // A run open at the top or bottom of the page is not measured.
    int run = -1;
    for (int y = 0; y < height; ++y) {
      if (drawnRow(grey + static_cast<size_t>(y) * stride, x0, x1)) {
        if (run >= 0) ++run;
        continue;
      }
      if (run >= kLeastRun && run <= kMostRun) ++runs[static_cast<size_t>(run)];
      run = 0;
    }
  }
  // The commonest run, the shorter of equals.
  auto commonest = std::max_element(runs.begin(), runs.end());
  if (*commonest < kLeastRuns) return 0;
  return static_cast<int>(commonest - runs.begin());
}

double readingScale(int height) { return height * kReadingScale >= kLeastReadHeight ? kReadingScale : 1.0; }

}  // namespace db
