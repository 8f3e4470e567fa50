#pragma once
// What a workbook's sheets share: the original workbook stream that unchanged records are
// copied from, the shared strings, the cell formats and the date system.

#include "xls/CellFormats.h"
#include "xls/CompoundFile.h"
#include "xls/SharedStrings.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ktx::xls::detail {

struct WorkbookData {
  CompoundEntry root;                // every stream and storage; the workbook stream's data moved out
  std::size_t workbookStream = 0;    // its index among root.children
  std::vector<std::uint8_t> stream;  // the workbook stream as read
  SharedStrings strings;
  CellFormats formats;
  bool date1904 = false;

  std::span<const std::uint8_t> Stream() const { return stream; }
};

}  // namespace ktx::xls::detail
