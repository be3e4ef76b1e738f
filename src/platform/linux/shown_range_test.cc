#include "platform/linux/shown_range.h"

#include <gtest/gtest.h>

namespace db::atspi {
namespace {

const Rect kScreen{0, 0, 1920, 1080};

// A web table's rows as Chromium places them: 22 pixels high, 24 apart, the
// first at y 163.
std::vector<PlacedEntry> rowsAt(const std::vector<size_t>& indexes, double top = 163) {
  std::vector<PlacedEntry> out;
  for (size_t i : indexes) out.push_back({i, Rect{24, top + 24.0 * double(i), 209, 22}});
  return out;
}

TEST(ShownRange, SpreadsIndexesOverARangeWithBothEnds) {
  EXPECT_EQ(spreadIndexes(0, 9999, 5), (std::vector<size_t>{0, 2499, 4999, 7499, 9999}));
  EXPECT_EQ(spreadIndexes(10, 13, 16), (std::vector<size_t>{10, 11, 12, 13}));
  EXPECT_EQ(spreadIndexes(7, 7, 16), (std::vector<size_t>{7}));
  EXPECT_TRUE(spreadIndexes(8, 7, 16).empty());
}

TEST(ShownRange, NarrowsALongTableToTheRowsOnTheScreen) {
  // Rows 0 to 38 reach into the screen (row 38 starts at y 1075); row 39 starts below it.
  auto placed = rowsAt(spreadIndexes(0, 9999, 16));
  auto first = shownEntries(placed, 10000, kScreen);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->from, 0u);
  EXPECT_EQ(first->to, 666u);  // the first sample below the screen
  auto finer = rowsAt(spreadIndexes(0, 666, 16));
  placed.insert(placed.begin() + 1, finer.begin() + 1, finer.end() - 1);
  auto second = shownEntries(placed, 10000, kScreen);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->from, 0u);
  EXPECT_EQ(second->to, 44u);

  // Scrolled down: the rows above the screen are left out too.
  auto scrolled = rowsAt({0, 100, 200, 300, 9999}, 163 - 24.0 * 150);
  auto range = shownEntries(scrolled, 10000, kScreen);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->from, 101u);
  EXPECT_EQ(range->to, 200u);
}

TEST(ShownRange, TakesOnlyListsLaidOutInOrder) {
  struct Case {
    const char* what;
    std::vector<PlacedEntry> placed;
    bool ordered;
  } cases[] = {
      {"side by side", {{0, {0, 10, 50, 20}}, {5, {300, 10, 50, 20}}, {9, {540, 10, 50, 20}}}, true},
      {"one goes back", {{0, {0, 10, 50, 20}}, {5, {0, 400, 50, 20}}, {9, {0, 200, 50, 20}}}, false},
      {"all in one place", {{0, {0, 10, 50, 20}}, {9, {0, 10, 50, 20}}}, false},
      {"one with no size", {{0, {0, 10, 50, 20}}, {5, {0, 400, 0, 0}}, {9, {0, 900, 50, 20}}}, false},
      {"a tall one reaching past the next",
       {{0, {0, 10, 50, 900}}, {5, {0, 400, 50, 20}}, {9, {0, 900, 50, 20}}},
       false},
      {"the last entry not placed", {{0, {0, 10, 50, 20}}, {5, {0, 400, 50, 20}}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(shownEntries(c.placed, 10, kScreen).has_value(), c.ordered) << c.what;
}

}  // namespace
}  // namespace db::atspi
