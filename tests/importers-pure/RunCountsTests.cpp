#include <gtest/gtest.h>

#include "importers/RunCounts.h"

namespace ktx::importers {
namespace {

// The digest keeps the ten most frequent messages (ties in the order of their first row)
// with their first three rows; the rest, and every message beyond those it tells apart,
// are counted together.
TEST(RunTally, DigestsTheMostFrequentMessagesAndCountsTheRest) {
  RunTally tally;
  std::uint64_t row = 1;
  tally.Record(row++, RowResult::Accepted, "OK");
  for (int i = 0; i < 3; ++i) tally.Record(row++, RowResult::Refused, "A");
  tally.Record(row++, RowResult::Failed, "B\r\nsecond line\r\n");
  for (int i = 0; i < 4; ++i) tally.Record(row++, RowResult::Refused, "C");
  for (int i = 0; i < 1100; ++i) tally.Record(row++, RowResult::Failed, "u" + std::to_string(i));
  tally.NotSent(5);

  const RunCounts counts = tally.Counts(std::chrono::seconds(2));
  EXPECT_EQ(counts.read, 1 + 3 + 1 + 4 + 1100 + 5u);
  EXPECT_EQ(counts.accepted, 1u);
  EXPECT_EQ(counts.refused, 7u);
  EXPECT_EQ(counts.failed, 1101u);
  EXPECT_EQ(counts.notSent, 5u);
  EXPECT_FALSE(counts.AllAccepted());
  ASSERT_EQ(counts.digest.size(), kDigestGroups);
  EXPECT_EQ(counts.digest[0].message, "C");
  EXPECT_EQ(counts.digest[0].count, 4u);
  EXPECT_EQ(counts.digest[0].rows, (std::vector<std::uint64_t>{6, 7, 8}));
  EXPECT_EQ(counts.digest[1].message, "A");
  EXPECT_EQ(counts.digest[2].message, "B  second line");
  EXPECT_EQ(counts.digest[2].rows, (std::vector<std::uint64_t>{5}));
  EXPECT_EQ(counts.digest[3].message, "u0");
  EXPECT_EQ(counts.digest[9].message, "u6");
  // Beyond the digest: the other 990 told-apart messages, and the 103 rows over the limit
  // of kMaxGroups counted as one more.
  EXPECT_EQ(counts.otherRows, 1100 - 7u);
  EXPECT_EQ(counts.otherMessages, kMaxGroups - kDigestGroups + 1);
}

}  // namespace
}  // namespace ktx::importers
