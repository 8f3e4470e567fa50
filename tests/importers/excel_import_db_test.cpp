// The workbook importer in-process against the test database, on workbooks that xlwt
// wrote: what reaches the procedure, what the worksheet holds afterwards, and that the
// workbook is never lost.

#include "importers/ExcelImporter.h"
#include "WorkbookFixture.h"
#include "xls/Workbook.h"

namespace ktx::importers {
namespace {

class ExcelImportTest : public WorkbookImportTest<xls::Workbook> {
 protected:
  ExcelImportTest() : WorkbookImportTest(".xls") {}
};

// An error value (#N/A, which reads as Null) in the first column ends the data like an
// empty cell: neither its row nor any below it is sent.
TEST_F(ExcelImportTest, AnErrorCellInTheFirstColumnEndsTheData) {
  const std::string path = Path("ECHO_errors.xls");
  test::WriteFileBytes(path, test::ReadFileBytes(KTX_SOURCE_DIR "/tests/xls/fixtures/gnumeric-error-cell.xls"));
  auto context = Context("KI_UPLOAD_ECHO");
  EXPECT_EQ(Import_EXCEL(path, context), 0);
  EXPECT_TRUE(console.warnings.empty()) << console.warnings[0];
  EXPECT_EQ(Calls(), "A1|x|<null>|<null>|OPERATOR");
  EXPECT_EQ(Column(path, "DATA", 2), "0|||");
}

TEST_F(ExcelImportTest, TypedCellsReachTheProcedureAndOutcomesTheWorksheet) {
  const std::string path = Workbook("echo");
  auto context = Context("KI_UPLOAD_ECHO");
  EXPECT_EQ(Import_EXCEL(path, context), 0);
  EXPECT_TRUE(console.warnings.empty()) << console.warnings[0];
  // Numbers as numbers, dates as dates, empty cells as NULL; the empty first cell ends the data.
  EXPECT_EQ(Calls(),
            "A1|Acme|12.5|2007-11-06|OPERATOR\n"
            "A2|<null>|3|<null>|OPERATOR\n"
            "A4|Crème|<null>|2000-02-29|OPERATOR");
  EXPECT_EQ(console.progressMaximum, 6);  // the reader's count includes the rows after the end
  EXPECT_EQ(Column(path, "DATA", 4), "0|0|1|0|||");
  EXPECT_EQ(Column(path, "DATA", 6), "Inserted|Inserted||Inserted|||");
  const std::string messages = Column(path, "DATA", 5);
  EXPECT_NE(messages.find(std::string(kTestStamp) + "OK|"), std::string::npos) << messages;
  EXPECT_NE(messages.find(std::string(kTestStamp) + "ERROR: invalid input syntax for type numeric"), std::string::npos)
      << messages;
  EXPECT_EQ(Column(path, "DATA", 1), "Acme||Bad qty|Crème|after the end|never read|");  // data cells unchanged
  EXPECT_EQ(Column(path, "Other", 0), "Y|");
  EXPECT_EQ(Files(), (std::vector<std::string>{"ECHO_echo.xls"}));  // no temporary copy left behind
}

TEST_F(ExcelImportTest, WorksheetProblemsAreReported) {
  struct Case {
    std::string kind;
    int result;
    std::string warning;
  } cases[] = {
      {"nodata", kNoWorksheet, "Import: There is no worksheet with the name 'DATA' in the specified Excel file (@)."},
      {"headings", 0, "Import: No records in spreadsheet to process."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    console.warnings.clear();
    const std::string path = Workbook(c.kind);
    const std::string before = test::ReadFileBytes(path);
    auto context = Context("KI_UPLOAD_ECHO");
    EXPECT_EQ(Import_EXCEL(path, context), c.result);
    std::string warning = c.warning;
    if (const auto at = warning.find('@'); at != std::string::npos) warning.replace(at, 1, path);
    EXPECT_EQ(console.warnings, std::vector<std::string>{warning});
    EXPECT_EQ(test::ReadFileBytes(path), before);
  }
  EXPECT_EQ(Calls(), "");
}

TEST_F(ExcelImportTest, FilesThatAreNoWorkbookCannotBeOpened) {
  const std::string text = Path("ECHO_text.xls");
  test::WriteFileBytes(text, "CODE,NAME\r\nA,b\r\n");
  const std::string truncated = Path("ECHO_cut.xls");
  test::WriteFileBytes(truncated, test::ReadFileBytes(Workbook("echo")).substr(0, 1500));
  for (const auto& path : {text, truncated}) {
    SCOPED_TRACE(path);
    console.warnings.clear();
    auto context = Context("KI_UPLOAD_ECHO");
    EXPECT_EQ(Import_EXCEL(path, context), kNoWorksheet);
    ASSERT_EQ(console.warnings.size(), 1u);
    EXPECT_EQ(console.warnings[0].rfind("Import: There is no worksheet with the name 'DATA' in the specified Excel file (" +
                                            path + ").\r\n",
                                        0),
              0u)
        << console.warnings[0];
  }
}

TEST_F(ExcelImportTest, BlankFirstCellsAndFirstColumnResults) {
  std::string path = Workbook("blankfirst");
  auto context = Context("KI_UPLOAD_ECHO");
  EXPECT_EQ(Import_EXCEL(path, context), 0);
  EXPECT_EQ(database.Psql("SELECT string_agg(code, ',') FROM echo_calls"), "B1");  // "   " ends the data
  EXPECT_EQ(Column(path, "DATA", 4), "0|||");

  database.ResetData();
  path = Workbook("firstcolumn");
  const std::string before = test::ReadFileBytes(path);
  EXPECT_EQ(Import_EXCEL(path, context), 0);
  // KI_SQLSTATUS in the first column is no result column: only KI_SQLMSG is written.
  EXPECT_EQ(Column(path, "DATA", 0), "old|old|");
  EXPECT_NE(Column(path, "DATA", 2).find(" : OK|"), std::string::npos);

  path = Workbook("noresults");
  const std::string unchanged = test::ReadFileBytes(path);
  EXPECT_EQ(Import_EXCEL(path, context), 0);
  EXPECT_EQ(test::ReadFileBytes(path), unchanged);  // nothing to write: the file is not touched
}

TEST_F(ExcelImportTest, StopAfterRowFortyKeepsItsResult) {
  const std::string path = Workbook("hundred");
  console.stopAfterRow = 40;
  auto context = Context("KI_UPLOAD_ECHO");
  EXPECT_EQ(Import_EXCEL(path, context), 0);
  EXPECT_EQ(database.Psql("SELECT count(*) || ' ' || max(code) FROM echo_calls"), "40 R040");
  const std::string statuses = Column(path, "DATA", 1);
  EXPECT_EQ(statuses.substr(0, 8), "0|0|0|0|");
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), '0'), 40);
  const RunCounts counts = context.tally.Counts({});
  EXPECT_EQ(std::vector<std::uint64_t>({counts.read, counts.accepted, counts.notSent}),
            std::vector<std::uint64_t>({100, 40, 60}));
}

TEST_F(ExcelImportTest, AWorkbookThatCannotBeSavedIsLeftAsItWas) {
  const std::string path = Workbook("echo");
  const std::string before = test::ReadFileBytes(path);
  {
    const test::Mount readOnly = test::Mount::ReadOnly(folder.Path());
    if (!readOnly.Mounted()) GTEST_SKIP() << "read-only bind mounts need root";
    auto context = Context("KI_UPLOAD_ECHO");
    EXPECT_EQ(Import_EXCEL(path, context), kWorkbookNotSaved);
    ASSERT_EQ(console.warnings.size(), 1u);
    EXPECT_NE(console.warnings[0].find(path), std::string::npos) << console.warnings[0];
    EXPECT_NE(console.warnings[0].find("Read-only file system"), std::string::npos) << console.warnings[0];
  }
  EXPECT_EQ(test::ReadFileBytes(path), before);
  EXPECT_EQ(Files(), (std::vector<std::string>{"ECHO_echo.xls"}));
}

}  // namespace
}  // namespace ktx::importers
