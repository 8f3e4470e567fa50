// Unattended runs of the real executable from resolution to the end of the import.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>

#include "support/E2eSandbox.h"
#include "support/Mount.h"
#include "support/WorkbookDump.h"
#include "support/TestWorkbooks.h"

namespace ktx::test {
namespace {

using namespace std::chrono_literals;

class ImportE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(database.Available()) << database.WhyUnavailable();
    database.ResetData();
    IniFile ini = sandbox.DefaultIni();
    SetIniValue(ini, "SP", "ECHO", "KI_UPLOAD_ECHO");
    SetIniValue(ini, "SP", "NOPARAMS", "KI_UPLOAD_NOPARAMS");
    SetIniValue(ini, "SP", "GONE", "KI_UPLOAD_ECHO");
    SetIniValue(ini, "OUTPUT_DIRECTORY", "GONE", (sandbox.Folder() / "no/such").string());
    sandbox.WriteIni(ini);
  }
  ProgramResult Import(const std::string& file) {
    return sandbox.Run({file, "operator", "secret"}, 60s, {{"LC_ALL", "C"}});
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(sandbox.Folder())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Writes `ini` with ECHO's procedure and these field definitions in TXT_ECHO.
  void DefineTextFields(IniFile ini, const std::vector<std::pair<std::string, std::string>>& fields) {
    SetIniValue(ini, "SP", "ECHO", "KI_UPLOAD_ECHO");
    for (const auto& [key, value] : fields) SetIniValue(ini, "TXT_ECHO", key, value);
    sandbox.WriteIni(ini);
  }

  TestDatabase database;
  E2eSandbox sandbox{KTX_IMPORT_EXECUTABLE, database};
};

TEST_F(ImportE2e, ResolutionRefusalsAreExitCodes) {
  for (const char* name : {"_STOCK.csv", "ORDER_1.csv", "NOPARAMS_1.csv", "PRODUCT_1.txt", "GONE_1.csv", "CLIENT_1.dat"})
    sandbox.WriteFile(name, "x");
  struct Case {
    std::string file;
    int exitCode;
  } cases[] = {
      {"", -21}, {"_STOCK.csv", -23}, {"ORDER_1.csv", -24}, {"NOPARAMS_1.csv", -25},
      {"PRODUCT_1.txt", -26}, {"GONE_1.csv", -27}, {"CLIENT_1.dat", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const ProgramResult r = Import(c.file);
    EXPECT_EQ(r.SignedExitCode(), c.exitCode) << c.file << "\n" << r.stderrText;
    EXPECT_EQ(r.stderrText, "");  // refusals are exit codes, no words
  }
}

// Every byte of every line comes back as it was (blanks, quoting, NULL, blank lines,
// fields beyond the headings) apart from the result fields.
TEST_F(ImportE2e, CsvRowsReachTheDatabaseAndTheFileCarriesTheirOutcome) {
  sandbox.WriteFile("ECHO_0611.csv",
                    "CODE,NAME,KI_SQLSTATUS,KI_SQLMSG\r\n"
                    "C01, \"Acme, Inc.\" ,x\r\n"
                    "\r\n"
                    "  \r\n"
                    " C02 ,NULL,,,extra, \"q\"\"x\" \r\n"
                    "C03\r\n");
  const ProgramResult r = Import("ECHO_0611.csv");
  EXPECT_EQ(r.SignedExitCode(), 0) << r.stderrText;
  EXPECT_EQ(database.Psql("SELECT code || '|' || name || '|' || maker FROM echo_calls ORDER BY call_no"),
            "C01|Acme, Inc.|OPERATOR\nC02|NULL|OPERATOR\nC03||OPERATOR");
  const std::string stamp = "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d : OK";
  const std::regex expected(
      "CODE,NAME,KI_SQLSTATUS,KI_SQLMSG\r\n"
      "C01, \"Acme, Inc.\" ,0," + stamp + "\r\n"
      "\r\n"
      "  \r\n"
      " C02 ,NULL,0," + stamp + ",extra, \"q\"\"x\" \r\n"
      "C03,,0," + stamp + "\r\n");
  const std::string result = sandbox.ReadFile("ECHO_0611.csv");
  EXPECT_TRUE(std::regex_match(result, expected)) << result;
  EXPECT_EQ(Files(), (std::vector<std::string>{"ECHO_0611.csv", "KTX_Import", "KTX_Import.INI"}));
}

TEST_F(ImportE2e, TextFilesTakeTheirFieldsFromTheUnderscoreSection) {
  // With a hyphen as delimiter the file must have a TXT-ECHO section to be accepted, while
  // its fields come from TXT_ECHO.
  IniFile ini = sandbox.DefaultIni();
  SetIniValue(ini, "MISC_CONFIG", "FILE_PREFIX_DELIMITER", "-");
  SetIniValue(ini, "TXT-ECHO", "UNUSED", "1,1,A");
  DefineTextFields(ini, {{"CODE", "1,4,A"}, {"DAY", "5,8,YYYYMMDD"}, {"KI_SQLSTATUS", "14,2,A"}});
  sandbox.WriteFile("ECHO-1.txt", "T001200711061\r\nT002000000002\r\n");
  const ProgramResult r = Import("ECHO-1.txt");
  EXPECT_EQ(r.SignedExitCode(), 0) << r.stderrText;
  EXPECT_EQ(database.Psql("SELECT code || '|' || coalesce(day::text, '-') FROM echo_calls ORDER BY call_no"),
            "T001|2007-11-06");  // the second line's empty date is refused by the date parameter
  const std::string result = sandbox.ReadFile("ECHO-1.txt");
  EXPECT_EQ(result.substr(0, 18), "T0012007110610  \r\n");
  EXPECT_EQ(result.substr(18, 13), "T002000000002");
  EXPECT_NE(result[31], '0');  // a failure status
  EXPECT_EQ(result.size(), 36u);
}

std::string Utf16(std::string_view ascii) {
  std::string out;
  for (const char c : ascii) out += std::string{c, '\0'};
  return out;
}

// In a file with a byte-order mark, a line holding bytes invalid in its encoding is not
// sent: its row fails naming the line, and the processed copy keeps its bytes. No U+FFFD
// reaches the database or the copy.
TEST_F(ImportE2e, LinesWhoseBytesDoNotDecodeAreNotSentAndKeptAsTheyWere) {
  DefineTextFields(sandbox.DefaultIni(), {{"CODE", "1,4,A"}, {"KI_SQLSTATUS", "6,3,A"}, {"KI_SQLMSG", "10,70,A"}});
  const std::string surrogate("\x00\xD8", 2);  // a high surrogate with no low one after it
  struct Case {
    std::string file, bytes;
    std::vector<std::string> kept;  // byte strings the processed copy holds
    std::string warning;
  } cases[] = {
      {"ECHO_1.csv", "\xEF\xBB\xBF" "CODE,KI_SQLSTATUS,KI_SQLMSG\r\nT001\r\ncaf\xE9,x\r\nT003\r\n",
       {"\r\ncaf\xE9,-1,", " : Line 3 holds bytes that are not valid UTF-8; it was not sent.\r\nT003,0,"}, ""},
      {"ECHO_2.csv",
       "\xFF\xFE" + Utf16("CODE,KI_SQLSTATUS,KI_SQLMSG\r\nT001\r\nx") + surrogate + Utf16("\r\nT003\r\n") + "A",
       {Utf16("\r\nx") + surrogate + Utf16(",-1,"), Utf16(" : Line 3 holds bytes that are not valid UTF-16"),
        Utf16("\r\nT003,0,"), Utf16(" : OK\r\n") + "A"},
       "Line 5 holds bytes that are not valid UTF-16"},
      {"ECHO_3.txt", "\xEF\xBB\xBF" "T001\r\nT\xE9\xE9" "2\r\nT003\r\n",
       {"\r\nT\xE9\xE9" "2 -1  Line 2 holds bytes that are not valid UTF-8; it was not sent.", "\r\nT003 0   OK "}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    database.ResetData();
    sandbox.WriteFile(c.file, c.bytes);
    const ProgramResult r = Import(c.file);
    EXPECT_EQ(r.SignedExitCode(), 0) << r.stderrText;
    EXPECT_EQ(database.Psql("SELECT string_agg(code, ',' ORDER BY call_no) FROM echo_calls"), "T001,T003");
    const std::string result = sandbox.ReadFile(c.file);
    for (const auto& kept : c.kept) EXPECT_NE(result.find(kept), std::string::npos) << result;
    if (!c.warning.empty()) {  // the odd last byte: reported, and still the last byte
      EXPECT_NE(r.stderrText.find(c.warning), std::string::npos) << r.stderrText;
      EXPECT_TRUE(result.ends_with(c.kept.back())) << result;
    }
    EXPECT_EQ(result.find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_EQ(result.find("\xFD\xFF"), std::string::npos);
    std::filesystem::remove(sandbox.Folder() / c.file);
  }
}

// A date field that does not read as a date goes as empty text, and the database's
// message speaks of that text, not of a date the file never held.
TEST_F(ImportE2e, AnUnreadableDateIsSentAsEmptyText) {
  DefineTextFields(sandbox.DefaultIni(), {{"CODE", "1,4,A"}, {"DAY", "5,8,YYYYMMDD"}, {"KI_SQLMSG", "14,100,A"}});
  sandbox.WriteFile("ECHO_1.txt", "T00120071106\r\nT002xxxxxxxx\r\n");
  const ProgramResult r = Import("ECHO_1.txt");
  EXPECT_EQ(r.SignedExitCode(), 0) << r.stderrText;
  EXPECT_EQ(database.Psql("SELECT code || '|' || day FROM echo_calls"), "T001|2007-11-06");
  const std::string result = sandbox.ReadFile("ECHO_1.txt");
  EXPECT_NE(result.find("T002xxxxxxxx ERROR: invalid input syntax for type date: \"\""), std::string::npos) << result;
  EXPECT_EQ(result.find("0000-00-00"), std::string::npos) << result;
}

// An error that nothing else handles (here memory running out under a limit on the
// address space) ends the run with one line on standard error and -35, not an abort; the
// data file stays as it was and no processed copy is left behind.
TEST_F(ImportE2e, AnUnexpectedErrorEndsTheRunWithOneLineAndMinus35) {
  const auto runWithin = [&](long kib, const std::string& file) {
    return RunProgram("/bin/sh",
                      {"-c", "ulimit -v " + std::to_string(kib) + " && exec ./KTX_Import \"$0\" operator secret", file},
                      sandbox.Folder().string(), 60s, {{"LC_ALL", "C"}});
  };
  // The least address space a small import needs, to within 1 MiB.
  sandbox.WriteFile("ECHO_1.csv", "CODE\r\nA\r\n");
  long works = 4L << 20, fails = 16L << 10;
  ASSERT_EQ(runWithin(works, "ECHO_1.csv").SignedExitCode(), 0);
  while (works - fails > 1024) {
    const long middle = (works + fails) / 2;
    (runWithin(middle, "ECHO_1.csv").SignedExitCode() == 0 ? works : fails) = middle;
  }
  // A line of 30 MB needs far more than 24 MiB beyond that.
  const std::string bytes = "CODE,KI_SQLSTATUS\r\n" + std::string(30 << 20, 'x') + "\r\n";
  sandbox.WriteFile("ECHO_2.csv", bytes);
  const ProgramResult r = runWithin(works + (24L << 10), "ECHO_2.csv");
  EXPECT_EQ(r.SignedExitCode(), -35) << r.Describe();
  EXPECT_EQ(r.stderrText, "KTX_Import: an internal error ended the run: std::bad_alloc\n");
  EXPECT_TRUE(sandbox.ReadFile("ECHO_2.csv") == bytes);
  EXPECT_EQ(Files(), (std::vector<std::string>{"ECHO_1.csv", "ECHO_2.csv", "KTX_Import", "KTX_Import.INI"}));
  EXPECT_EQ(database.Psql("SELECT count(*) FROM echo_calls WHERE code <> 'A'"), "0");
}

TEST_F(ImportE2e, WorkbookRowsReachTheDatabaseAndTheirOutcomeTheWorksheet) {
  const auto path = sandbox.Folder() / "ECHO_1.xls";
  ASSERT_NO_FATAL_FAILURE(MakeWorkbook("echo", path));
  const XlrdBook before = ReadWithXlrd(path);
  const ProgramResult r = Import("ECHO_1.xls");
  EXPECT_EQ(r.SignedExitCode(), 0) << r.stderrText;
  EXPECT_EQ(database.Psql("SELECT string_agg(code, ',' ORDER BY call_no) FROM echo_calls"), "A1,A2,A4");
  // xlrd reads the saved workbook: the result cells are new, every other cell as it was.
  const XlrdBook after = ReadWithXlrd(path);
  const auto others = [](const XlrdBook& book) {
    std::map<CellKey, XlrdCell> cells;
    for (const auto& [key, cell] : book.cells) {
      const bool result = std::get<0>(key) == "DATA" && std::get<2>(key) >= 4 && std::get<2>(key) <= 6;
      if (!result) cells.emplace(key, cell);
    }
    return cells;
  };
  EXPECT_EQ(others(after), others(before));
  EXPECT_EQ(after.cells.at({"DATA", 1, 4}), (XlrdCell{2, "", 0}));          // status 0, a number
  EXPECT_EQ(after.cells.at({"DATA", 3, 4}), (XlrdCell{2, "", 1}));          // the refused quantity
  EXPECT_EQ(after.cells.at({"DATA", 1, 6}), (XlrdCell{1, "Inserted", 0}));  // success text
  EXPECT_FALSE(after.cells.contains({"DATA", 5, 4}));                       // rows after the end untouched
}

TEST_F(ImportE2e, FilesThatCannotBeReadOrReplacedAreLeftAlone) {
  std::filesystem::create_symlink("/proc/self/mem", sandbox.Folder() / "ECHO_1.csv");
  ProgramResult r = Import("ECHO_1.csv");
  EXPECT_EQ(r.SignedExitCode(), -31);
  EXPECT_NE(r.stderrText.find("Import: Cannot read "), std::string::npos) << r.stderrText;
  EXPECT_TRUE(std::filesystem::is_symlink(sandbox.Folder() / "ECHO_1.csv"));

  // A folder that cannot take the result file: read-only for root too, through a bind mount.
  TempFolder data;
  const std::string bytes = "CODE,KI_SQLSTATUS\r\nA\r\n";
  const auto path = data.WriteFile("ECHO_2.csv", bytes);
  Mount readOnly = Mount::ReadOnly(data.Path());
  if (!readOnly.Mounted()) GTEST_SKIP() << "bind mounts need root";
  r = Import(path.string());
  readOnly.Unmount();
  EXPECT_EQ(r.SignedExitCode(), -32);
  EXPECT_NE(r.stderrText.find("Read-only file system"), std::string::npos) << r.stderrText;
  EXPECT_EQ(ReadFileBytes(path), bytes);
  EXPECT_EQ(database.Psql("SELECT count(*) FROM echo_calls"), "0");  // found out before the first row
}

}  // namespace
}  // namespace ktx::test
