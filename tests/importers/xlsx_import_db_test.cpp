// The workbook importer on .xlsx workbooks that openpyxl wrote, in-process against the
// test database: the same rows, values, messages and results as for .xls, results saved
// in place, and the workbook never lost.

#include "importers/ExcelImporter.h"
#include "WorkbookFixture.h"
#include "xlsx/Workbook.h"

namespace ktx::importers {
namespace {

// The shared workbook fixture runs on the xlsx workbook type, with .xlsx as its file extension.
class XlsxImportTest : public WorkbookImportTest<xlsx::Workbook> {
 protected:
  XlsxImportTest() : WorkbookImportTest(".xlsx") {}
};

TEST_F(XlsxImportTest, TypedCellsReachTheProcedureAndOutcomesTheWorksheet) {
  const std::string path = Workbook("echo");
  auto context = Context("KI_UPLOAD_ECHO");
  EXPECT_EQ(Import_XLSX(path, context), 0);
  EXPECT_TRUE(console.warnings.empty()) << console.warnings[0];
  // Numbers and dates arrive typed, and empty cells arrive as NULL. The third row fails in the
  // database, and the fifth row's empty first cell ends the data.
  EXPECT_EQ(Calls(),
            "A1|Acme|12.5|2007-11-06|OPERATOR\n"
            "A2|<null>|3|<null>|OPERATOR\n"
            "A4|Crème|<null>|2000-02-29|OPERATOR");
  // The maximum counts all six rows below the headings, including those after the end.
  EXPECT_EQ(console.progressMaximum, 6);
  // Column joins one column's data cells with '|'. The failed row has status 1, and the two rows
  // after the end stay empty.
  EXPECT_EQ(Column(path, "DATA", 4), "0|0|1|0|||");
  EXPECT_EQ(Column(path, "DATA", 6), "Inserted|Inserted||Inserted|||");
  const std::string messages = Column(path, "DATA", 5);
  // Each message carries the stamp, " : ", and then either OK or the database's error.
  EXPECT_NE(messages.find(" : OK|"), std::string::npos) << messages;
  EXPECT_NE(messages.find(" : ERROR: invalid input syntax for type numeric"), std::string::npos) << messages;
  // Data cells, including those below the end, stay as they were.
  EXPECT_EQ(Column(path, "DATA", 1), "Acme||Bad qty|Crème|after the end|never read|");
  // The other worksheet survives the save.
  EXPECT_EQ(Column(path, "Other", 0), "Y|");
  EXPECT_EQ(Files(), (std::vector<std::string>{"ECHO_echo.xlsx"}));
}

TEST_F(XlsxImportTest, WorksheetProblemsAreReportedAndTheFileLeftAsItWas) {
  struct Case {
    std::string kind;
    int result;
    std::string warning;  // @ stands for the path; a reason may follow on a line of its own
  } cases[] = {
      {"nodata", kNoWorksheet, "Import: There is no worksheet with the name 'DATA' in the specified Excel file (@)."},
      {"empty", kNoColumnHeaders, "Import: There are no column headers in the 'DATA' worksheet in the @ file."},
      {"headings", 0, "Import: No records in spreadsheet to process."},
      {"text", kNoWorksheet,
       "Import: There is no worksheet with the name 'DATA' in the specified Excel file (@).\r\n@: the file is not "
       "an .xlsx workbook (not a ZIP archive)"},
  };
  for (const auto& c : cases) {
    console.warnings.clear();
    std::string path;
    // The text case writes CSV bytes under an .xlsx name, which the reader rejects as not a ZIP
    // archive.
    if (c.kind == "text") test::WriteFileBytes(path = Path("ECHO_text.xlsx"), "CODE,NAME\r\nA,b\r\n");
    else path = Workbook(c.kind);
    const std::string before = test::ReadFileBytes(path);
    auto context = Context("KI_UPLOAD_ECHO");
    EXPECT_EQ(Import_XLSX(path, context), c.result) << c.kind;
    std::string warning = c.warning;
    // Each search resumes after the inserted path, so an '@' inside the path is never replaced
    // again.
    for (auto at = warning.find('@'); at != std::string::npos; at = warning.find('@', at + path.size()))
      warning.replace(at, 1, path);
    EXPECT_EQ(console.warnings, std::vector<std::string>{warning}) << c.kind;
    // No case writes to the file, not even the headings-only case that returns 0.
    EXPECT_EQ(test::ReadFileBytes(path), before) << c.kind;
  }
  EXPECT_EQ(Calls(), "");
}

TEST_F(XlsxImportTest, BlankFirstCellsFirstColumnResultsAndNoResultColumns) {
  std::string path = Workbook("blankfirst");
  auto context = Context("KI_UPLOAD_ECHO");
  EXPECT_EQ(Import_XLSX(path, context), 0);
  // A first cell of blanks ends the data, so only B1 is sent.
  EXPECT_EQ(database.Psql("SELECT string_agg(code, ',') FROM echo_calls"), "B1");
  EXPECT_EQ(Column(path, "DATA", 4), "0|||");

  database.ResetData();
  path = Workbook("firstcolumn");
  EXPECT_EQ(Import_XLSX(path, context), 0);
  // KI_SQLSTATUS in the first column is not written, so its old values stay.
  EXPECT_EQ(Column(path, "DATA", 0), "old|old|");
  EXPECT_NE(Column(path, "DATA", 2).find(" : OK|"), std::string::npos);

  path = Workbook("noresults");
  const std::string unchanged = test::ReadFileBytes(path);
  EXPECT_EQ(Import_XLSX(path, context), 0);
  // With no result field the workbook is not saved, so its bytes stay the same.
  EXPECT_EQ(test::ReadFileBytes(path), unchanged);
}

TEST_F(XlsxImportTest, StopAfterRowFortyKeepsItsResult) {
  const std::string path = Workbook("hundred");
  console.stopAfterRow = 40;
  auto context = Context("KI_UPLOAD_ECHO");
  EXPECT_EQ(Import_XLSX(path, context), 0);
  EXPECT_EQ(database.Psql("SELECT count(*) || ' ' || max(code) FROM echo_calls"), "40 R040");
  const std::string statuses = Column(path, "DATA", 1);
  // Counting '0' characters counts the 40 statuses written, since unsent rows stay empty.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), '0'), 40);
  EXPECT_EQ(statuses.substr(statuses.size() - 3), "|||");  // rows left unsent keep their empty cells
}

TEST_F(XlsxImportTest, AWorkbookThatCannotBeSavedIsLeftAsItWas) {
  const std::string path = Workbook("echo");
  const std::string before = test::ReadFileBytes(path);
  {
    const test::Mount readOnly = test::Mount::ReadOnly(folder.Path());
    if (!readOnly.Mounted()) GTEST_SKIP() << "read-only bind mounts need root";
    auto context = Context("KI_UPLOAD_ECHO");
    // The save fails and kWorkbookNotSaved is returned. The warning names the file and gives the
    // system's reason.
    EXPECT_EQ(Import_XLSX(path, context), kWorkbookNotSaved);
    ASSERT_EQ(console.warnings.size(), 1u);
    EXPECT_NE(console.warnings[0].find("The results could not be saved into " + path), std::string::npos)
        << console.warnings[0];
    EXPECT_NE(console.warnings[0].find("Read-only file system"), std::string::npos) << console.warnings[0];
  }
  // The workbook keeps its original bytes once the mount is gone, and no temporary copy remains.
  EXPECT_EQ(test::ReadFileBytes(path), before);
  EXPECT_EQ(Files(), (std::vector<std::string>{"ECHO_echo.xlsx"}));
}

}  // namespace
}  // namespace ktx::importers
