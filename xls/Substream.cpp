#include "xls/Substream.h"

#include "xls/CellRecords.h"
#include "xls/LittleEndian.h"

#include <algorithm>

namespace ktx::xls::detail {
namespace {

using namespace biff;

constexpr std::size_t kIndexFixedSize = 16;  // reserved, first row, last row + 1, DEFCOLWIDTH position

bool IsTableRecord(std::uint16_t type) { return type == kRow || type == kDbCell || IsCellRecord(type); }

// Records that belong to the cell record before them.
bool IsAttachment(std::uint16_t type) {
  return type == kString || type == kContinue || type == kShrFmla || type == kArray || type == kTable;
}

// Moves the absolute stream positions in an INDEX record (at out[at]) by delta.
void ShiftIndex(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t delta) {
  const std::size_t size = GetU16(out.data() + at + 2);
  for (std::size_t field = 12; field + 4 <= size; field += 4) {
    std::uint8_t* p = out.data() + at + 4 + field;
    if (const std::uint32_t position = GetU32(p); position != 0) SetU32(p, position + delta);
  }
}

}  // namespace

Substream::Substream(const WorkbookData& book, std::uint32_t begin, bool worksheet) : book_(&book), begin_(begin) {
  const auto stream = book.Stream();
  // First pass: the cell table runs from the first ROW or cell record to the last table
  // record; count each row's cells on the way.
  std::optional<std::uint32_t> tableBegin, afterDimensions, window, eof;
  std::uint32_t tableEnd = 0;
  std::vector<std::uint16_t> cellsPerRow;
  end_ = WalkSubstream(stream, begin, [&](const Record& record) {
    if (record.nested) return;
    if (record.type == kIndex && !index_) index_ = record.offset;
    if (!worksheet) return;
    if (IsTableRecord(record.type)) {
      if (record.type != kDbCell && !tableBegin) tableBegin = record.offset;
      if (tableBegin) tableEnd = record.End();
      if (IsCellRecord(record.type) && record.size >= 2) {
        const std::uint16_t row = GetU16(stream.data() + record.DataOffset());
        if (row >= cellsPerRow.size()) cellsPerRow.resize(row + 1u, 0);
        if (cellsPerRow[row] < UINT16_MAX) ++cellsPerRow[row];
      }
    }
    if (record.type == kDimensions && !afterDimensions) afterDimensions = record.End();
    if (record.type == kWindow2 && !window) window = record.offset;
    if (record.type == kEof) eof = record.offset;
  });
  if (!worksheet) return;
  if (tableBegin) {
    // The records attached to the last cell (a formula's STRING, ...) belong to the table.
    for (Record next = RecordAt(stream, tableEnd); IsAttachment(next.type); next = RecordAt(stream, tableEnd)) {
      tableEnd = next.End();
    }
  } else {  // a sheet without cells gets its table after DIMENSIONS
    tableBegin = tableEnd = afterDimensions ? *afterDimensions : window ? *window : *eof;
  }
  // Second pass: the records around the table are kept in order, the table's go to it.
  table_.emplace(book);
  table_->Reserve(cellsPerRow);
  WalkSubstream(stream, begin, [&](const Record& record) {
    if (record.offset < *tableBegin) before_.push_back(record);
    else if (record.offset >= tableEnd) after_.push_back(record);
    else table_->AddRecord(record);
  });
}

void Substream::Write(std::vector<std::uint8_t>& out) const {
  if (changed_ && table_) {
    WriteChanged(out);
    return;
  }
  const auto start = static_cast<std::uint32_t>(out.size());
  PutBytes(out, book_->Stream().subspan(begin_, end_ - begin_));
  if (index_) ShiftIndex(out, start + (*index_ - begin_), start - begin_);
}

std::vector<std::uint8_t> Substream::WidenedDimensions(const Record& record) const {
  const auto old = record.Data(book_->Stream());
  std::vector<std::uint8_t> data(old.begin(), old.end());
  const auto cells = table_->CellExtent();
  if (!cells) return data;
  CellTable::Extent extent = *cells;
  using D = DimensionsRecord;
  if (old.size() >= D::kSize) {
    const std::uint8_t* p = old.data();
    const CellTable::Extent was{GetU32(p + D::kFirstRow), GetU32(p + D::kLastRowPlus1), GetU16(p + D::kFirstColumn),
                                GetU16(p + D::kLastColumnPlus1)};
    if (was.lastRowPlus1 > was.firstRow && was.lastColPlus1 > was.firstCol) {
      extent.firstRow = std::min(extent.firstRow, was.firstRow);
      extent.lastRowPlus1 = std::max(extent.lastRowPlus1, was.lastRowPlus1);
      extent.firstCol = std::min(extent.firstCol, was.firstCol);
      extent.lastColPlus1 = std::max(extent.lastColPlus1, was.lastColPlus1);
    }
  }
  data.resize(std::max<std::size_t>(data.size(), D::kSize));
  SetU32(data.data() + D::kFirstRow, extent.firstRow);
  SetU32(data.data() + D::kLastRowPlus1, extent.lastRowPlus1);
  SetU16(data.data() + D::kFirstColumn, extent.firstCol);
  SetU16(data.data() + D::kLastColumnPlus1, extent.lastColPlus1);
  return data;
}

void Substream::WriteChanged(std::vector<std::uint8_t>& out) const {
  const auto start = static_cast<std::uint32_t>(out.size());
  std::optional<std::size_t> indexAt;
  std::optional<std::uint32_t> defColWidth;
  const auto copy = [&](const Record& record) {
    if (!record.nested && record.type == kIndex && !indexAt) {
      indexAt = out.size();
      std::vector<std::uint8_t> data(kIndexFixedSize + 4 * table_->BlockCount());
      const auto old = record.Data(book_->Stream());
      std::copy_n(old.begin(), std::min<std::size_t>(old.size(), kIndexFixedSize), data.begin());
      AppendRecord(out, kIndex, data);
      ShiftIndex(out, *indexAt, start - begin_);  // a DEFCOLWIDTH position that is not found below
      return;
    }
    if (!record.nested && record.type == kDimensions) {
      AppendRecord(out, kDimensions, WidenedDimensions(record));
      return;
    }
    if (!record.nested && record.type == kDefColWidth) defColWidth = static_cast<std::uint32_t>(out.size());
    AppendRecord(out, book_->Stream(), record);
  };
  for (const Record& record : before_) copy(record);
  const std::vector<std::uint32_t> dbCells = table_->Write(out);
  for (const Record& record : after_) copy(record);
  if (!indexAt) return;
  std::uint8_t* index = out.data() + *indexAt + 4;
  const auto rows = table_->RowRange().value_or(std::pair<std::uint32_t, std::uint32_t>{0, 0});
  SetU32(index + 4, rows.first);
  SetU32(index + 8, rows.second);
  if (defColWidth) SetU32(index + 12, *defColWidth);
  for (std::size_t i = 0; i < dbCells.size(); ++i) SetU32(index + kIndexFixedSize + 4 * i, dbCells[i]);
}

}  // namespace ktx::xls::detail
