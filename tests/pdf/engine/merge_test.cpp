/*
 * Tests the merge's small helpers on plain values, with no PDF involved: finding a free name, and
 * adding up outline counts without overflow.
 */
#include "pdf/engine/merge.hpp"

#include <gtest/gtest.h>

#include <set>

namespace kest::pdf::engine {
namespace {

TEST(UniqueName, AppendsOneByteUntilFree) {
  std::set<std::string> taken = {"a.pdf", "a.pdf\x01", "b.pdf\x01"};
  auto isTaken = [&](const std::string& k) { return taken.count(k) > 0; };
  EXPECT_EQ(uniqueName("a.pdf", isTaken), "a.pdf\x01\x01");
  EXPECT_EQ(uniqueName("b.pdf", isTaken), "b.pdf");
  EXPECT_EQ(uniqueName("c.pdf", isTaken), "c.pdf");
}

TEST(OutlineCounts, FirstInputCollapsedLaterInputsExpanded) {
  struct Collapsed {
    std::int64_t rootCount, entries, expected;
  } collapsed[] = {{6, 3, -6}, {0, 3, -3}, {-4, 2, -4}, {0, 0, 0}};
  for (auto c : collapsed) EXPECT_EQ(collapsedCount(c.rootCount, c.entries), c.expected);

  EXPECT_EQ(expandedCount({1, 1, 1, 1}), 8);
  // Each entry counts as one and adds its own count only when positive: 3 entries plus 2, the -5
  // adding nothing.
  EXPECT_EQ(expandedCount({0, -5, 2}), 5);
  EXPECT_EQ(expandedCount({}), 0);
  // Counts from a file may be anything: sums stop at the ends of the 64-bit range.
  constexpr std::int64_t kMax = INT64_MAX, kMin = INT64_MIN;
  EXPECT_EQ(expandedCount({kMax, kMax}), kMax);
  EXPECT_EQ(expandedCount({kMax - 1}), kMax);
  EXPECT_EQ(collapsedCount(kMin, 1), kMin);
  EXPECT_EQ(saturatingSum(kMax, 1), kMax);
  EXPECT_EQ(saturatingSum(kMin, -1), kMin);
  EXPECT_EQ(saturatingSum(kMax, kMin), -1);
}

}  // namespace
}  // namespace kest::pdf::engine
