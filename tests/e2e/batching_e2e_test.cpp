// Rows submitted in batches give every row the outcome, and the database the state, that
// one call per row gives: the same files imported at BATCH SIZE 1, 4 and the default.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>

#include "support/E2eSandbox.h"
#include "support/WorkbookDump.h"
#include "support/TestWorkbooks.h"

namespace ktx::test {
namespace {

using namespace std::chrono_literals;

// KI_UPLOAD_MIXED's rows for batches of 4: the first batch all accepted; then an error
// raised by a batch's first, middle and last row, two errors in one batch, refusals and
// rows answered with no row among them; a blank line; a last batch of 3.
constexpr const char* kCsv =
    "CODE,NAME,QTY,KI_SQLSTATUS,KI_SQLMSG,KI_SQLMSG_OK\r\n"
    "A01,one,1,,,\r\nA02,,2,,,\r\nA03,three,3,,,\r\nA04,four,4,,,\r\n"
    "B05,RAISE,5,,,\r\nB06,six,-6,,,\r\nB07,seven,7,,,\r\nB08,eight,8,,,\r\n"
    "\r\n"
    "C09,nine,9,,,\r\nC10,RAISE,10,,,\r\nC11,NONE,11,,,\r\nC12,x,-1,,,\r\n"
    "D13,RAISE,13,,,\r\nD14,ok,14,,,\r\nD15,ok,abc,,,\r\nD16,RAISE,16,,,\r\n"
    "E17,NONE,,,,\r\nE18,ok,18,,,\r\nE19,ok,,,,\r\n";

// The same rows in fixed width: CODE 1-3, NAME 4-9, QTY 10-13, status 14-17, message 18-.
std::string FixedWidthRows() {
  std::string text;
  std::istringstream csv(kCsv);
  std::string line;
  std::getline(csv, line);  // headings
  while (std::getline(csv, line)) {
    if (line == "\r") {
      text += "\r\n";
      continue;
    }
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
    f.resize(3);
    char row[64];
    std::snprintf(row, sizeof row, "%-3.3s%-6.6s%-4.4s%-4s%-40s\r\n", f[0].c_str(), f[1].c_str(), f[2].c_str(), "", "");
    text += row;
  }
  return text;
}

// A result without what differs from run to run: the time of each message, the run's length.
std::string Timeless(const std::string& text) {
  static const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"), elapsed(R"(in \d+\.\d+ s)");
  return std::regex_replace(std::regex_replace(text, stamp, "<time>"), elapsed, "in <t> s");
}

class BatchingE2e : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(database.Available()) << database.WhyUnavailable(); }

  // What a run of the file at this batch size ("" for the default) leaves: the exit code
  // and report, the processed file, and the rows in the database in call order.
  std::string Run(const std::string& file, const std::string& batchSize, const std::string& bytes) {
    database.ResetData();
    IniFile ini = sandbox.DefaultIni();
    SetIniValue(ini, "SP", "MIXED", "KI_UPLOAD_MIXED");
    for (const auto& [key, value] : IniSection{{"CODE", "1,3,A"},
                                               {"NAME", "4,6,A"},
                                               {"QTY", "10,4,A"},
                                               {"KI_SQLSTATUS", "14,4,A"},
                                               {"KI_SQLMSG", "18,40,A"}})
      SetIniValue(ini, "TXT_MIXED", key, value);
    if (!batchSize.empty()) SetIniValue(ini, "DATABASE", "BATCH SIZE", batchSize);
    sandbox.WriteIni(ini);
    const auto path = sandbox.Folder() / file;
    if (file.ends_with(".xls")) {
      MakeWorkbook("batched", path);
    } else {
      sandbox.WriteFile(file, bytes);
    }
    const ProgramResult r = sandbox.Run({file, "operator", "secret"}, 60s, {{"LC_ALL", "C"}});
    std::string processed;
    if (file.ends_with(".xls")) {
      for (const auto& [key, cell] : ReadWithXlrd(path).cells)
        processed +=
            std::to_string(std::get<1>(key)) + "," + std::to_string(std::get<2>(key)) + ": " + Describe(cell) + "\n";
    } else {
      processed = sandbox.ReadFile(file);
    }
    std::filesystem::remove(path);
    return Timeless("exit " + std::to_string(r.SignedExitCode()) + "\n" + r.stderrText + r.stdoutText + "\n" +
                    processed + "\n" +
                    database.Psql("SELECT string_agg(concat_ws('|', code, name, qty, maker), E'\\n' ORDER BY "
                                  "call_no) FROM echo_calls"));
  }

  TestDatabase database;
  E2eSandbox sandbox{KTX_IMPORT_EXECUTABLE, database};
};

TEST_F(BatchingE2e, EveryRowHasTheOutcomeOfACallOfItsOwn) {
  const struct {
    std::string file, bytes;
  } cases[] = {{"MIXED_1.csv", kCsv}, {"MIXED_1.txt", FixedWidthRows()}, {"MIXED_1.xls", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string oneByOne = Run(c.file, "1", c.bytes);
    // The run itself as expected: refusals, errors and answerless rows among accepted ones.
    EXPECT_NE(oneByOne.find("exit 0\n"), std::string::npos) << oneByOne;
    EXPECT_NE(oneByOne.find("Row D16 raised an error"), std::string::npos) << oneByOne;
    EXPECT_NE(oneByOne.find("returned no row with sqlstatus and sqlmsg"), std::string::npos) << oneByOne;
    EXPECT_NE(oneByOne.find("Negative quantity for C12"), std::string::npos) << oneByOne;
    EXPECT_NE(oneByOne.find("E18|ok|18|OPERATOR"), std::string::npos) << oneByOne;
    EXPECT_EQ(Run(c.file, "4", c.bytes), oneByOne);
    EXPECT_EQ(Run(c.file, "", c.bytes), oneByOne);
  }
}

}  // namespace
}  // namespace ktx::test
