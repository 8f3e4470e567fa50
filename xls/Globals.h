#pragma once
// The workbook globals substream at the start of the workbook stream: the sheet list
// (BOUNDSHEET8), shared strings, cell formats, date system; refused when encrypted or not
// BIFF8.

#include "xls/BiffRecords.h"
#include "xls/WorkbookData.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ktx::xls::detail {

struct SheetEntry {
  std::string name;
  std::uint32_t offset = 0;  // of the sheet's BOF in the workbook stream
  std::uint8_t type = 0;     // 0 worksheet or dialog, 1 macro sheet, 2 chart, 6 VBA module
  std::size_t record = 0;    // index of its BOUNDSHEET8 record among the globals records
};

class Globals {
 public:
  // Reads the globals and fills book's strings, formats and date system.
  explicit Globals(WorkbookData& book);

  const std::vector<SheetEntry>& Sheets() const { return sheets_; }
  std::uint32_t End() const { return records_.back().End(); }

  // Appends the globals to out with the shared strings as they are now; when changed, Excel
  // is told to recalculate on opening. Returns the position of each sheet's offset field.
  std::vector<std::uint32_t> Write(const WorkbookData& book, bool changed, std::vector<std::uint8_t>& out) const;

 private:
  std::vector<biff::Record> records_;
  std::vector<SheetEntry> sheets_;
  std::optional<std::size_t> sst_;  // index of the SST record
  std::size_t sstEnd_ = 0;          // index after its CONTINUE records
};

}  // namespace ktx::xls::detail
