/*
 * Forwards each cell read and write to the worksheet's SheetData, which holds its cells, and keeps
 * the sheet's name beside it. Heading passes the row 0 cell and the column index to
 * xls::HeadingText, which formats it.
 */
#include "xlsx/Worksheet.h"

#include "xls/HeadingText.h"
#include "xlsx/SheetData.h"

namespace ktx::xlsx {

Worksheet::Worksheet(std::unique_ptr<detail::SheetData> data, std::string name)
    : data_(std::move(data)), name_(std::move(name)) {}
Worksheet::~Worksheet() = default;

std::uint16_t Worksheet::ColumnCount() const { return static_cast<std::uint16_t>(data_->columnCount); }

std::uint32_t Worksheet::RecordCount() const { return data_->recordCount; }

CellValue Worksheet::Cell(std::uint32_t row, std::uint16_t col) const { return data_->At(row, col); }

std::string Worksheet::Heading(std::uint16_t col) const { return xls::HeadingText(Cell(0, col), col); }

void Worksheet::SetNumber(std::uint32_t row, std::uint16_t col, double value) { data_->Set(row, col, value); }

void Worksheet::SetText(std::uint32_t row, std::uint16_t col, std::string_view utf8) { data_->Set(row, col, utf8); }

}  // namespace ktx::xlsx
