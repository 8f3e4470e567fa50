// What an unattended run says about its import: the summary line and the digest of the
// rows not accepted, the progress line on a terminal, and --check.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>

#include "support/E2eSandbox.h"
#include "support/TestWorkbooks.h"

namespace ktx::test {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class RunReportE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(database.Available()) << database.WhyUnavailable();
    database.ResetData();
    IniFile ini = sandbox.DefaultIni();
    SetIniValue(ini, "SP", "CHECKED", "KI_UPLOAD_CHECKED");
    SetIniValue(ini, "SP", "ECHO", "KI_UPLOAD_ECHO");
    SetIniValue(ini, "SP", "SLOW", "KI_UPLOAD_SLOW");
    for (const auto& [key, value] : IniSection{{"CODE", "1,3,A"}, {"NAME", "4,6,A"}, {"QTY", "10,3,A"},
                                               {"NAEM", "4,6,A"}, {"KI_SQLSTATUS", "14,3,A"}})
      SetIniValue(ini, "TXT_CHECKED", key, value);
    sandbox.WriteIni(ini);
  }
  ProgramResult Run(const std::vector<std::string>& args) { return sandbox.Run(args, 60s, {{"LC_ALL", "C"}}); }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(sandbox.Folder())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  TestDatabase database;
  E2eSandbox sandbox{KTX_IMPORT_EXECUTABLE, database};
};

// Refused and failing rows: one summary line, then their messages by frequency (ties in
// the order of their first row) with the first row numbers as the user sees them.
TEST_F(RunReportE2e, RowsNotAcceptedEndInASummaryAndADigest) {
  const std::string numeric = "  1 x .*invalid input syntax for type numeric: \"x\".* \\(row 6\\)";
  struct Case {
    std::string file, bytes;
    std::vector<std::string> digest;  // regular expressions, one per line after the summary
  } cases[] = {
      {"CHECKED_1.csv",
       "\xEF\xBB\xBF" "CODE,NAME,QTY,KI_SQLSTATUS\r\n"
       "A1,Acme,1\r\nA2,,1\r\nA3,Beta,-1\r\nA4,,2\r\n"
       "A5,Gamma,x\r\ncaf\xE9\r\nA6,,3\r\n\r\nA7,,1\r\n",
       {"  4 x Missing client name \\(rows 3, 5, 8, \\.\\.\\.\\)", "  1 x Negative quantity \\(row 4\\)", numeric,
        "  1 x Line 7 holds bytes that are not valid UTF-8; it was not sent\\. \\(row 7\\)"}},
      {"CHECKED_1.txt",
       "\xEF\xBB\xBF" "A1 Acme  1\r\nA2       1\r\nA3 Beta  -1\r\nA4       2\r\n"
       "A5 Gamma x\r\n\xE9\r\nA6       3\r\n   \r\nA7       1\r\n",
       {"  4 x Missing client name \\(rows 2, 4, 7, \\.\\.\\.\\)", "  1 x Negative quantity \\(row 3\\)",
        "  1 x .*invalid input syntax for type numeric: \"x\".* \\(row 5\\)",
        "  1 x Line 6 holds bytes that are not valid UTF-8; it was not sent\\. \\(row 6\\)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    database.ResetData();
    sandbox.WriteFile(c.file, c.bytes);
    const ProgramResult r = Run({c.file, "operator", "secret"});
    EXPECT_EQ(r.SignedExitCode(), 0) << r.Describe();  // refusals do not change the exit code
    EXPECT_EQ(database.Psql("SELECT string_agg(code, ',' ORDER BY call_no) FROM echo_calls"), "A1");
    const auto lines = Lines(r.stderrText);
    ASSERT_EQ(lines.size(), 1 + c.digest.size()) << r.stderrText;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("KTX_Import: " + c.file +
                                                      ": 8 rows read: 1 accepted, 5 refused, 2 failed, "
                                                      "0 not sent, in \\d+\\.\\d+ s")))
        << lines[0];
    for (std::size_t i = 0; i < c.digest.size(); ++i)
      EXPECT_TRUE(std::regex_match(lines[i + 1], std::regex(c.digest[i]))) << lines[i + 1];
  }
}

