#pragma once
// An Excel workbook of today (.xlsx: SpreadsheetML parts in a ZIP package), with cells
// written back into a worksheet and saved as a complete new file in which every other part
// is kept byte for byte.

#include "xlsx/CellValue.h"
#include "xlsx/Worksheet.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ktx::xlsx {

class Workbook {
 public:
  // Throws WorkbookError saying why the file cannot be read: not a ZIP archive (an
  // encrypted workbook or an .xls file named as such), damaged or cut short, a part
  // missing, malformed XML, parts that inflate beyond the limits of Package.h.
  static Workbook Open(const std::string& path);
  static Workbook FromMemory(std::vector<std::uint8_t> bytes);

  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();

  // Worksheets only (no chart or dialog sheets), the name matched without regard to
  // letter case; nullptr when there is none. Its part is read and checked on the first
  // call (a WorkbookError says what is wrong with it). The pointer lives as long as the
  // workbook.
  Worksheet* FindWorksheet(std::string_view name);
  // The worksheets' names in the workbook's order.
  std::vector<std::string> WorksheetNames() const;
  bool Date1904() const;

  // Writes the workbook with every cell written so far into a new file at path, which must
  // not exist yet, and flushes it to the device before returning; on failure nothing is
  // left at path. A written worksheet's part is written anew; when a written cell held a
  // formula the calculation chain is left out (Excel rebuilds it), which changes the
  // content types and the workbook's relationships too; every other part is copied as it
  // was stored. To change a workbook in place, save to a new name in its folder and rename
  // that over it.
  void Save(const std::string& path) const;
  std::vector<std::uint8_t> SaveToMemory() const;

 private:
  struct Contents;
  explicit Workbook(std::unique_ptr<Contents> contents);

  std::unique_ptr<Contents> contents_;
};

}  // namespace ktx::xlsx
