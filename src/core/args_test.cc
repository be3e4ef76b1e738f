/*
 * Pins down which JSON values count as numbers, lists and points, and which are absent or fail.
 * Tables of inputs cover the number readers; small request objects cover the keyed readers,
 * including the message that a range failure carries.
 */
#include "core/args.h"

#include <gtest/gtest.h>

#include "core/failure.h"

namespace db {
namespace {

TEST(Num, ReadsNumbersBooleansAndWholeNumericStrings) {
  struct Case {
    json v;
    std::optional<double> want;
  };
  // The nullptr entry builds a JSON null, which differs from the null pointer tested after the
  // loop. Hexadecimal and exponent forms count as numbers because strtod reads them.
  const Case cases[] = {
      {12.5, 12.5},
      {"12.5", 12.5},
      {" 12.5", std::nullopt},
      {"12.5px", std::nullopt},
      {"", std::nullopt},
      {true, 1.0},
      {false, 0.0},
      {nullptr, std::nullopt},
      {json::array({1}), std::nullopt},
      {json::object(), std::nullopt},
      {"0x10", 16.0},
      {"-3e2", -300.0},
      {"1e400", HUGE_VAL},
  };
  for (const auto& c : cases) EXPECT_EQ(num(&c.v), c.want) << c.v.dump();
  EXPECT_EQ(num(nullptr), std::nullopt);
  json inf = "inf", nan = "nan";
  EXPECT_TRUE(std::isinf(*num(&inf)));
  // NaN is unequal to itself, so it cannot stand in the table, which compares with ==.
  EXPECT_TRUE(std::isnan(*num(&nan)));
}

TEST(Int32, TruncatesTowardZeroAndRejectsWhatDoesNotFit) {
  struct Case {
    json v;
    std::optional<int32_t> want;
  };
  // The fractions just beyond both limits still fit, since they truncate back into range;
  // 2147483648.0 is the first value too large.
  const Case cases[] = {{3.9, 3},
                        {-3.9, -3},
                        {"42", 42},
                        {2147483647.9, 2147483647},
                        {-2147483648.9, -2147483648},
                        {2147483648.0, std::nullopt},
                        {"nan", std::nullopt},
                        {"inf", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(int32(&c.v), c.want) << c.v.dump();
}

TEST(Args, OutOfRangeValuesFailNamingTheKey) {
  // Three ways not to fit: too large, negative for a window number, and infinite through a numeric
  // string.
  json r = {{"pid", 1e12}, {"windowId", -1}, {"count", "inf"}, {"ok", 5}};
  EXPECT_THROW(
      try { argInt32(r, "pid"); } catch (const Failure& f) {
        EXPECT_EQ(f.message(), "pid out of range");
        // Thrown again so that EXPECT_THROW sees the exception; if argInt32 did not throw, the
        // message check would be skipped but the test would still fail.
        throw;
      },
      Failure);
  EXPECT_THROW(argWindowId(r, "windowId"), Failure);
  EXPECT_THROW(argInt64(r, "count"), Failure);
  EXPECT_EQ(argInt64(r, "ok"), 5);
  EXPECT_EQ(argInt32(r, "absent"), std::nullopt);
  EXPECT_EQ(argWindowId(json{{"windowId", "4711"}}, "windowId"), 4711u);
}

TEST(Args, StringListsAreAbsentAsAWholeWithOneNonString) {
  EXPECT_EQ(argStrings(json{{"mods", {"cmd", "shift"}}}, "mods"), (std::vector<std::string>{"cmd", "shift"}));
  EXPECT_EQ(argStrings(json{{"mods", {"cmd", 1}}}, "mods"), std::nullopt);
  // An empty list is present, so it must differ from nullopt.
  EXPECT_EQ(argStrings(json{{"mods", json::array()}}, "mods"), std::vector<std::string>{});
  EXPECT_EQ(argBool(json{{"b", 1}}, "b"), std::nullopt);
}

TEST(ParsePoints, TakesArraysThenObjectsAndSkipsTheRest) {
  // Kept are the first, second and fifth elements, in input order: "40" reads as a number and the
  // third number of [1,2,3] is ignored. The string, the single-element array and the object
  // without "y" are dropped.
  json v = json::parse(R"([[10,20],{"x":30,"y":"40"},"s",[5],[1,2,3],{"x":1}])");
  auto pts = parsePoints(&v);
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_EQ(pts[0], (Point{10, 20}));
  EXPECT_EQ(pts[1], (Point{30, 40}));
  EXPECT_EQ(pts[2], (Point{1, 2}));
  json notArray = json::object();
  EXPECT_TRUE(parsePoints(&notArray).empty());
}

}  // namespace
}  // namespace db
