#pragma once
// Which cell styles show dates, and the conversion of date serial numbers and ISO 8601
// date cells to civil dates.

#include "xls/DateFormats.h"
#include "xlsx/CellValue.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace ktx::xlsx {

// The built-in number formats that show a date or a time (the East Asian ones included).
bool IsBuiltInDateFormat(std::uint32_t formatId);
// A format code shows a date or time when its first section, outside quoted text,
// escaped and padding characters and [..] other than the elapsed-time [h] [m] [s] forms,
// has y, m, d, h or s in either case.
bool IsDateFormatCode(std::string_view code);
// The 1900 and 1904 date systems count days as in an .xls workbook.
using xls::SerialToDateTime;
// An ISO 8601 date cell (t="d"): 2024-02-29, 2024-02-29T13:45:30 (fraction and zone
// ignored) or a bare time 13:45:00 (on day 0, 1899-12-31); nullopt when it is none.
std::optional<DateTime> ParseIsoDate(std::string_view text);

}  // namespace ktx::xlsx
