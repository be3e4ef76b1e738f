/*
 * Checks the argument parser from both sides: options mixed in one call with the defaults of an
 * empty one, and argument lists that must give no options at all.
 */
#include "record/record_args.h"

#include <gtest/gtest.h>

namespace db {
namespace {

TEST(RecordArgs, ReadsPidsScreenAndBudget) {
  auto o = parseRecordArgs({"--pid", "12", "--screen", "--pid", "40", "--max-nodes", "5000"});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->pids, (std::vector<int32_t>{12, 40}));
  EXPECT_TRUE(o->screen);
  EXPECT_EQ(o->budget.maxNodes, 5000);
  auto defaults = parseRecordArgs({});
  ASSERT_TRUE(defaults);
  EXPECT_TRUE(defaults->pids.empty());
  EXPECT_FALSE(defaults->screen);
  EXPECT_EQ(defaults->budget.maxNodes, 400);
  EXPECT_EQ(defaults->budget.maxDepth, 40);
}

TEST(RecordArgs, RefusesWhatItDoesNotUnderstand) {
  // "-3" parses as a number and fails the lower bound, while "99999999999" fits 64 bits and fails
  // the 32-bit pid limit.
  const std::vector<std::vector<std::string>> bad = {{"--pid"},
                                                     {"--pid", "x"},
                                                     {"--pid", "0"},
                                                     {"--pid", "-3"},
                                                     {"--pid", "12a"},
                                                     {"--pid", "99999999999"},
                                                     {"--max-nodes", "0"},
                                                     {"--max-nodes"},
                                                     {"--verbose"},
                                                     {"12"}};
  // The message reads front(), so each list needs at least one argument; the size tells a lone
  // "--pid" from one with a value.
  for (const auto& args : bad) EXPECT_FALSE(parseRecordArgs(args)) << args.front() << " " << args.size();
}

}  // namespace
}  // namespace db
