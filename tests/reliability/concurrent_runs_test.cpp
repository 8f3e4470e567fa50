// Two runs of one data file started together: exactly one imports it, the other is
// refused before it sends anything.

#include "ReliabilityTest.h"

namespace ktx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRows = 40;  // 2 s of KI_UPLOAD_SLOW: the second run starts long before the first ends

TEST_F(ReliabilityE2e, TwoRunsOfOneFileImportItOnce) {
  for (const FileKind kind : {FileKind::Csv, FileKind::Xls}) {
    SCOPED_TRACE(ExtensionOf(kind));
    database.ResetData();
    const fs::path file = WriteRowsFile(sandbox.Folder(), "SLOW_1", kind, kRows);
    RunningProgram first = StartImport(file.string());
    RunningProgram second = StartImport(file.string());
    const ProgramResult a = first.Wait(60s);
    const ProgramResult b = second.Wait(60s);
    ASSERT_TRUE(a.Exited() && !a.timedOut && b.Exited() && !b.timedOut) << a.Describe() << b.Describe();

    const ProgramResult& imported = a.SignedExitCode() == 0 ? a : b;
    const ProgramResult& refused = a.SignedExitCode() == 0 ? b : a;
    EXPECT_EQ(imported.SignedExitCode(), 0) << imported.Describe();
    EXPECT_EQ(refused.SignedExitCode(), -33) << refused.Describe();
    EXPECT_NE(refused.stderrText.find(file.string() + " is being imported by another run"), std::string::npos)
        << refused.stderrText;
    EXPECT_EQ(CallCount(), kRows);  // every row sent once
    const std::vector<RowResult> rows = ReadResults(file, kind);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRows));
    for (const RowResult& row : rows) EXPECT_EQ(row.status, "0") << row.code;
    // The lock file is gone with the run that held it.
    EXPECT_EQ(FolderNames(sandbox.Folder()),
              (std::vector<std::string>{"KTX_Import", "KTX_Import.INI", file.filename().string()}));
    fs::remove(file);
  }
}

}  // namespace
}  // namespace ktx::test
