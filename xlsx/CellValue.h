#pragma once
// The value of one worksheet cell and the codec's error type: the same as the .xls codec's,
// so that both read into one kind of cell.

#include "xls/CellValue.h"

namespace ktx::xlsx {

using xls::CellType;
using xls::CellValue;
using xls::DateTime;
using xls::WorkbookError;

}  // namespace ktx::xlsx
