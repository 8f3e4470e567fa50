#pragma once
// One worksheet of an open .xlsx workbook: typed cell values, the heading row, and writing
// cells (into the worksheet's XML, kept in memory until the workbook is saved).

#include "xlsx/CellValue.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ktx::xlsx {

namespace detail {
struct BookData;
struct SheetData;
}  // namespace detail

class Worksheet {
 public:
  Worksheet(const Worksheet&) = delete;
  Worksheet& operator=(const Worksheet&) = delete;
  ~Worksheet();

  const std::string& Name() const { return name_; }
  // Columns from A up to the last column that holds a cell with a value in any row; 0 for
  // a sheet without any.
  std::uint16_t ColumnCount() const;
  // Rows below the heading row (row 0) up to the last row holding a cell with a value,
  // counting rows after an empty first cell too.
  std::uint32_t RecordCount() const;
  // 0-based; Empty outside the data. Values come as stored, each with its own type: a
  // number whose style shows a date or time is a Date; a formula gives its cached result
  // (Empty when none is cached); a styled cell without a value is Empty.
  CellValue Cell(std::uint32_t row, std::uint16_t col) const;
  // The row 0 cell as text: numbers as a reader shows them (12, not 12.0), dates as
  // YYYY-MM-DD (and HH:MM:SS when there is a time), TRUE/FALSE, errors by name; "F" +
  // (col + 1) for an empty cell or empty text.
  std::string Heading(std::uint16_t col) const;

  // Writes a cell, replacing whatever it held (its formula too), keeping its style. A
  // cell that held nothing takes the style of the cell above it (below the heading row)
  // unless that shows a date. Throws WorkbookError for a cell beyond row 1,048,576 or
  // column XFD, or one that anchors a shared or array formula. A number that is not
  // finite is stored as the error #NUM!.
  void SetNumber(std::uint32_t row, std::uint16_t col, double value);
  // Stored as an inline string. Text longer than 32767 characters (UTF-16 code units) is
  // cut to 32767; invalid UTF-8 becomes U+FFFD.
  void SetText(std::uint32_t row, std::uint16_t col, std::string_view utf8);

 private:
  friend class Workbook;
  Worksheet(std::unique_ptr<detail::SheetData> data, std::string name);

  std::unique_ptr<detail::SheetData> data_;
  std::string name_;
};

}  // namespace ktx::xlsx