// A worksheet's rows are numbered as the spreadsheet shows them: the heading row is 1.
TEST_F(RunReportE2e, AWorksheetsRowsAreNumberedAsTheSpreadsheetShowsThem) {
  const auto path = sandbox.Folder() / "ECHO_1.xls";
  ASSERT_NO_FATAL_FAILURE(MakeWorkbook("echo", path));
  const ProgramResult r = Run({"ECHO_1.xls", "operator", "secret"});
  const auto lines = Lines(r.stderrText);
  ASSERT_EQ(lines.size(), 2u) << r.stderrText;
  EXPECT_TRUE(lines[0].starts_with("KTX_Import: ECHO_1.xls: 4 rows read: 3 accepted, 0 refused, 1 failed, 0 not sent"))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("  1 x .*numeric.* \\(row 4\\)"))) << lines[1];
}

// A cron job mails whatever its command prints: a run where every row was accepted
// prints nothing, unless asked for the summary. Standard error is no terminal here, so
// no progress line either.
TEST_F(RunReportE2e, EveryRowAcceptedIsQuietUnlessTheSummaryIsAskedFor) {
  sandbox.WriteFile("ECHO_1.csv", "CODE\r\nA\r\nB\r\n");
  ProgramResult r = Run({"ECHO_1.csv", "operator", "secret"});
  EXPECT_EQ(r.SignedExitCode(), 0);
  EXPECT_EQ(r.stderrText + r.stdoutText, "");
  r = Run({"--summary", "ECHO_1.csv", "operator", "secret"});
  EXPECT_EQ(r.SignedExitCode(), 0);
  EXPECT_EQ(r.stdoutText, "");
  EXPECT_TRUE(std::regex_match(
      r.stderrText, std::regex("KTX_Import: ECHO_1.csv: 2 rows read: 2 accepted, 0 refused, 0 failed, 0 not sent, "
                               "in \\d+\\.\\d+ s\n")))
      << r.stderrText;
  EXPECT_EQ(database.Psql("SELECT count(*) FROM echo_calls"), "4");
}

// On a terminal the run shows its progress on one line rewritten in place, and takes it
// away before the summary. The procedure takes at least 50 ms a row, so twelve rows
// outlast the quarter second before the first progress line.
TEST_F(RunReportE2e, ATerminalShowsTheProgressOnOneLine) {
  IniFile ini = sandbox.DefaultIni();  // the progress moves per batch: one row each
  SetIniValue(ini, "SP", "SLOW", "KI_UPLOAD_SLOW");
  SetIniValue(ini, "DATABASE", "BATCH SIZE", "1");
  sandbox.WriteIni(ini);
  std::string bytes = "CODE\r\n";
  for (int i = 1; i <= 12; ++i) bytes += "S" + std::to_string(i) + "\r\n";
  sandbox.WriteFile("SLOW_1.csv", bytes);
  const ProgramResult r =
      RunProgram("/usr/bin/script", {"-qec", "./KTX_Import --summary SLOW_1.csv operator secret", "/dev/null"},
                 sandbox.Folder().string(), 60s, {{"LC_ALL", "C"}, {"DISPLAY", std::nullopt}});
  EXPECT_EQ(r.SignedExitCode(), 0) << r.Describe();
  const std::string& out = r.stdoutText;  // the terminal's output: the program's stderr
  EXPECT_TRUE(std::regex_search(out, std::regex("^\r\x1b\\[KKTX_Import: \\d+ of about \\d+ rows, [\\d.]+ rows/s")))
      << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("\r\x1b\\[KKTX_Import: SLOW_1.csv: 12 rows read: 12 accepted, 0 "
                                                "refused, 0 failed, 0 not sent, in \\d+\\.\\d+ s\r\n$")))
      << out;
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;  // every progress line was rewritten in place
  EXPECT_EQ(database.Psql("SELECT count(*) FROM echo_calls"), "12");
}

