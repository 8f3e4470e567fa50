#pragma once
// A worksheet part held in memory: its XML tree, an index of its rows, and what has been
// written into it.

#include "xlsx/BookParts.h"
#include "xlsx/CellValue.h"
#include "xlsx/XmlPart.h"

#include <cstdint>
#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace ktx::xlsx::detail {

inline constexpr std::uint32_t kMaxRows = 1048576;
inline constexpr std::uint32_t kMaxColumns = 16384;

struct SheetData {
  // Parses the part and checks every cell (rows and cells in ascending order, valid
  // references, values of their type, shared strings that exist). Throws WorkbookError.
  SheetData(std::string bytes, std::string partName, const BookData& book);

  CellValue Value(const pugi::xml_node& cell, bool withText) const;
  CellValue At(std::uint32_t row, std::uint32_t col) const;
  void Set(std::uint32_t row, std::uint32_t col, double number);
  void Set(std::uint32_t row, std::uint32_t col, std::string_view text);
  // The part's XML with the cells written so far (its dimension widened to cover them).
  std::string Serialise();

  std::string partName;
  const BookData& book;
  XmlPart part;
  pugi::xml_node sheetData;
  std::string prefix;  // of the worksheet's element names ("x:" or "")
  struct Row {
    std::uint32_t number;  // 0-based
    pugi::xml_node node;
  };
  std::vector<Row> rows;  // ascending
  std::uint32_t columnCount = 0;
  std::uint32_t recordCount = 0;
  bool changed = false;
  bool formulaOverwritten = false;
  std::uint32_t writtenMaxRow = 0, writtenMaxCol = 0;

 private:
  struct CellAt {
    std::uint32_t col;
    pugi::xml_node node;
  };
  std::vector<CellAt>& CellsOf(std::size_t rowIndex) const;
  std::size_t FindRow(std::uint32_t row) const;  // index of the first row >= row
  pugi::xml_node WritableCell(std::uint32_t row, std::uint32_t col);

  // The cells of the two rows used last (a result cell's row and the row above it), by
  // row number.
  struct CachedRow {
    std::uint32_t number = UINT32_MAX;
    std::vector<CellAt> cells;
  };
  mutable CachedRow cache_[2];
  mutable int lastUsed_ = 0;
};

// "B7" for row 6, column 1 (0-based).
std::string CellReference(std::uint32_t row, std::uint32_t col);

}  // namespace ktx::xlsx::detail
