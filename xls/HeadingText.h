#pragma once
// A heading row cell as the name of its column, for either workbook format.

#include "xls/CellValue.h"

#include <cstdint>
#include <string>

namespace ktx::xls {

// Numbers as a reader shows them (12, not 12.0), dates as YYYY-MM-DD (and HH:MM:SS when
// there is a time), TRUE/FALSE, errors by name; "F" + (col + 1) for an empty cell or empty
// text.
std::string HeadingText(const CellValue& cell, std::uint16_t col);

}  // namespace ktx::xls
