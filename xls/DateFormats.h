#pragma once
// Which number formats show dates, and the conversion of date serial numbers to civil dates.

#include "xls/CellValue.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace ktx::xls {

// The built-in formats that show a date or a time (including the locale-dependent ones).
bool IsBuiltInDateFormat(std::uint16_t formatId);
// A format code shows a date or time when, outside quoted text, escaped characters and
// [..] sections, it has y, m, d, h or s and no digit placeholder (0 # ?).
bool IsDateFormatCode(std::string_view code);
// The civil date and time of a serial number in the 1900 or 1904 date system; nullopt for
// serials outside the format's range (before day 0, after 9999-12-31, not finite).
std::optional<DateTime> SerialToDateTime(double serial, bool date1904);

}  // namespace ktx::xls
