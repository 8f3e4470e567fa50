#pragma once
// One sheet's substream (BOF to EOF) in the workbook stream. A worksheet's records are split
// into those before its cell table, the cell table and those after it; an unchanged
// substream is written back byte for byte, a changed worksheet is laid out again around its
// cell table with fresh INDEX, DIMENSIONS and DBCELL records.

#include "xls/BiffRecords.h"
#include "xls/CellTable.h"
#include "xls/WorkbookData.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ktx::xls::detail {

class Substream {
 public:
  // The substream whose BOF starts at begin. Only worksheets get a cell table.
  Substream(const WorkbookData& book, std::uint32_t begin, bool worksheet);

  std::uint32_t Begin() const { return begin_; }
  std::uint32_t End() const { return end_; }
  CellTable* Table() { return table_ ? &*table_ : nullptr; }
  const CellTable* Table() const { return table_ ? &*table_ : nullptr; }
  void MarkChanged() { changed_ = true; }
  bool Changed() const { return changed_; }

  // Appends the substream to out (the workbook stream being written).
  void Write(std::vector<std::uint8_t>& out) const;

 private:
  void WriteChanged(std::vector<std::uint8_t>& out) const;
  std::vector<std::uint8_t> WidenedDimensions(const biff::Record& record) const;

  const WorkbookData* book_;
  std::uint32_t begin_ = 0;
  std::uint32_t end_ = 0;
  std::optional<std::uint32_t> index_;   // position of the INDEX record in the original
  std::vector<biff::Record> before_;     // records before the cell table
  std::vector<biff::Record> after_;      // records after it
  std::optional<CellTable> table_;
  bool changed_ = false;
};

}  // namespace ktx::xls::detail
