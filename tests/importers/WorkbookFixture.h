#pragma once
// Runs the workbook importer on workbooks that tests/support/make_workbook.py writes, in
// the format of Book (xls::Workbook or xlsx::Workbook), and reads their cells back.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "ImporterFixture.h"
#include "xls/CellValue.h"
#include "support/TestWorkbooks.h"

namespace ktx::importers {

template <class Book>
class WorkbookImportTest : public ImporterTest {
 protected:
  explicit WorkbookImportTest(std::string extension) : extension_(std::move(extension)) {}

  // The workbook of one kind make_workbook.py knows, as ECHO_<kind> in the test folder.
  std::string Workbook(const std::string& kind) {
    const std::string path = Path("ECHO_" + kind + extension_);
    test::MakeWorkbook(kind, path);
    return path;
  }
  // A cell of the saved workbook as text: numbers plainly, text as it is.
  static std::string CellText(const xls::CellValue& cell) {
    switch (cell.type) {
      case xls::CellType::Number: return std::to_string(static_cast<long>(cell.number));
      case xls::CellType::Text: return cell.text;
      case xls::CellType::Empty: return "";
      default: return "?";
    }
  }
  // The cells of one column below the heading row, each followed by |.
  std::string Column(const std::string& path, const std::string& sheetName, std::uint16_t column) {
    Book book = Book::Open(path);
    const auto* sheet = book.FindWorksheet(sheetName);
    std::string cells;
    for (std::uint32_t row = 1; row <= sheet->RecordCount(); ++row) cells += CellText(sheet->Cell(row, column)) + "|";
    return cells;
  }
  std::string Calls() {
    return database.Psql(
        "SELECT concat_ws('|', code, coalesce(name, '<null>'), coalesce(qty::text, '<null>'), "
        "coalesce(day::text, '<null>'), maker) FROM echo_calls ORDER BY call_no");
  }

 private:
  std::string extension_;
};

}  // namespace ktx::importers
