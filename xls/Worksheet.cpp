/*
 * Reads cells through the sheet substream's cell table and writes them through Put. Put stores the
 * record, keeps the shared strings' reference count in step with the cells that point at them, and
 * marks the sheet changed. SetNumber and SetText only build the record body for Put: an 8-byte
 * double, a two-byte error, or a 4-byte index into the shared strings.
 */
#include "xls/Worksheet.h"

#include "xls/BiffRecords.h"
#include "xls/HeadingText.h"
#include "xls/LittleEndian.h"
#include "xls/Substream.h"
#include "xls/Unicode.h"
#include "xls/WorkbookData.h"

#include <array>
#include <bit>
#include <cmath>

namespace ktx::xls {
namespace {

constexpr std::size_t kMaxTextLength = 32767;
constexpr std::uint8_t kNumError = 0x24;

}  // namespace

Worksheet::Worksheet(detail::WorkbookData& book, detail::Substream& sheet, std::string name)
    : book_(&book), sheet_(&sheet), name_(std::move(name)) {}

std::uint16_t Worksheet::ColumnCount() const { return sheet_->Table()->FilledColumnCount(); }

// Row 0 is the heading, so the last filled row's index is the number of rows below it: a last
// filled row of 5 gives 5 (rows 1 to 5). A sheet with only a heading, or with no cells, gives 0.
std::uint32_t Worksheet::RecordCount() const { return sheet_->Table()->LastFilledRow().value_or(0); }

CellValue Worksheet::Cell(std::uint32_t row, std::uint16_t col) const { return sheet_->Table()->Value(row, col); }

std::string Worksheet::Heading(std::uint16_t col) const { return HeadingText(Cell(0, col), col); }

void Worksheet::Put(std::uint32_t row, std::uint16_t col, std::uint16_t type, std::span<const std::uint8_t> value) {
  // The table reports the record type the cell held. The counts change only after it has taken the
  // new cell, so a throw leaves them as they were; text replaced by text nets out to no change.
  const std::uint16_t previous = sheet_->Table()->Put(row, col, type, value);
  if (previous == biff::kLabelSst) book_->strings.CountReferences(-1);
  if (type == biff::kLabelSst) book_->strings.CountReferences(1);
  sheet_->MarkChanged();
}

void Worksheet::SetNumber(std::uint32_t row, std::uint16_t col, double value) {
  std::array<std::uint8_t, 8> data{};
  if (std::isfinite(value)) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    SetU32(data.data(), static_cast<std::uint32_t>(bits));
    SetU32(data.data() + 4, static_cast<std::uint32_t>(bits >> 32));
    Put(row, col, biff::kNumber, data);
  } else {
    data[0] = kNumError;
    data[1] = 1;  // an error, not a boolean
    Put(row, col, biff::kBoolErr, std::span(data).first(2));
  }
}

void Worksheet::SetText(std::uint32_t row, std::uint16_t col, std::string_view utf8) {
  std::uint32_t index = 0;
  // Valid UTF-8 that fits goes in unchanged; anything else is converted to UTF-16 and back, so
  // 40000 characters become 32767.
  if (const auto length = Utf16Length(utf8); length && *length <= kMaxTextLength) {
    index = book_->strings.Add(utf8);
  } else {  // invalid UTF-8 made valid, or too long for a cell
    std::u16string text = Utf8ToUtf16(utf8);
    TruncateUtf16(text, kMaxTextLength);
    index = book_->strings.Add(Utf16ToUtf8(text));
  }
  std::array<std::uint8_t, 4> data{};
  SetU32(data.data(), index);
  Put(row, col, biff::kLabelSst, data);
}

}  // namespace ktx::xls
