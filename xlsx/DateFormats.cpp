/*
 * Decides whether a number format shows a date or time, either by built-in id or by scanning a
 * format code, and parses ISO 8601 date cells into a DateTime. The scan skips whatever a format
 * displays literally, so only format letters decide. ParseIsoDate checks the calendar with
 * DaysInMonthOk and the time of day with ParseTime.
 */
#include "xlsx/DateFormats.h"

#include <charconv>
#include <cstdint>

namespace ktx::xlsx {
namespace {

// Only these exact bracket contents count: "[h]:mm" is a time, but "[Red]0" and "[$-409]0" are
// not.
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
  // Gregorian leap years apply: 2024-02-29 passes, while 1900-02-29 and 2023-02-29 do not.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap);
}

// HH:MM:SS at `at`; true when it is one.
bool ParseTime(std::string_view text, std::size_t at, DateTime& out) {
  out.hour = Digits(text, at, 2);
  // Colons must sit at fixed places, so "13:45:30" parses but "1:45:30" does not.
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
      // Quoted text is skipped, so "\"Day\" 0" shows no date. An unclosed quote hides the rest of
      // the code.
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
        // "0\d" or "0_)", for example, is no date.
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

std::optional<DateTime> ParseIsoDate(std::string_view text) {
  DateTime result{1899, 12, 31, 0, 0, 0};
  // A bare time is told apart by a ':' at index 2, as in "13:45:00"; it keeps the date 1899-12-31
  // set above.
  if (text.size() >= 8 && text[2] == ':') {
    if (!ParseTime(text, 0, result)) return std::nullopt;
    return result;
  }
  result.year = Digits(text, 0, 4);
  result.month = text.size() > 4 && text[4] == '-' ? Digits(text, 5, 2) : -1;
  result.day = text.size() > 7 && text[7] == '-' ? Digits(text, 8, 2) : -1;
  if (result.year < 1 || !DaysInMonthOk(result.year, result.month, result.day)) return std::nullopt;
  // Exactly ten characters is a date alone. Longer text needs a 'T' at index 10, so "2024-02-29
  // 13:45:30" is rejected.
  if (text.size() == 10) return result;
  if (text.size() < 19 || text[10] != 'T' || !ParseTime(text, 11, result)) return std::nullopt;
  return result;
}

}  // namespace ktx::xlsx
