#pragma once
// One worksheet of an open workbook: typed cell values, the heading row, and writing cells.

#include "xls/CellValue.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ktx::xls {

namespace detail {
struct WorkbookData;
class Substream;
}  // namespace detail

class Worksheet {
 public:
  Worksheet(const Worksheet&) = delete;
  Worksheet& operator=(const Worksheet&) = delete;

  const std::string& Name() const { return name_; }
  // Columns from A up to the last column that holds a (non-blank) cell in any row; 0 for a
  // sheet without cells.
  std::uint16_t ColumnCount() const;
  // Rows below the heading row (row 0) up to the last row holding a non-blank cell,
  // counting rows after an empty first cell too.
  std::uint32_t RecordCount() const;
  // 0-based; Empty outside the data. Values come as stored, each with its own type: a
  // number whose format shows a date or time is a Date; a formula gives its cached result;
  // a blank (formatted, empty) cell is Empty.
  CellValue Cell(std::uint32_t row, std::uint16_t col) const;
  // The row 0 cell as text: numbers as a reader shows them (12, not 12.0), dates as
  // YYYY-MM-DD (and HH:MM:SS when there is a time), TRUE/FALSE, errors by name; "F" +
  // (col + 1) for an empty cell or empty text.
  std::string Heading(std::uint16_t col) const;

  // Writes a cell, replacing whatever it held, keeping its format. A cell that held nothing
  // takes the format of the cell above it (below the heading row) unless that shows a date,
  // else the workbook's default cell format. Throws WorkbookError for a cell beyond row
  // 65536 or column 256, or one that anchors a shared or array formula. A number that is
  // not finite is stored as the error #NUM!.
  void SetNumber(std::uint32_t row, std::uint16_t col, double value);
  // Text longer than 32767 characters (UTF-16 code units) is cut to 32767; invalid UTF-8
  // becomes U+FFFD.
  void SetText(std::uint32_t row, std::uint16_t col, std::string_view utf8);

 private:
  friend class Workbook;
  Worksheet(detail::WorkbookData& book, detail::Substream& sheet, std::string name);
  void Put(std::uint32_t row, std::uint16_t col, std::uint16_t type, std::span<const std::uint8_t> value);

  detail::WorkbookData* book_;
  detail::Substream* sheet_;
  std::string name_;
};

}  // namespace ktx::xls
