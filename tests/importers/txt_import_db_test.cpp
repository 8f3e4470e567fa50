// The fixed-width importer in-process against the test database: the values cut from
// each line reach the procedure with their types, and the result lines carry the outcome.

#include "ImporterFixture.h"
#include "importers/TxtImporter.h"

namespace ktx::importers {
namespace {

// The fixture adds its own table and a procedure KI_UPLOAD_TXT, with OPENED typed as date, so the
// types of fixed-width fields can be checked.
class TxtImportTest : public ImporterTest {
 protected:
  static void SetUpTestSuite() {
    // CREATE IF NOT EXISTS and OR REPLACE let the suite run again on the same database. The
    // procedure answers status 7 with 'No such client' for the code BAD, and 0 with 'Inserted'
    // otherwise, which the result lines show.
    test::TestDatabase().Psql(
        "CREATE TABLE IF NOT EXISTS txt_calls (call_no serial, code text, name text, amount text, opened date, "
        "closed text, maker text);"
        "GRANT ALL ON txt_calls TO ktx_app; GRANT ALL ON SEQUENCE txt_calls_call_no_seq TO ktx_app;"
        "CREATE OR REPLACE FUNCTION KI_UPLOAD_TXT(code varchar, name varchar, amount varchar, opened date, "
        "closed varchar, maker varchar) RETURNS TABLE (sqlstatus integer, sqlmsg text) LANGUAGE sql AS $$ "
        "INSERT INTO txt_calls (code, name, amount, opened, closed, maker) "
        "VALUES (code, name, amount, opened, closed, maker); "
        "SELECT CASE WHEN code = 'BAD' THEN 7 ELSE 0 END, CASE WHEN code = 'BAD' THEN 'No such client' "
        "ELSE 'Inserted' END $$;");
  }
  void SetUp() override {
    ImporterTest::SetUp();
    // Restarting the identity resets call_no, so Calls() lists this test's calls in the order they
    // were sent.
    database.Psql("TRUNCATE txt_calls RESTART IDENTITY");
  }
  void Definition(const std::string& lines) {
    // The definition goes under [TXT_TXT], with one KEY=start,length,type line per field and start
    // counted from 1.
    test::WriteFileBytes(iniPath(), "[TXT_TXT]\r\n" + lines);
  }
  std::string Calls() {
    // concat_ws with coalesce shows NULLs as <null>, so empty text and NULL look different.
    return database.Psql(
        "SELECT concat_ws('|', coalesce(code, '<null>'), coalesce(name, '<null>'), coalesce(amount, '<null>'), "
        "coalesce(opened::text, '<null>'), coalesce(closed, '<null>'), maker) FROM txt_calls ORDER BY call_no");
  }
};

TEST_F(TxtImportTest, FieldsReachTheProcedureWithTheirTypes) {
  // CODE takes columns 1 to 5, NAME 6 to 15, AMOUNT 16 to 21, OPENED 22 to 29 and CLOSED 30 to 39.
  // The result fields start at 41, 44 and 58.
  Definition("CODE=1,5,A\r\nNAME=6,10,A\r\nAMOUNT=16,6,N\r\nOPENED=22,8,YMD\r\nCLOSED=30,10,DD/MM/YYYY\r\n"
             "KI_SQLSTATUS=41,3,A\r\nKI_SQLMSG=44,14,A\r\nKI_SQLMSG_OK=58,8,A\r\n");
  const std::string path = Path("TXT_1.txt");
  // Besides good lines, the file holds an empty line, a line of blanks, a CLOSED date that does
  // not exist (31/02), a lone tab with an LF ending, and accented letters that each count as one
  // column.
  test::WriteFileBytes(path,
                       "C01  Acme      12.5  2007110606/11/2007\r\n"
                       "\r\n"
                       "   \r\n"
                       "BAD  Zed       x     2007110631/02/2007\r\n"
                       "\t\n"
                       "É02  Crème     -1    2008022900000000\r\n");
  auto context = Context("KI_UPLOAD_TXT", "", "TXT");
  EXPECT_EQ(Import_TXT(path, context), 0);
  EXPECT_TRUE(console.warnings.empty());
  // A and N fields as text, dates as dates, an unreadable date as empty text (never NULL).
  // The line of a tab sends empty text for its date, which the database refuses.
  EXPECT_EQ(Calls(),
            "C01|Acme|12.5|2007-11-06|2007-11-06|OPERATOR\n"
            "BAD|Zed|x|2007-11-06||OPERATOR\n"
            "É02|Crème|-1|2008-02-29||OPERATOR");
  // Result lines: the data line laid over W = 66 blanks, then status, message and success;
  // blank lines as they stand.
  const std::string result = test::ReadFileBytes(path);
  // The tab line is checked only up to "ERROR: " because the driver's message follows it. Its
  // status is 1.
  const std::string lines[] = {
      "C01  Acme      12.5  2007110606/11/2007 0  OK            Inserted \r\n",
      "\r\n",
      "   \r\n",
      "BAD  Zed       x     2007110631/02/2007 7  No such client         \r\n",
      "\t                                       1  ERROR: ",
      "É02  Crème     -1    2008022900000000   0  OK            Inserted \r\n",
  };
  std::size_t at = 0;
  for (const auto& line : lines) {
    EXPECT_EQ(result.compare(at, line.size(), line), 0) << result;
    // Each step moves past the next CRLF, so every line, the tab line included, must end in CRLF.
    at = result.find("\r\n", at) + 2;
  }
  // Landing exactly on the end means no extra line follows and the last line ends in CRLF.
  EXPECT_EQ(at, result.size());
}

TEST_F(TxtImportTest, KeysBindWhateverTheirCaseAndTheLaterOneWins) {
  // code and CODE are the same key, so the later CODE=4,3 wins and takes BBB, and Name binds NAME.
  Definition("code=1,3,A\r\nCODE=4,3,A\r\nName=7,3,A\r\n");
  const std::string path = Path("TXT_2.txt");
  test::WriteFileBytes(path, "AAABBBCCC\r\n");
  auto context = Context("KI_UPLOAD_TXT", "", "TXT");
  EXPECT_EQ(Import_TXT(path, context), 0);
  EXPECT_EQ(Calls(), "BBB|CCC|<null>|<null>|<null>|OPERATOR");
  EXPECT_EQ(test::ReadFileBytes(path), "AAABBBCCC\r\n");  // no result fields: only read
}

TEST_F(TxtImportTest, AStatusAtStartZeroStillReplacesTheFile) {
  // A start of 0 still counts as a result field, so the file is rewritten even though no status
  // text shows in it.
  Definition("CODE=1,3,A\r\nKI_SQLSTATUS=0,3,A\r\n");
  const std::string path = Path("TXT_3.txt");
  test::WriteFileBytes(path, "AAA\nBB\n\nCCCC");
  auto context = Context("KI_UPLOAD_TXT", "", "TXT");
  EXPECT_EQ(Import_TXT(path, context), 0);
  // W = 3, the first line's length; the blank line stays.
  EXPECT_EQ(test::ReadFileBytes(path), "AAA\r\nBB \r\n\r\nCCCC\r\n");
  // The INI written by Definition sits in the same folder, and no temporary file remains.
  EXPECT_EQ(Files(), (std::vector<std::string>{"KTX_Import.INI", "TXT_3.txt"}));
}

TEST_F(TxtImportTest, AnEmptyFileBecomesAnEmptyResult) {
  Definition("CODE=1,3,A\r\nKI_SQLSTATUS=4,3,A\r\n");
  const std::string path = Path("TXT_4.txt");
  test::WriteFileBytes(path, "");
  auto context = Context("KI_UPLOAD_TXT", "", "TXT");
  EXPECT_EQ(Import_TXT(path, context), 0);
  // An empty file gives a progress maximum of 0 and sends nothing.
  EXPECT_EQ(console.progressMaximum, 0);
  EXPECT_EQ(test::ReadFileBytes(path), "");
  EXPECT_EQ(Calls(), "");
}

TEST_F(TxtImportTest, StopKeepsEveryUnreadLine) {
  Definition("CODE=1,3,A\r\nKI_SQLSTATUS=5,2,A\r\n");
  const std::string path = Path("TXT_5.txt");
  test::WriteFileBytes(path, "AAA\r\nBBB\r\nCCC\r\n\r\nDDD\nEEE");
  console.stopAfterRow = 2;
  auto context = Context("KI_UPLOAD_TXT", "", "TXT");
  EXPECT_EQ(Import_TXT(path, context), 0);
  // Only AAA and BBB gain results. The rest stays as read, the LF ending and missing final ending
  // included.
  EXPECT_EQ(test::ReadFileBytes(path), "AAA 0  \r\nBBB 0  \r\nCCC\r\n\r\nDDD\nEEE");
  EXPECT_EQ(database.Psql("SELECT string_agg(code, ',' ORDER BY call_no) FROM txt_calls"), "AAA,BBB");
}

TEST_F(TxtImportTest, AnUnreadableDataFileChangesNothing) {
  Definition("CODE=1,3,A\r\nKI_SQLSTATUS=5,2,A\r\n");
  const std::string path = Path("TXT_6.txt");
  // /proc/self/mem opens but cannot be read, as in the CSV test.
  std::filesystem::create_symlink("/proc/self/mem", path);
  auto context = Context("KI_UPLOAD_TXT", "", "TXT");
  EXPECT_EQ(Import_TXT(path, context), kDataFileUnreadable);
  ASSERT_EQ(console.warnings.size(), 1u);
  EXPECT_NE(console.warnings[0].find("Input/output error"), std::string::npos) << console.warnings[0];
  // The symlink is left in place, and no result file replaces it.
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_EQ(Calls(), "");
}

}  // namespace
}  // namespace ktx::importers
