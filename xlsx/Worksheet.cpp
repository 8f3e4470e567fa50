#include "xlsx/Worksheet.h"

#include "xlsx/SheetData.h"

#include <charconv>
#include <cstdio>

namespace ktx::xlsx {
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

Worksheet::Worksheet(std::unique_ptr<detail::SheetData> data, std::string name)
    : data_(std::move(data)), name_(std::move(name)) {}
Worksheet::~Worksheet() = default;

std::uint16_t Worksheet::ColumnCount() const { return static_cast<std::uint16_t>(data_->columnCount); }

std::uint32_t Worksheet::RecordCount() const { return data_->recordCount; }

CellValue Worksheet::Cell(std::uint32_t row, std::uint16_t col) const { return data_->At(row, col); }

std::string Worksheet::Heading(std::uint16_t col) const {
  const CellValue cell = Cell(0, col);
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

void Worksheet::SetNumber(std::uint32_t row, std::uint16_t col, double value) { data_->Set(row, col, value); }

void Worksheet::SetText(std::uint32_t row, std::uint16_t col, std::string_view utf8) { data_->Set(row, col, utf8); }

}  // namespace ktx::xlsx
