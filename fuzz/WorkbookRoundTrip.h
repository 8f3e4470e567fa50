#pragma once
// What the fuzz targets of the two workbook codecs share: reading a worksheet through, and
// checking that a saved and reopened workbook holds the cells written into it.

#include "xls/CellValue.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace ktx::fuzz {

// The cells written into one worksheet, by row and column.
using Expected = std::map<std::pair<std::uint32_t, std::uint16_t>, std::variant<double, std::string>>;
// Worksheets by name with the cells written into them.
using Written = std::vector<std::pair<std::string, Expected>>;

inline void Check(bool condition) {
  if (!condition) std::abort();
}

// Reads every cell of the first rows and columns and checks that every column has a name.
template <class Worksheet>
void ReadThrough(const Worksheet& sheet, std::uint32_t rows, std::uint16_t cols) {
  for (std::uint32_t row = 0; row <= rows; ++row) {
    for (std::uint16_t col = 0; col < cols; ++col) (void)sheet.Cell(row, col);
  }
  for (std::uint16_t col = 0; col < cols; ++col) Check(!sheet.Heading(col).empty());
}

// Writes a number or a text into a cell, as the importer writes its results.
template <class Worksheet>
void Write(Worksheet& sheet, std::uint32_t row, std::uint16_t col, const std::variant<double, std::string>& value) {
  if (const auto* text = std::get_if<std::string>(&value)) sheet.SetText(row, col, *text);
  else sheet.SetNumber(row, col, std::get<double>(value));
}

// Every written cell reads back from the reopened workbook as written.
template <class Workbook>
void CheckWritten(Workbook& reread, const Written& written) {
  for (const auto& [name, cells] : written) {
    const auto* sheet = reread.FindWorksheet(name);
    Check(sheet != nullptr);
    for (const auto& [at, value] : cells) {
      const xls::CellValue cell = sheet->Cell(at.first, at.second);
      if (const auto* text = std::get_if<std::string>(&value)) {
        Check(cell.type == xls::CellType::Text && cell.text == *text);
      } else {
        Check((cell.type == xls::CellType::Number || cell.type == xls::CellType::Date) &&
              cell.number == std::get<double>(value));
      }
    }
  }
}

}  // namespace ktx::fuzz
