#include "importers/NormaliseDate.h"

#include <optional>
#include <string>

#include "text/TextCase.h"
#include "text/Utf8.h"

namespace ktx::importers {

namespace {

// Two-digit years 00..49 are 2000..2049, 50..99 are 1950..1999.
constexpr int kTwoDigitYearPivot = 50;

std::optional<int> DecimalNumber(std::u32string_view part) {
  if (part.empty()) return std::nullopt;
  int value = 0;
  for (const char32_t c : part) {
    if (c < U'0' || c > U'9') return std::nullopt;
    value = value * 10 + static_cast<int>(c - U'0');
  }
  return value;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The characters of `value` from 0-based `start`, at most `width` of them.
std::u32string_view Cut(std::u32string_view value, std::size_t start, std::size_t width) {
  return start >= value.size() ? std::u32string_view() : value.substr(start, width);
}

}  // namespace

CivilDate NormaliseDate(std::string_view formatCode, std::string_view value) {
  std::u32string code = text::ToUpper(std::u32string_view(text::DecodeUtf8(formatCode)));
  if (code == U"YMD") code = U"YYYYMMDD";

  std::size_t yearAt = code.find(U"YYYY");
  std::size_t yearWidth = 4;
  if (yearAt == std::u32string::npos) {
    yearAt = code.find(U"YY");
    yearWidth = 2;
  }
  const std::size_t monthAt = code.find(U"MM");
  const std::size_t dayAt = code.find(U"DD");
  if (yearAt == std::u32string::npos || monthAt == std::u32string::npos || dayAt == std::u32string::npos)
    return kNoDate;

  const std::u32string chars = text::DecodeUtf8(value);
  const auto year = DecimalNumber(Cut(chars, yearAt, yearWidth));
  const auto month = DecimalNumber(Cut(chars, monthAt, 2));
  const auto day = DecimalNumber(Cut(chars, dayAt, 2));
  if (!year || !month || !day) return kNoDate;

  int fullYear = *year;
  if (yearWidth == 2) fullYear += fullYear < kTwoDigitYearPivot ? 2000 : 1900;
  if (fullYear < 1 || *month < 1 || *month > 12 || *day < 1 || *day > DaysInMonth(fullYear, *month))
    return kNoDate;
  return {fullYear, *month, *day};
}

}  // namespace ktx::importers
