#include "xls/DateFormats.h"

#include <cmath>
#include <cstdint>

namespace ktx::xls {
namespace {

// Days from 1970-01-01 to a civil date and back (proleptic Gregorian calendar).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

constexpr double kLastSerial1900 = 2958466.0;  // 10000-01-01, exclusive
constexpr double kLastSerial1904 = kLastSerial1900 - 1462.0;

}  // namespace

bool IsBuiltInDateFormat(std::uint16_t id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
         (id >= 50 && id <= 58) || (id >= 71 && id <= 81);
}

bool IsDateFormatCode(std::string_view code) {
  bool dateLetter = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    switch (c) {
      case '"': {
        const auto close = code.find('"', i + 1);
        i = close == std::string_view::npos ? code.size() : close;
        break;
      }
      case '[': {
        const auto close = code.find(']', i + 1);
        i = close == std::string_view::npos ? code.size() : close;
        break;
      }
      case '\\':
      case '_':
      case '*':
        ++i;  // the next character is shown or used as padding, not interpreted
        break;
      case '0':
      case '#':
      case '?':
        return false;
      case 'y': case 'Y': case 'm': case 'M': case 'd': case 'D':
      case 'h': case 'H': case 's': case 'S':
        dateLetter = true;
        break;
      default:
        break;
    }
  }
  return dateLetter;
}

std::optional<DateTime> SerialToDateTime(double serial, bool date1904) {
  if (!std::isfinite(serial) || serial < 0 || serial >= (date1904 ? kLastSerial1904 : kLastSerial1900)) {
    return std::nullopt;
  }
  auto seconds = static_cast<std::int64_t>(std::llround(serial * 86400.0));
  std::int64_t days = seconds / 86400;
  seconds %= 86400;
  DateTime result{};
  if (!date1904 && days == 60) {
    result.year = 1900, result.month = 2, result.day = 29;
  } else {
    std::int64_t epoch = 0;
    if (date1904) epoch = DaysFromCivil(1904, 1, 1);
    else epoch = days > 60 ? DaysFromCivil(1899, 12, 30) : DaysFromCivil(1899, 12, 31);
    CivilFromDays(epoch + days, result.year, result.month, result.day);
  }
  if (result.year > 9999) return std::nullopt;  // rounding carried past the last second
  result.hour = static_cast<int>(seconds / 3600);
  result.minute = static_cast<int>(seconds / 60 % 60);
  result.second = static_cast<int>(seconds % 60);
  return result;
}

}  // namespace ktx::xls
