// The CSV importer in-process against the test database: what reaches the procedure,
// what the result file holds, and that the data file is never lost.

#include <cstdlib>

#include "importers/CsvImporter.h"
#include "ImporterFixture.h"

namespace ktx::importers {
namespace {

class CsvImportTest : public ImporterTest {};

// The processed copy keeps every byte of every line (blanks, quoting, NULL, blank lines,
// fields beyond the headings) and changes only the result fields; a short line gets
// empty fields up to them. Imported again, it sends the same values.
TEST_F(CsvImportTest, RowsReachTheProcedureAndTheirOutcomeReplacesTheFile) {
  // Path puts the file in the fixture's folder, and Files() later lists that folder by bare file
  // name.
  const std::string path = Path("ECHO_1.csv");
  // Each line tests one parsing rule: a quoted field with a comma inside and blanks around its
  // quotes, an empty line, a line of blanks, doubled quotes, the text NULL, a line shorter than
  // the headings, and a line with fields past them.
  test::WriteFileBytes(path,
                       "CODE,NAME,KI_SQLSTATUS,KI_SQLMSG,KI_SQLMSG_OK\r\n"
                       "C01, \"Acme, Inc.\" ,x\r\n"
                       "\r\n"
                       "   \r\n"
                       "  C02  ,\"He said \"\"hi\"\"\",,,\r\n"
                       "NULL,NULL\r\n"
                       "C04\r\n"
                       "C05,Beta,,,,extra, \"more\" \r\n");
  // The context names the procedure that each row is sent to, and the calls it receives are read
  // back from echo_calls in the order they were made.
  auto context = Context("KI_UPLOAD_ECHO");
  EXPECT_EQ(Import_CSV(path, context), 0);
  EXPECT_TRUE(console.warnings.empty());
  // coalesce turns SQL NULL into <null>, so an empty string and a NULL look different here. QTY
  // has no heading in this file, so it is NULL in every call.
  const std::string calls = "SELECT code, coalesce(name, '<null>'), coalesce(qty::text, '<null>'), maker "
                            "FROM echo_calls ORDER BY call_no";
  const std::string sent = database.Psql(calls);
  // Quoted fields lose their quotes and the blanks outside them, and unquoted ones are trimmed ("
  // C02  " gives C02). The word NULL arrives as text, and the short C04 line sends an empty NAME
  // rather than NULL. Empty and blank-only lines send nothing, so seven data lines give five
  // calls.
  EXPECT_EQ(sent,
            "C01|Acme, Inc.|<null>|OPERATOR\n"
            "C02|He said \"hi\"|<null>|OPERATOR\n"
            "NULL|NULL|<null>|OPERATOR\n"
            "C04||<null>|OPERATOR\n"
            "C05|Beta|<null>|OPERATOR");
  // Only the three result fields change, each written at its heading's position. C04 gains an
  // empty NAME so its results land in the right place, and C05's fields beyond the headings follow
  // the results with their quoting and blanks unchanged.
  const std::string processed =
      "CODE,NAME,KI_SQLSTATUS,KI_SQLMSG,KI_SQLMSG_OK\r\n"
      "C01, \"Acme, Inc.\" ,0,2007-11-06 15:30:12 : OK,Inserted\r\n"
      "\r\n"
      "   \r\n"
      "  C02  ,\"He said \"\"hi\"\"\",0,2007-11-06 15:30:12 : OK,Inserted\r\n"
      "NULL,NULL,0,2007-11-06 15:30:12 : OK,Inserted\r\n"
      "C04,,0,2007-11-06 15:30:12 : OK,Inserted\r\n"
      "C05,Beta,0,2007-11-06 15:30:12 : OK,Inserted,extra, \"more\" \r\n";
  EXPECT_EQ(test::ReadFileBytes(path), processed);
  // The data file is replaced in place, and no temporary or backup file is left beside it.
  EXPECT_EQ(Files(), std::vector<std::string>{"ECHO_1.csv"});
  EXPECT_EQ(console.progressMaximum, 3);  // 149 bytes over a heading of 44 characters
  // When the run ends, the caption goes back to the plain title.
  EXPECT_EQ(console.captions.back(), "KTX_Dirivu2");
  // During the run the caption shows rows done over the estimate, so five rows against a maximum
  // of three reach 5/3.
  EXPECT_NE(std::find(console.captions.begin(), console.captions.end(), "KTX_Dirivu2 (Processing : 5/3)"),
            console.captions.end());

  // Clearing the calls lets the second run's calls be compared with the first run's on their own.
  database.ResetData();
  // The processed file now has its result fields filled, and importing it again must send the same
  // five calls and rewrite the same bytes.
  EXPECT_EQ(Import_CSV(path, context), 0);
  EXPECT_EQ(database.Psql(calls), sent);
  EXPECT_EQ(test::ReadFileBytes(path), processed);
}

TEST_F(CsvImportTest, HeadingsBindByNameWhateverTheirCase) {
  const std::string path = Path("ECHO_2.csv");
  // Two NAME columns: the right-hand one is sent. MAKER is always the operator.
  test::WriteFileBytes(path, "code,Name,maker,NAME,unknown,ki_sqlstatus\nA,first,EVIL,second,zzz,\n");
  auto context = Context("KI_UPLOAD_ECHO");
  EXPECT_EQ(Import_CSV(path, context), 0);
  // Of the two NAME headings the right-hand one binds, the file's maker column is not what gets
  // sent, and the unknown heading is ignored.
  EXPECT_EQ(database.Psql("SELECT code, name, maker FROM echo_calls"), "A|second|OPERATOR");
  // Rewriting turns every LF ending into CRLF, and the lowercase ki_sqlstatus is recognised and
  // filled with 0. It is the only result field, so it is the only thing that changes.
  EXPECT_EQ(test::ReadFileBytes(path), "code,Name,maker,NAME,unknown,ki_sqlstatus\r\nA,first,EVIL,second,zzz,0\r\n");
}

// A failure goes into that row's own result fields and the next row is still sent. A refusal keeps
// the procedure's status and message; a procedure that returns no row, or the wrong columns, gets
// -1 and a message naming it. KI_SQLMSG_OK stays empty in all three cases.
TEST_F(CsvImportTest, RefusedAndFailingRowsAreRecordedAndTheImportGoesOn) {
  struct Case {
    const char* procedure;
    const char* expected;
  } cases[] = {
      {"KI_UPLOAD_REFUSE", "CODE,KI_SQLSTATUS,KI_SQLMSG,KI_SQLMSG_OK\r\nA,7,2007-11-06 15:30:12 : No such client,\r\nB,7,2007-11-06 15:30:12 : No such client,\r\n"},
      {"KI_UPLOAD_NOROWS", "CODE,KI_SQLSTATUS,KI_SQLMSG,KI_SQLMSG_OK\r\nA,-1,2007-11-06 15:30:12 : The procedure KI_UPLOAD_NOROWS returned no row with sqlstatus and sqlmsg.,\r\nB,-1,2007-11-06 15:30:12 : The procedure KI_UPLOAD_NOROWS returned no row with sqlstatus and sqlmsg.,\r\n"},
      {"KI_UPLOAD_OTHERCOLS", "CODE,KI_SQLSTATUS,KI_SQLMSG,KI_SQLMSG_OK\r\nA,-1,2007-11-06 15:30:12 : The procedure KI_UPLOAD_OTHERCOLS did not return the columns sqlstatus and sqlmsg.,\r\nB,-1,2007-11-06 15:30:12 : The procedure KI_UPLOAD_OTHERCOLS did not return the columns sqlstatus and sqlmsg.,\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.procedure);
    // Each procedure gets its own file, so no case sees another case's results.
    const std::string path = Path(std::string(c.procedure) + ".csv");
    test::WriteFileBytes(path, "CODE,KI_SQLSTATUS,KI_SQLMSG,KI_SQLMSG_OK\r\nA\r\nB\r\n");
    auto context = Context(c.procedure);
    EXPECT_EQ(Import_CSV(path, context), 0);
    EXPECT_EQ(test::ReadFileBytes(path), c.expected);
  }
  // A value the database rejects: the driver's error number and words, on one line.
  const std::string path = Path("ECHO_3.csv");
  // QTY=abc fails in the database, and B follows so we can see the import go on after the error.
  test::WriteFileBytes(path, "CODE,QTY,KI_SQLSTATUS,KI_SQLMSG\r\nA,abc\r\nB,12\r\n");
  auto context = Context("KI_UPLOAD_ECHO");
  EXPECT_EQ(Import_CSV(path, context), 0);
  const std::string result = test::ReadFileBytes(path);
  // B still gets status 0 and OK after A's database error.
  EXPECT_NE(result.find("\r\nB,12,0,2007-11-06 15:30:12 : OK\r\n"), std::string::npos) << result;
  // Three line endings mean heading, A and B, so the driver's error text was kept within A's line.
  EXPECT_EQ(std::count(result.begin(), result.end(), '\n'), 3);
}

TEST_F(CsvImportTest, WithoutResultColumnsTheFileStaysByteForByte) {
  const std::string path = Path("ECHO_4.csv");
  // The bytes mix LF and CRLF endings and include blanks around values, an empty line and a last
  // line without an ending. All of it must survive, because there is no result field to write.
  const std::string bytes = "CODE,NAME\n A , b \r\n\r\nC,\"d\"\"\"";
  test::WriteFileBytes(path, bytes);
  auto context = Context("KI_UPLOAD_ECHO");
  EXPECT_EQ(Import_CSV(path, context), 0);
  EXPECT_EQ(test::ReadFileBytes(path), bytes);
  EXPECT_EQ(Files(), std::vector<std::string>{"ECHO_4.csv"});
  // Values are still trimmed and unquoted when sent: " b " becomes b and "d""" becomes d".
  EXPECT_EQ(database.Psql("SELECT code || '|' || name FROM echo_calls ORDER BY call_no"), "A|b\nC|d\"");
}

TEST_F(CsvImportTest, OutputDirectoryReceivesTheResultAndTheDataFileGoes) {
  const std::string path = Path("ECHO_5.csv");
  test::WriteFileBytes(path, "CODE,KI_SQLSTATUS\r\nA\r\n");
  std::filesystem::create_directory(folder.Path() / "out");
  // The second argument is the output directory. With it, the result is written there and the data
  // file is removed.
  auto context = Context("KI_UPLOAD_ECHO", Path("out"));
  EXPECT_EQ(Import_CSV(path, context), 0);
  // Only the output directory is left in the folder, so the data file is gone.
  EXPECT_EQ(Files(), std::vector<std::string>{"out"});
  std::vector<std::filesystem::path> results(std::filesystem::directory_iterator(folder.Path() / "out"), {});
  ASSERT_EQ(results.size(), 1u);
  // rfind at position 0 tests for a prefix: the result is named after the data file, followed by a
  // stamp.
  EXPECT_EQ(results[0].filename().string().rfind("ECHO_5.csv_20", 0), 0u);
  // The length check fixes the stamp's shape: an underscore, eight digits, an underscore and six
  // digits.
  EXPECT_EQ(results[0].filename().string().size(), std::string("ECHO_5.csv_20071106_153012").size());
  EXPECT_EQ(test::ReadFileBytes(results[0]), "CODE,KI_SQLSTATUS\r\nA,0\r\n");
}

TEST_F(CsvImportTest, EncodingsAreReadAndWrittenBackAsTheyCame) {
  // bytes and expected are std::string values built with explicit lengths, because the UTF-16
  // bytes contain NULs that would end a C string early.
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"utf8", "CODE,NAME,KI_SQLSTATUS\nÉ1,Crème brûlée\n", "CODE,NAME,KI_SQLSTATUS\r\nÉ1,Crème brûlée,0\r\n"},
      {"utf8bom", "\xEF\xBB\xBF" "CODE,NAME,KI_SQLSTATUS\r\nÉ1,Crème brûlée\r\n",
       "\xEF\xBB\xBF" "CODE,NAME,KI_SQLSTATUS\r\nÉ1,Crème brûlée,0\r\n"},
      {"cp1252", "CODE,NAME,KI_SQLSTATUS\r\n\xC9" "1,Cr\xE8me br\xFBl\xE9" "e \x80\r\n",
       "CODE,NAME,KI_SQLSTATUS\r\n\xC9" "1,Cr\xE8me br\xFBl\xE9" "e \x80,0\r\n"},
      {"utf16", std::string("\xFF\xFE" "C\0O\0D\0E\0,\0K\0I\0_\0S\0Q\0L\0S\0T\0A\0T\0U\0S\0\r\0\n\0\xC9\0" "1\0\r\0\n\0", 48),
       std::string("\xFF\xFE" "C\0O\0D\0E\0,\0K\0I\0_\0S\0Q\0L\0S\0T\0A\0T\0U\0S\0\r\0\n\0\xC9\0" "1\0,\0" "0\0\r\0\n\0", 52)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting for each case leaves a single call to check below.
    database.ResetData();
    const std::string path = Path(std::string("ECHO_") + c.name + ".csv");
    test::WriteFileBytes(path, c.bytes);
    auto context = Context("KI_UPLOAD_ECHO");
    EXPECT_EQ(Import_CSV(path, context), 0);
    // The result keeps the input's encoding and any byte-order mark. Only the line endings turn
    // into CRLF, and the status is appended.
    EXPECT_EQ(test::ReadFileBytes(path), c.expected);
    // Every encoding decodes to the same text in the database.
    EXPECT_EQ(database.Psql("SELECT code FROM echo_calls"), "É1");
  }
  EXPECT_EQ(database.Psql("SELECT name FROM echo_calls"), "");  // the UTF-16 file has no NAME
}

TEST_F(CsvImportTest, StopKeepsEveryUnreadLine) {
  const std::string path = Path("ECHO_6.csv");
  test::WriteFileBytes(path, "CODE,KI_SQLSTATUS\r\nA\r\nB\r\nC\r\n\r\nD\nE");
  // The console asks the import to stop once two rows are done.
  console.stopAfterRow = 2;
  auto context = Context("KI_UPLOAD_ECHO");
  EXPECT_EQ(Import_CSV(path, context), 0);
  EXPECT_EQ(database.Psql("SELECT string_agg(code, ',' ORDER BY call_no) FROM echo_calls"), "A,B");
  // The processed rows get their results, and every later line stays as read, LF ending and
  // missing final ending included.
  EXPECT_EQ(test::ReadFileBytes(path), "CODE,KI_SQLSTATUS\r\nA,0\r\nB,0\r\nC\r\n\r\nD\nE");
  const RunCounts counts = context.tally.Counts({});  // the blank line is no row
  // read counts A to E, accepted counts the two rows sent, and notSent counts the three left over.
  EXPECT_EQ(std::vector<std::uint64_t>({counts.read, counts.accepted, counts.notSent}),
            std::vector<std::uint64_t>({5, 2, 3}));
}

TEST_F(CsvImportTest, AnUnreadableDataFileChangesNothing) {
  // Reading /proc/self/mem at its start fails with EIO: a data file that opens but cannot be read.
  const std::string path = Path("ECHO_7.csv");
  std::filesystem::create_symlink("/proc/self/mem", path);
  auto context = Context("KI_UPLOAD_ECHO");
  // kDataFileUnreadable is returned, and the data file is left unchanged.
  EXPECT_EQ(Import_CSV(path, context), kDataFileUnreadable);
  ASSERT_EQ(console.warnings.size(), 1u);
  // The warning names the file and gives the system's error text.
  EXPECT_NE(console.warnings[0].find(path), std::string::npos) << console.warnings[0];
  EXPECT_NE(console.warnings[0].find("Input/output error"), std::string::npos) << console.warnings[0];
  EXPECT_EQ(Files(), std::vector<std::string>{"ECHO_7.csv"});
  // The symlink itself is not replaced by a result file.
  EXPECT_TRUE(std::filesystem::is_symlink(path));

  console.warnings.clear();
  // A file that does not exist gives the same result, with the system's own reason.
  EXPECT_EQ(Import_CSV(Path("GONE_1.csv"), context), kDataFileUnreadable);
  EXPECT_NE(console.warnings.at(0).find("No such file or directory"), std::string::npos) << console.warnings[0];
  EXPECT_EQ(database.Psql("SELECT count(*) FROM echo_calls"), "0");
}

TEST_F(CsvImportTest, AResultFileThatCannotBeWrittenLeavesTheDataFile) {
  const std::string path = Path("ECHO_8.csv");
  const std::string bytes = "CODE,KI_SQLSTATUS\r\nA\r\n";
  test::WriteFileBytes(path, bytes);
  {
    // The bind mount makes the folder read-only for this block only. It is undone when readOnly
    // goes out of scope, before the checks below.
    const test::Mount readOnly = test::Mount::ReadOnly(folder.Path());
    if (!readOnly.Mounted()) GTEST_SKIP() << "read-only bind mounts need root";
    auto context = Context("KI_UPLOAD_ECHO");
    EXPECT_EQ(Import_CSV(path, context), kResultFileFailed);
    ASSERT_EQ(console.warnings.size(), 1u);
    EXPECT_NE(console.warnings[0].find("Read-only file system"), std::string::npos) << console.warnings[0];
    // The warning states that the data file was left as it was.
    EXPECT_NE(console.warnings[0].find("was left as it was"), std::string::npos) << console.warnings[0];
  }
  // The original bytes survive the failed write.
  EXPECT_EQ(test::ReadFileBytes(path), bytes);
  EXPECT_EQ(Files(), std::vector<std::string>{"ECHO_8.csv"});
}

}  // namespace
}  // namespace ktx::importers
