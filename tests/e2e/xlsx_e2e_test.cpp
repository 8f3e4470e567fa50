// Unattended runs of the real executable on .xlsx workbooks: rows to the database,
// outcomes into the worksheet with every other part kept, and the refusals' exit codes.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>

#include "support/E2eSandbox.h"
#include "support/TestWorkbooks.h"

namespace ktx::test {
namespace {

using namespace std::chrono_literals;

class XlsxE2e : public ::testing::Test {
 protected:
  // The [SP] ECHO setting names KI_UPLOAD_ECHO; the tests read what arrived from the echo_calls
  // table.
  void SetUp() override {
    ASSERT_TRUE(database.Available()) << database.WhyUnavailable();
    database.ResetData();
    IniFile ini = sandbox.DefaultIni();
    SetIniValue(ini, "SP", "ECHO", "KI_UPLOAD_ECHO");
    sandbox.WriteIni(ini);
  }
  // LC_ALL=C fixes the child's locale, so the numbers and dates written back do not vary with the
  // machine.
  ProgramResult Import(const std::string& file) { return sandbox.Run({file, "operator", "secret"}, 60s, {{"LC_ALL", "C"}}); }
  std::filesystem::path Workbook(const std::string& kind, const std::string& name) {
    const auto path = sandbox.Folder() / name;
    MakeWorkbook(kind, path);
    return path;
  }
  // `script` only labels the failure message; the script's path is the first element of
  // `arguments`.
  static std::string Python(const std::string& script, const std::vector<std::string>& arguments) {
    const ProgramResult r = RunProgram("/usr/bin/python3", arguments, "", 30s);
    EXPECT_EQ(r.exitCode, 0) << script << r.stderrText;
    return r.stdoutText;
  }
  // Cell name -> type and value, as openpyxl reads them.
  static std::map<std::string, std::string> Cells(const std::filesystem::path& workbook, const std::string& sheet) {
    std::map<std::string, std::string> cells;
    std::istringstream lines(Python("openpyxl_dump.py", {KTX_SOURCE_DIR "/tests/xlsx/openpyxl_dump.py", workbook.string(), sheet}));
    // Each output line is the cell name, a space, then its type and value, e.g. "E2 int 0". The
    // text before the first space becomes the key and the rest the value.
    for (std::string line; std::getline(lines, line);) cells[line.substr(0, line.find(' '))] = line.substr(line.find(' ') + 1);
    return cells;
  }

