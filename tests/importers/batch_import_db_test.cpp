// Batches as the importers send them: the answers of one array go to the right rows, a
// failed array takes no effect, Stop ends the import after a batch, and a batch in flight
// when the database stops answering ends it with -34.

#include <map>

#include "importers/CsvImporter.h"
#include "database/DatabaseError.h"
#include "importers/ExcelImporter.h"
#include "ImporterFixture.h"
#include "support/WorkbookDump.h"
#include "support/TestWorkbooks.h"

namespace ktx::importers {
namespace {

using BatchTest = ImporterTest;

db::UploadCommand::ParameterSet Row(const std::string& code, const std::string& name, db::ParameterValue qty) {
  return {std::monostate{}, code, name, std::move(qty), std::string("OPERATOR")};
}

TEST_F(BatchTest, AnArrayAnswersEachRowInOrderAndFailsAsAWhole) {
  command.Prepare(connection, "KI_UPLOAD_MIXED");
  ASSERT_TRUE(command.TakesArrays());
  auto answers = command.ExecuteArray({Row("A1", "one", std::string("1")), Row("A2", "NONE", std::string("2")),
                                       Row("A3", "neg", std::string("-3")), Row("A4", "four", std::monostate{})});
  ASSERT_TRUE(answers);
  std::vector<std::string> read;
  for (auto& answer : *answers) {
    const RowOutcome outcome = ReadAnswer(answer, "KI_UPLOAD_MIXED");
    read.push_back(std::to_string(outcome.status) + " " + outcome.message + " " + outcome.successText);
  }
  EXPECT_EQ(read,
            (std::vector<std::string>{"0 OK Inserted A1",
                                      "-1 The procedure KI_UPLOAD_MIXED returned no row with sqlstatus and sqlmsg. ",
                                      "4 Negative quantity for A3 ", "0 OK Inserted A4"}));
  EXPECT_EQ(database.Psql("SELECT string_agg(code, ',' ORDER BY call_no) FROM echo_calls"), "A1,A4");
  // Numbers and text for one parameter do not bind alike; text and Null do.
  EXPECT_FALSE(command.BindAlike(Row("A", "a", 1.0), Row("B", "b", std::string("2"))));
  EXPECT_TRUE(command.BindAlike(Row("A", "a", std::string("1")), Row("B", "b", std::monostate{})));
  EXPECT_THROW(command.ExecuteArray({Row("A", "a", 1.0), Row("B", "b", std::string("2"))}), std::invalid_argument);

  // One raising row fails the whole array, and none of its rows is kept: what the replay
  // one call per row relies on.
  database.ResetData();
  EXPECT_THROW(command.ExecuteArray({Row("B1", "one", 1.0), Row("B2", "RAISE", 2.0), Row("B3", "three", 3.0)}),
               db::DatabaseError);
  EXPECT_EQ(database.Psql("SELECT count(*) FROM echo_calls"), "0");
}

// Stop is taken in after each batch: the rows of that batch have their outcomes, every
// later row stays as it was, as with one call per row stopped after the same rows.
TEST_F(BatchTest, StopEndsTheImportAfterTheBatch) {
  std::string bytes = "CODE,NAME,QTY,KI_SQLSTATUS,KI_SQLMSG\r\n";
  for (int i = 1; i <= 10; ++i) bytes += "R" + std::to_string(i) + (i == 2 ? ",RAISE," : ",n,") + "1,,\r\n";
  const struct {
    std::string extension;
    std::uint64_t read, accepted, failed, notSent;
  } cases[] = {{"csv", 10, 3, 1, 6}, {"xls", 19, 4, 0, 15}};  // the workbook: make_workbook.py's "batched"
  for (const auto& c : cases) {
    std::string results[2];
    for (const int size : {1, 4}) {
      SCOPED_TRACE(c.extension + " at " + std::to_string(size));
      database.ResetData();
      const std::string path = Path("MIXED_" + std::to_string(size) + "." + c.extension);
      if (c.extension == "xls") {
        ASSERT_NO_FATAL_FAILURE(test::MakeWorkbook("batched", path));
      } else {
        test::WriteFileBytes(path, bytes);
      }
      console = RecordingConsole{};
      console.stopAfterRow = size == 1 ? 4 : 1;  // events are processed once per batch
      auto context = Context("KI_UPLOAD_MIXED", "", "MIXED");
      context.BatchSize = static_cast<std::size_t>(size);
      EXPECT_EQ(c.extension == "xls" ? Import_EXCEL(path, context) : Import_CSV(path, context), 0);
      const RunCounts counts = context.tally.Counts({});
      EXPECT_EQ(std::vector<std::uint64_t>({counts.read, counts.accepted, counts.failed, counts.notSent}),
                std::vector<std::uint64_t>({c.read, c.accepted, c.failed, c.notSent}));
      EXPECT_EQ(console.progressValue, 4);
      std::string& result = results[size == 1 ? 0 : 1];
      if (c.extension == "xls") {
        for (const auto& [key, cell] : test::ReadWithXlrd(path).cells)
          result += std::to_string(std::get<1>(key)) + "," + std::to_string(std::get<2>(key)) + " " +
                    test::Describe(cell) + "\n";
      } else {
        result = test::ReadFileBytes(path);
      }
      result += database.Psql("SELECT string_agg(code, ',' ORDER BY call_no) FROM echo_calls");
    }
    EXPECT_EQ(results[1], results[0]);
    EXPECT_NE(results[1].find(c.extension == "xls" ? "A01,A02,A03,A04" : "R1,R3,R4"), std::string::npos) << results[1];
  }
}

// The database does not answer a batch within the command time-out: every row of that
// batch may or may not have been applied and says so; the rows after it are not sent.
TEST_F(BatchTest, ABatchInFlightWhenTheCallTimesOutEndsTheImport) {
  connection.SetCommandTimeout(1);
  std::string bytes = "CODE,KI_SQLSTATUS,KI_SQLMSG\r\n";
  for (int i = 1; i <= 8; ++i) bytes += "R000" + std::to_string(i) + ",,\r\n";
  for (const std::string extension : {"csv", "xls"}) {
    SCOPED_TRACE(extension);
    database.ResetData();
    console = RecordingConsole{};
    const std::string path = Path("HANG_1." + extension);
    if (extension == "xls") {
      ASSERT_NO_FATAL_FAILURE(test::MakeWorkbook("rows", path, 8));
    } else {
      test::WriteFileBytes(path, bytes);
    }
    auto context = Context("KI_UPLOAD_HANG", "", "HANG");
    context.BatchSize = 4;
    EXPECT_EQ(extension == "xls" ? Import_EXCEL(path, context) : Import_CSV(path, context), kImportEndedEarly);
    // Each row's cells that hold something (the workbook) or its line (the CSV file).
    std::vector<std::string> rows;
    if (extension == "xls") {
      std::map<std::uint32_t, std::string> cells;
      for (const auto& [key, cell] : test::ReadWithXlrd(path).cells)
        if (std::get<1>(key) > 0) cells[std::get<1>(key)] += (std::get<2>(key) ? "," : "") + cell.text;
      for (const auto& [row, text] : cells) rows.push_back(text);
    } else {
      const std::string result = test::ReadFileBytes(path);
      for (std::size_t at = result.find("\r\n") + 2; at < result.size(); at = result.find("\r\n", at) + 2)
        rows.push_back(result.substr(at, result.find("\r\n", at) - at));
    }
    ASSERT_EQ(rows.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
      if (i < 4) {
        EXPECT_NE(rows[i].find("sent with 4 rows in one batch whose answer never came: it may or may not have been "
                               "applied"),
                  std::string::npos)
            << rows[i];
      } else {
        const std::string code = "R000" + std::to_string(i + 1);
        EXPECT_EQ(rows[i], extension == "xls" ? code : code + ",,") << "untouched";
      }
    }
    ASSERT_EQ(console.warnings.size(), 1u);
    EXPECT_NE(console.warnings[0].find(std::string("ended early at ") + (extension == "xls" ? "row" : "line") +
                                       " 2: the database did not answer in time"),
              std::string::npos)
        << console.warnings[0];
    EXPECT_NE(console.warnings[0].find("That row and the 3 rows sent with it have their failure"), std::string::npos);
    const RunCounts counts = context.tally.Counts({});
    EXPECT_EQ(std::vector<std::uint64_t>({counts.failed, counts.notSent}), std::vector<std::uint64_t>({4, 4}));
  }
}

}  // namespace
}  // namespace ktx::importers
