#pragma once
// An Excel 97-2003 workbook (.xls: BIFF8 records in a compound file), read in full, with
// cells written back into its worksheets and saved as a complete new file.

#include "xls/CellValue.h"
#include "xls/Worksheet.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ktx::xls {

class Workbook {
 public:
  // Throws WorkbookError saying why the file cannot be read: not a compound file, no
  // workbook stream, encrypted, an older format, truncated or damaged, an I/O error.
  static Workbook Open(const std::string& path);
  static Workbook FromMemory(std::vector<std::uint8_t> bytes);

  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();

  // Worksheets only (no charts or macro sheets), the name matched without regard to letter
  // case; nullptr when there is none. The pointer lives as long as the workbook.
  Worksheet* FindWorksheet(std::string_view name);
  // The worksheets' names in the workbook's order.
  std::vector<std::string> WorksheetNames() const;
  bool Date1904() const;

  // Writes the workbook with every cell written so far into a new file at path, which must
  // not exist yet, and flushes it to the device before returning; on failure nothing is
  // left at path. Every other record and every other stream and storage is kept as it was.
  // To change a workbook in place, save to a new name in its folder and rename that over it.
  void Save(const std::string& path) const;
  std::vector<std::uint8_t> SaveToMemory() const;

 private:
  struct Contents;
  explicit Workbook(std::unique_ptr<Contents> contents);

  std::unique_ptr<Contents> contents_;
};

}  // namespace ktx::xls
