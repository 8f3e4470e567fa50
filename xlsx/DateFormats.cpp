#include "xlsx/DateFormats.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace ktx::xlsx {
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

bool IsElapsedTime(std::string_view bracketed) {
  return bracketed == "h" || bracketed == "hh" || bracketed == "m" || bracketed == "mm" || bracketed == "s" ||
         bracketed == "ss" || bracketed == "H" || bracketed == "HH" || bracketed == "M" || bracketed == "MM" ||
         bracketed == "S" || bracketed == "SS";
}

// Reads `digits` decimal digits at `at`; -1 when they are not there.
int Digits(std::string_view text, std::size_t at, std::size_t digits) {
  if (at + digits > text.size()) return -1;
  int value = 0;
  const auto result = std::from_chars(text.data() + at, text.data() + at + digits, value);
  return result.ec == std::errc() && result.ptr == text.data() + at + digits ? value : -1;
}

bool DaysInMonthOk(int y, int m, int d) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap);
}

// HH:MM:SS at `at`; true when it is one.
bool ParseTime(std::string_view text, std::size_t at, DateTime& out) {
  out.hour = Digits(text, at, 2);
  out.minute = text.size() > at + 2 && text[at + 2] == ':' ? Digits(text, at + 3, 2) : -1;
  out.second = text.size() > at + 5 && text[at + 5] == ':' ? Digits(text, at + 6, 2) : -1;
  if (out.hour < 0 || out.hour > 23 || out.minute < 0 || out.minute > 59 || out.second < 0 || out.second > 59)
    return false;
  // A fraction of a second and a time zone may follow; they are not kept.
  for (std::size_t i = at + 8; i < text.size(); ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'Z' || c == '+' || c == '-' || c == ':')) return false;
  }
  return true;
}

}  // namespace

bool IsBuiltInDateFormat(std::uint32_t id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

bool IsDateFormatCode(std::string_view code) {
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    switch (c) {
      case ';':
        return false;  // only the first section counts
      case '"': {
        const auto close = code.find('"', i + 1);
        i = close == std::string_view::npos ? code.size() : close;
        break;
      }
      case '[': {
        const auto close = code.find(']', i + 1);
        if (close != std::string_view::npos && IsElapsedTime(code.substr(i + 1, close - i - 1))) return true;
        i = close == std::string_view::npos ? code.size() : close;
        break;
      }
      case '\\':
      case '_':
      case '*':
        ++i;  // the next character is shown or used as padding, not interpreted
        break;
      case 'y': case 'Y': case 'm': case 'M': case 'd': case 'D':
      case 'h': case 'H': case 's': case 'S':
        return true;
      default:
        break;
    }
  }
  return false;
}

std::optional<DateTime> SerialToDateTime(double serial, bool date1904) {
  if (!std::isfinite(serial) || serial < 0 || serial >= (date1904 ? kLastSerial1904 : kLastSerial1900)) {
    return std::nullopt;
  }
  auto seconds = static_cast<std::int64_t>(std::llround(serial * 86400.0));
  const std::int64_t days = seconds / 86400;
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

std::optional<DateTime> ParseIsoDate(std::string_view text) {
  DateTime result{1899, 12, 31, 0, 0, 0};
  if (text.size() >= 8 && text[2] == ':') {
    if (!ParseTime(text, 0, result)) return std::nullopt;
    return result;
  }
  result.year = Digits(text, 0, 4);
  result.month = text.size() > 4 && text[4] == '-' ? Digits(text, 5, 2) : -1;
  result.day = text.size() > 7 && text[7] == '-' ? Digits(text, 8, 2) : -1;
  if (result.year < 1 || !DaysInMonthOk(result.year, result.month, result.day)) return std::nullopt;
  if (text.size() == 10) return result;
  if (text.size() < 19 || text[10] != 'T' || !ParseTime(text, 11, result)) return std::nullopt;
  return result;
}

}  // namespace ktx::xlsx
