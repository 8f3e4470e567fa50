// Damaged and hostile workbooks: each ends in a WorkbookError that says why (never a
// crash, a hang or unbounded memory), whether opening the workbook or reading its sheet.

#include "XlsxTestSupport.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>

namespace ktx::xlsx::test {
namespace {

namespace fs = std::filesystem;

class XlsxBadInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = (fs::temp_directory_path() / ("ktx-xlsx-hostile-" + std::to_string(::getpid()))).string();
    Python("hostile.py", {dir_});
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  // Opens the workbook and its worksheet DATA; the error's text, or "" when it opened.
  static std::string Failure(const std::string& name) {
    try {
      Workbook book = Workbook::Open(dir_ + "/" + name);
      book.FindWorksheet("DATA");
      return "";
    } catch (const WorkbookError& e) {
      return e.what();
    }
  }
  static std::string dir_;
};
std::string XlsxBadInput::dir_;

TEST_F(XlsxBadInput, EachEndsInAReason) {
  struct Case {
    std::string file, reason;
  } cases[] = {
      {"good.xlsx", ""},
      {"text.xlsx", "not an .xlsx workbook (not a ZIP archive)"},
      {"encrypted.xlsx", "a password-protected workbook"},
      {"truncated.xlsx", "ZIP archive is cut short or damaged"},
      {"no-workbook.xlsx", "the workbook has no part xl/workbook.xml"},
      {"no-rels.xlsx", "the package names no workbook part"},
      {"no-sheet.xlsx", "the workbook has no part xl/worksheets/sheet1.xml"},
      {"malformed.xlsx", "the part xl/worksheets/sheet1.xml is not well-formed XML: Start-end tags mismatch"},
      {"doctype.xlsx", "has a document type declaration, which is not allowed"},
      {"bomb.xlsx", "the part xl/worksheets/sheet1.xml inflates more than 500 times"},
      {"duplicate.xlsx", "holds the part XL/Workbook.xml twice"},
      {"bad-string.xlsx", "cell A3: the shared string '99' does not exist"},
      {"bad-number.xlsx", "cell A3: '1,5' is not a number"},
      {"rows-out-of-order.xlsx", "row 2 comes after row 2 (rows out of order)"},
      {"cells-out-of-order.xlsx", "the cells of the worksheet's row 1 are out of order"},
      {"beyond-xfd.xlsx", "has a cell 'XFE1'"},
      {"not-a-worksheet.xlsx", "the part xl/worksheets/sheet1.xml is not a worksheet"},
      {"crc.xlsx", "the part xl/worksheets/sheet1.xml is damaged: CRC error"},
  };
  for (const auto& c : cases) {
    const std::string failure = Failure(c.file);
    if (c.reason.empty()) EXPECT_EQ(failure, "") << c.file;
    else EXPECT_NE(failure.find(c.reason), std::string::npos) << c.file << ": " << failure;
  }
}

// A million rows are read, written and saved in memory bounded by the part's limit: here
// well under 1 GiB.
TEST_F(XlsxBadInput, AMillionRowsFitTheLimits) {
  Python("hostile.py", {dir_, "million"});
  Workbook book = Workbook::Open(dir_ + "/million.xlsx");
  Worksheet* sheet = book.FindWorksheet("DATA");
  EXPECT_EQ(sheet->RecordCount(), 999999u);
  EXPECT_EQ(sheet->Cell(999999, 0).number, 1e6);
  sheet->SetNumber(999999, 1, 0);
  const std::string saved = dir_ + "/million-saved.xlsx";
  book.Save(saved);
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's shadow memory and quarantine count too
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  EXPECT_LT(usage.ru_maxrss, 1L << 20) << "KiB";
#endif
  EXPECT_EQ(Describe(Workbook::Open(saved).FindWorksheet("DATA")->Cell(999999, 1)), "N:0");
}

}  // namespace
}  // namespace ktx::xlsx::test