  TestDatabase database;
  E2eSandbox sandbox{KTX_IMPORT_EXECUTABLE, database};
};

TEST_F(XlsxE2e, RowsReachTheDatabaseAndTheirOutcomeTheWorksheet) {
  const auto path = Workbook("echo", "ECHO_1.XLSX");  // the extension in any case
  const auto original = sandbox.Folder() / "original.xlsx";
  std::filesystem::copy_file(path, original);
  const ProgramResult r = Import("ECHO_1.XLSX");
  EXPECT_EQ(r.SignedExitCode(), 0) << r.stderrText;
  // The rows are joined in call order, and '-' stands for a NULL. So A2 arrived without a day and
  // A4 without a quantity.
  EXPECT_EQ(database.Psql("SELECT string_agg(code || '|' || coalesce(qty::text, '-') || '|' || coalesce(day::text, '-'), "
                          "',' ORDER BY call_no) FROM echo_calls"),
            "A1|12.5|2007-11-06,A2|3|-,A4|-|2000-02-29");

  // openpyxl reads the result cells (E to G below the headings), and every other cell as
  // it was.
  const auto isResult = [](const std::string& cell) { return cell[0] >= 'E' && cell[0] <= 'G' && cell.substr(1) != "1"; };
  const auto before = Cells(original, "DATA"), after = Cells(path, "DATA");
  std::map<std::string, std::string> kept, written;
  // Each cell of the written workbook goes to `written` when it lies in E to G below row 1, and to
  // `kept` otherwise.
  for (const auto& [cell, value] : after) (isResult(cell) ? written : kept)[cell] = value;
  for (const auto& [cell, value] : before) {
    if (!isResult(cell)) {
      // kept[cell] inserts an empty entry for a cell that vanished, so a lost cell fails here and
      // also raises kept.size() in the check below.
      EXPECT_EQ(kept[cell], value) << cell;
    }
  }
  EXPECT_EQ(kept.size() + 1, before.size());  // E2 held "x" before its status
  EXPECT_EQ(written["E2"], "int 0");
  EXPECT_EQ(written["E4"], "int 1");  // the refused quantity
  EXPECT_EQ(written["G2"], "str 'Inserted'");
  EXPECT_EQ(written["G4"], "str ''");
  EXPECT_NE(written["F2"].find(" : OK'"), std::string::npos) << written["F2"];
  EXPECT_EQ(written.count("E6"), 0u);  // rows after the end untouched
  EXPECT_EQ(written.size(), 12u);
  // Only the worksheet was written anew.
  const std::string parts =
      Python("compare_parts.py", {KTX_SOURCE_DIR "/tests/xlsx/compare_parts.py", original.string(), path.string()});
  std::istringstream lines(parts);
  // Each line ends in the word "same" or "changed" for one part of the archive. Only
  // xl/worksheets/sheet1.xml may read changed.
  for (std::string line; std::getline(lines, line);)
    EXPECT_EQ(line.substr(line.rfind(' ') + 1), line.starts_with("xl/worksheets/sheet1.xml ") ? "changed" : "same") << line;
}

TEST_F(XlsxE2e, RefusalsAreExitCodesWithTheirMessage) {
  // A CSV text saved under an .xlsx name, which the program refuses as not being a ZIP archive.
  sandbox.WriteFile("ECHO_2.xlsx", "CODE,NAME\r\nA,b\r\n");
  Workbook("nodata", "ECHO_3.xlsx");
  Workbook("empty", "ECHO_4.xlsx");
  struct Case {
    std::string file;
    int exitCode;
    std::string message;
  } cases[] = {
      {"ECHO_2.xlsx", -12, "ECHO_2.xlsx: the file is not an .xlsx workbook (not a ZIP archive)"},
      {"ECHO_3.xlsx", -12, "There is no worksheet with the name 'DATA' in the specified Excel file ("},
      {"ECHO_4.xlsx", -13, "There are no column headers in the 'DATA' worksheet in the "},
  };
  for (const auto& c : cases) {
    const std::string before = sandbox.ReadFile(c.file);
    const ProgramResult r = Import(c.file);
    EXPECT_EQ(r.SignedExitCode(), c.exitCode) << c.file << "\n" << r.stderrText;
    EXPECT_NE(r.stderrText.find(c.message), std::string::npos) << c.file << "\n" << r.stderrText;
    // Each refusal must leave the file byte for byte as it was. The count after the loop shows
    // that none of them sent a row.
    EXPECT_EQ(sandbox.ReadFile(c.file), before) << c.file;
  }
  EXPECT_EQ(database.Psql("SELECT count(*) FROM echo_calls"), "0");
}

// --check reads the headings as the import would, sends nothing and leaves the workbook.
TEST_F(XlsxE2e, CheckReportsTheMapping) {
  Workbook("echo", "ECHO_5.xlsx");
  const std::string before = sandbox.ReadFile("ECHO_5.xlsx");
  const ProgramResult r = sandbox.Run({"--check", "ECHO_5.xlsx", "operator", "secret"}, 60s, {{"LC_ALL", "C"}});
  EXPECT_EQ(r.SignedExitCode(), 0) << r.Describe();
  // Each heading is listed with its position and the parameter it maps to; the result columns are
  // named apart from them.
  EXPECT_NE(r.stdoutText.find("Columns:\n  1 CODE -> @code\n  2 NAME -> @name\n"), std::string::npos) << r.stdoutText;
  EXPECT_NE(r.stdoutText.find("Result columns: KI_SQLSTATUS, KI_SQLMSG, KI_SQLMSG_OK\n"), std::string::npos)
      << r.stdoutText;
  EXPECT_EQ(sandbox.ReadFile("ECHO_5.xlsx"), before);
  EXPECT_EQ(database.Psql("SELECT count(*) FROM echo_calls"), "0");
}

}  // namespace
}  // namespace ktx::test