// --check goes as far as the import would before its first row, sends nothing and leaves
// the file as it was, and says what every column feeds.
TEST_F(RunReportE2e, CheckReportsTheMappingAndSendsNothing) {
  struct Case {
    std::string file, bytes, report;
  } cases[] = {
      {"CHECKED_2.csv", "CODE,NAEM,MAKER,Qty,KI_SQLMSG\r\nA1,Acme,me,1,\r\n",
       "File: CHECKED_2.csv\n"
       "Procedure: KI_UPLOAD_CHECKED\n"
       "Columns:\n"
       "  1 CODE -> @code\n"
       "  2 NAEM -> no parameter: not sent\n"
       "  3 MAKER -> @maker (replaced by the operator's user ID)\n"
       "  4 QTY -> @qty\n"
       "  5 KI_SQLMSG -> result: message\n"
       "Sent as Null (nothing in the file feeds them): @name\n"
       "@maker: the user ID OPERATOR\n"
       "Result columns: KI_SQLMSG\n"},
      {"CHECKED_2.txt", "A1 Acme  1\r\n",
       "File: CHECKED_2.txt\n"
       "Procedure: KI_UPLOAD_CHECKED\n"
       "Fields:\n"
       "  CODE (1,3,A) -> @code\n"
       "  NAME (4,6,A) -> @name\n"
       "  QTY (10,3,A) -> @qty\n"
       "  NAEM (4,6,A) -> no parameter: not sent\n"
       "  KI_SQLSTATUS (14,3,A) -> result: status\n"
       "Sent as Null (nothing in the file feeds them): none\n"
       "@maker: the user ID OPERATOR\n"
       "Result columns: KI_SQLSTATUS\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    sandbox.WriteFile(c.file, c.bytes);
    const ProgramResult r = Run({"--check", c.file, "operator", "secret"});
    EXPECT_EQ(r.SignedExitCode(), 0) << r.Describe();
    EXPECT_EQ(r.stdoutText, c.report);
    EXPECT_EQ(r.stderrText, "");
    EXPECT_EQ(sandbox.ReadFile(c.file), c.bytes);
  }
  EXPECT_EQ(database.Psql("SELECT count(*) FROM echo_calls"), "0");
  EXPECT_EQ(Files(), (std::vector<std::string>{"CHECKED_2.csv", "CHECKED_2.txt", "KTX_Import", "KTX_Import.INI"}));
}

// What fails before the first row ends a check with the import's exit code.
TEST_F(RunReportE2e, CheckEndsWithTheImportsExitCodeForWhatFailsBeforeTheFirstRow) {
  sandbox.WriteFile("ORDER_1.csv", "CODE\r\n");
  std::filesystem::create_symlink("/proc/self/mem", sandbox.Folder() / "ECHO_1.csv");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {{"--check", "ORDER_1.csv", "operator", "wrong"}, -2},
      {{"--check", "./MISSING_1.csv", "operator", "secret"}, -3},
      {{"--check", "ORDER_1.csv", "operator", "secret"}, -24},
      {{"--check", "ECHO_1.csv", "operator", "secret"}, -31},
      {{"--check", "ORDER_1.csv", "operator"}, 1},  // no password: no unattended run to check
  };
  for (const auto& c : cases) {
    const ProgramResult r = Run(c.args);
    EXPECT_EQ(r.SignedExitCode(), c.exitCode) << c.args[1] << "\n" << r.Describe();
    EXPECT_EQ(r.stdoutText, "") << c.args[1];
  }
}

}  // namespace
}  // namespace ktx::test
