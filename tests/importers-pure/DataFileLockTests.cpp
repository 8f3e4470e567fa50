#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "importers/DataFileLock.h"
#include "support/TempFolder.h"

namespace ktx::importers {
namespace {

namespace fs = std::filesystem;

// The lock outlives the data file's replacement by its processed copy: a run that
// starts after the rename, while the first still runs, is refused too.
TEST(DataFileLock, HoldsAcrossTheResultsRenameAndGoesWithItsRun) {
  const test::TempFolder folder;
  const fs::path data = folder.WriteFile("CLIENT_1.csv", "CODE\r\nA\r\n");
  {
    const auto first = DataFileLock::Take(data.string());
    ASSERT_TRUE(first);
    EXPECT_FALSE(DataFileLock::Take(data.string()));

    const fs::path copy = folder.WriteFile("CLIENT_1.csv_20260101_000000", "CODE,KI_SQLSTATUS\r\nA,0\r\n");
    ASSERT_EQ(std::rename(copy.c_str(), data.c_str()), 0);
    EXPECT_FALSE(DataFileLock::Take(data.string()));
  }
  EXPECT_FALSE(fs::exists(DataFileLock::LockFilePath(data.string())));
  EXPECT_TRUE(DataFileLock::Take(data.string()));
}

}  // namespace
}  // namespace ktx::importers
