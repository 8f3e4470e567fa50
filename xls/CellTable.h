#pragma once
// The cell table of one worksheet: its ROW records and cell records, kept row by row in
// column order. Records are kept as they were (bytes in the workbook stream) until a cell
// is written; a write replaces whatever record held the cell, splitting MULRK and MULBLANK
// runs. Writing the table lays it out again in blocks of 32 rows with fresh DBCELL records.

#include "xls/BiffRecords.h"
#include "xls/CellValue.h"
#include "xls/WorkbookData.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace ktx::xls {

class CellTable {
 public:
  static constexpr std::uint32_t kMaxRow = 65535;
  static constexpr std::uint16_t kMaxColumn = 255;

  explicit CellTable(const detail::WorkbookData& book) : book_(&book) {}

  // Loading: room for each row's cells first (cellsPerRow[row]), then the records of the
  // sheet's cell table in stream order. A cell record that is damaged, lies outside the
  // sheet's limits or covers a cell already held is kept as an other record.
  void Reserve(const std::vector<std::uint16_t>& cellsPerRow);
  void AddRecord(const biff::Record& record);

  // Reading.
  CellValue Value(std::uint32_t row, std::uint16_t col) const;
  // The last row holding a non-blank cell.
  std::optional<std::uint32_t> LastFilledRow() const { return lastFilledRow_; }
  // One past the last column holding a non-blank cell; 0 for none.
  std::uint16_t FilledColumnCount() const { return filledColumns_; }

  // Writing: the cell becomes a record of this type whose data after row, column and format
  // is value. Returns the record type that held the cell before (0 for none). Throws
  // WorkbookError for a cell that anchors a shared or array formula.
  std::uint16_t Put(std::uint32_t row, std::uint16_t col, std::uint16_t type, std::span<const std::uint8_t> value);

  // Layout.
  struct Extent {
    std::uint32_t firstRow, lastRowPlus1;
    std::uint16_t firstCol, lastColPlus1;
  };
  std::optional<Extent> CellExtent() const;  // over every cell record, blanks included
  std::optional<std::pair<std::uint32_t, std::uint32_t>> RowRange() const;  // rows with records
  std::size_t BlockCount() const;
  // Appends the table; returns the stream position of each DBCELL.
  std::vector<std::uint32_t> Write(std::vector<std::uint8_t>& out) const;

 private:
  struct Bytes {  // whole records: in the workbook stream, or in owned_ when written here
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    bool owned = false;
  };
  struct Run {  // one cell record covering columns first..last; 16 bytes, as there are millions
    std::uint8_t first, last;
    std::uint16_t type;
    std::uint32_t recordOffset;  // the top bit set: in owned_
    std::uint32_t recordSize;    // header included
    std::uint32_t trailing;      // 1 + index into trailing_ of the records after it; 0: none

    Bytes Record() const { return {recordOffset & 0x7FFFFFFFu, recordSize, (recordOffset >> 31) != 0}; }
  };
  struct Row {
    std::vector<Run> runs;
    Bytes rowRecord;  // size 0: the row has no ROW record
  };

  std::span<const std::uint8_t> View(const Bytes& bytes) const;
  Bytes Own(std::span<const std::uint8_t> bytes);
  Bytes OwnRecord(std::uint16_t type, std::span<const std::uint8_t> data);
  static Run MakeRun(std::uint16_t first, std::uint16_t last, std::uint16_t type, const Bytes& record);
  Bytes Trailing(const Run& run) const { return run.trailing == 0 ? Bytes{} : trailing_[run.trailing - 1]; }
  void SetTrailing(Run& run, const Bytes& bytes);
  Bytes Join(const Bytes& first, const biff::Record& next);
  bool AddCell(const biff::Record& record);
  void AddOther(const biff::Record& record);
  void NoteFilled(std::uint32_t row, const Run& run);
  Row& RowAt(std::uint32_t row);
  std::uint16_t FormatOf(const Run& run, std::uint16_t col) const;
  std::uint16_t FormatForNewCell(std::uint32_t row, std::uint16_t col) const;
  std::vector<Run> Remnants(const Run& run, std::uint16_t col);
  Bytes KeptTrailing(const Run& run);
  std::vector<Run>::iterator Vacate(std::vector<Run>& runs, std::vector<Run>::iterator at, std::uint16_t col, Bytes& kept);
  Bytes Concatenate(const Bytes& first, const Bytes& second);

  const detail::WorkbookData* book_;
  std::vector<Row> rows_;
  std::vector<Bytes> leading_;   // other records before the first cell
  std::vector<Bytes> trailing_;  // see Run::trailing
  std::optional<std::pair<std::uint32_t, std::uint16_t>> lastCell_;  // row, first column
  std::vector<std::uint8_t> owned_;
  std::optional<std::uint32_t> lastFilledRow_;  // kept up to date: cells are only ever filled
  std::uint16_t filledColumns_ = 0;
};

}  // namespace ktx::xls
