#include "xls/HeadingText.h"

#include <charconv>
#include <cstdio>

namespace ktx::xls {
namespace {

std::string FormatNumber(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
  return std::string(text, result.ptr);
}

std::string FormatDate(const DateTime& d) {
  char text[64];
  if (d.hour == 0 && d.minute == 0 && d.second == 0) {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  } else {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute, d.second);
  }
  return text;
}

}  // namespace

std::string HeadingText(const CellValue& cell, std::uint16_t col) {
  switch (cell.type) {
    case CellType::Number: return FormatNumber(cell.number);
    case CellType::Date: return FormatDate(cell.date);
    case CellType::Boolean: return cell.boolean ? "TRUE" : "FALSE";
    case CellType::Text:
    case CellType::Error:
      if (!cell.text.empty()) return cell.text;
      break;
    case CellType::Empty: break;
  }
  return "F" + std::to_string(col + 1);
}

}  // namespace ktx::xls
