#include "xls/CellTable.h"

#include "xls/CellDecoding.h"
#include "xls/CellRecords.h"
#include "xls/LittleEndian.h"

#include <algorithm>
#include <array>
#include <string>

namespace ktx::xls {
namespace {

using namespace biff;

constexpr std::uint32_t kRowsPerBlock = 32;

bool IsBlank(std::uint16_t type) { return type == kBlank || type == kMulBlank; }

// The columns a valid cell record covers; nullopt for a damaged one or one beyond column IV.
std::optional<std::pair<std::uint16_t, std::uint16_t>> CellColumns(std::uint16_t type,
                                                                   std::span<const std::uint8_t> data) {
  if (type == kMulRk || type == kMulBlank) {
    const std::size_t entry = MulEntrySize(type);
    if (data.size() < MulRecord::kFixedSize + entry || (data.size() - MulRecord::kFixedSize) % entry != 0) {
      return std::nullopt;
    }
    const std::uint16_t first = GetU16(data.data() + MulRecord::kFirstColumn);
    const std::uint16_t last = GetU16(data.data() + data.size() - MulRecord::kLastColumnSize);
    if (last < first || last - first + 1u != (data.size() - MulRecord::kFixedSize) / entry ||
        last > CellTable::kMaxColumn) {
      return std::nullopt;
    }
    return std::pair{first, last};
  }
  if (data.size() < MinimumSize(type)) return std::nullopt;
  const std::uint16_t col = GetU16(data.data() + CellHeader::kColumn);
  if (col > CellTable::kMaxColumn) return std::nullopt;
  return std::pair{col, col};
}

auto FindRun(auto& runs, std::uint16_t col) {
  return std::lower_bound(runs.begin(), runs.end(), col, [](const auto& run, std::uint16_t c) { return run.last < c; });
}

}  // namespace

std::span<const std::uint8_t> CellTable::View(const Bytes& bytes) const {
  const std::span<const std::uint8_t> source = bytes.owned ? std::span<const std::uint8_t>(owned_) : book_->Stream();
  return source.subspan(bytes.offset, bytes.size);
}

CellTable::Bytes CellTable::Own(std::span<const std::uint8_t> bytes) {
  if (owned_.size() + bytes.size() >= 0x80000000u) throw WorkbookError("too many cells written");
  const Bytes result{static_cast<std::uint32_t>(owned_.size()), static_cast<std::uint32_t>(bytes.size()), true};
  PutBytes(owned_, bytes);
  return result;
}

CellTable::Bytes CellTable::OwnRecord(std::uint16_t type, std::span<const std::uint8_t> data) {
  if (owned_.size() + data.size() + 4 >= 0x80000000u) throw WorkbookError("too many cells written");
  const Bytes result{static_cast<std::uint32_t>(owned_.size()), static_cast<std::uint32_t>(4 + data.size()), true};
  AppendRecord(owned_, type, data);
  return result;
}

CellTable::Bytes CellTable::Join(const Bytes& first, const Record& next) {
  if (first.size == 0) return {next.offset, 4u + next.size, false};
  if (!first.owned && first.offset + first.size == next.offset) return {first.offset, first.size + 4 + next.size, false};
  std::vector<std::uint8_t> joined(View(first).begin(), View(first).end());
  AppendRecord(joined, book_->Stream(), next);
  return Own(joined);
}

CellTable::Bytes CellTable::Concatenate(const Bytes& first, const Bytes& second) {
  if (first.size == 0) return second;
  if (second.size == 0) return first;
  std::vector<std::uint8_t> joined(View(first).begin(), View(first).end());
  PutBytes(joined, View(second));
  return Own(joined);
}

CellTable::Row& CellTable::RowAt(std::uint32_t row) {
  if (row >= rows_.size()) rows_.resize(row + 1);
  return rows_[row];
}

void CellTable::Reserve(const std::vector<std::uint16_t>& cellsPerRow) {
  constexpr std::size_t kRoomForResults = 4;  // the result cells an import adds to each row
  if (rows_.size() < cellsPerRow.size()) rows_.resize(cellsPerRow.size());
  for (std::size_t row = 0; row < cellsPerRow.size(); ++row) {
    if (cellsPerRow[row] > 0) rows_[row].runs.reserve(cellsPerRow[row] + kRoomForResults);
  }
}

CellTable::Run CellTable::MakeRun(std::uint16_t first, std::uint16_t last, std::uint16_t type, const Bytes& record) {
  return {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(last), type,
          record.offset | (record.owned ? 0x80000000u : 0u), record.size, 0};
}

void CellTable::SetTrailing(Run& run, const Bytes& bytes) {
  if (bytes.size == 0) {
    run.trailing = 0;
  } else if (run.trailing != 0) {
    trailing_[run.trailing - 1] = bytes;
  } else {
    trailing_.push_back(bytes);
    run.trailing = static_cast<std::uint32_t>(trailing_.size());
  }
}

void CellTable::AddRecord(const Record& record) {
  if (!record.nested) {
    if (record.type == kRow && record.size >= RowRecord::kSize) {
      Row& row = RowAt(GetU16(record.Data(book_->Stream()).data() + RowRecord::kRow));
      if (row.rowRecord.size == 0) {
        row.rowRecord = {record.offset, 4u + record.size, false};
        return;
      }
    }
    if (record.type == kDbCell) return;  // written afresh with the table
    if (IsCellRecord(record.type) && AddCell(record)) return;
  }
  AddOther(record);
}

bool CellTable::AddCell(const Record& record) {
  const auto data = record.Data(book_->Stream());
  const auto columns = CellColumns(record.type, data);
  if (!columns) return false;
  const std::uint16_t row = GetU16(data.data() + CellHeader::kRow);
  auto& runs = RowAt(row).runs;
  const Run run = MakeRun(columns->first, columns->second, record.type, {record.offset, 4u + record.size, false});
  if (runs.empty() || runs.back().last < run.first) {
    runs.push_back(run);
  } else {
    // A later record for a cell already held wins, as in other readers.
    Bytes kept;
    for (unsigned col = run.first; col <= run.last; ++col) {
      const auto at = FindRun(runs, static_cast<std::uint16_t>(col));
      if (at == runs.end() || at->first > col) continue;
      Bytes keptHere;
      Vacate(runs, at, static_cast<std::uint16_t>(col), keptHere);
      kept = Concatenate(kept, keptHere);
    }
    SetTrailing(*runs.insert(FindRun(runs, run.first), run), kept);
  }
  lastCell_ = {row, run.first};
  NoteFilled(row, run);
  return true;
}

void CellTable::AddOther(const Record& record) {
  if (!lastCell_) {
    leading_.push_back({record.offset, 4u + record.size, false});
    return;
  }
  auto& runs = rows_[lastCell_->first].runs;
  const auto run = FindRun(runs, lastCell_->second);
  if (run == runs.end()) {
    leading_.push_back({record.offset, 4u + record.size, false});
    return;
  }
  SetTrailing(*run, Join(Trailing(*run), record));
}

std::uint16_t CellTable::FormatOf(const Run& run, std::uint16_t col) const {
  const auto data = View(run.Record()).subspan(4);
  if (run.type == kMulRk || run.type == kMulBlank) {
    return GetU16(data.data() + MulRecord::kEntries + MulEntrySize(run.type) * (col - run.first) + MulRecord::kEntryXf);
  }
  return GetU16(data.data() + CellHeader::kXf);
}

CellValue CellTable::Value(std::uint32_t row, std::uint16_t col) const {
  if (row >= rows_.size()) return {};
  const auto& runs = rows_[row].runs;
  const auto run = FindRun(runs, col);
  if (run == runs.end() || run->first > col) return {};
  return DecodeCell(run->type, View(run->Record()).subspan(4), col - run->first, View(Trailing(*run)), *book_);
}

void CellTable::NoteFilled(std::uint32_t row, const Run& run) {
  if (IsBlank(run.type)) return;
  lastFilledRow_ = std::max(lastFilledRow_.value_or(0), row);
  filledColumns_ = std::max<std::uint16_t>(filledColumns_, run.last + 1);
}

std::uint16_t CellTable::FormatForNewCell(std::uint32_t row, std::uint16_t col) const {
  // The cell above, unless that is the heading row, lends its format to a new cell.
  if (row >= 2 && row - 1 < rows_.size()) {
    const auto& runs = rows_[row - 1].runs;
    const auto above = FindRun(runs, col);
    if (above != runs.end() && above->first <= col) {
      const std::uint16_t xf = FormatOf(*above, col);
      if (book_->formats.IsCellXf(xf) && !book_->formats.IsDate(xf)) return xf;
    }
  }
  return book_->formats.DefaultCellXf();
}

std::vector<CellTable::Run> CellTable::Remnants(const Run& run, std::uint16_t col) {
  std::vector<Run> remnants;
  if (run.type != kMulRk && run.type != kMulBlank) return remnants;
  const auto record = View(run.Record());
  const std::vector<std::uint8_t> data(record.begin() + 4, record.end());
  const std::size_t entry = MulEntrySize(run.type);
  const auto encode = [&](std::uint16_t first, std::uint16_t last) {
    // The row, then the first column, the entries and (for a run) the last column; a single
    // cell's header has the same first six bytes.
    std::vector<std::uint8_t> out(data.begin() + MulRecord::kRow, data.begin() + MulRecord::kFirstColumn);
    PutU16(out, first);
    const auto from = data.begin() + MulRecord::kEntries + entry * (first - run.first);
    out.insert(out.end(), from, from + entry * (last - first + 1));
    std::uint16_t type = run.type;
    if (first == last) type = run.type == kMulRk ? kRk : kBlank;  // a run needs two cells
    else PutU16(out, last);
    remnants.push_back(MakeRun(first, last, type, OwnRecord(type, out)));
  };
  if (col > run.first) encode(run.first, col - 1);
  if (col < run.last) encode(col + 1, run.last);
  return remnants;
}

CellTable::Bytes CellTable::KeptTrailing(const Run& run) {
  // A replaced cell's own records (a formula's STRING, continuations) go with it.
  std::vector<std::uint8_t> kept;
  bool dropped = false;
  ForEachRecord(View(Trailing(run)), [&](std::uint16_t type, std::span<const std::uint8_t> record) {
    if (type == kString || type == kContinue) dropped = true;
    else PutBytes(kept, record);
  });
  if (!dropped) return Trailing(run);
  return kept.empty() ? Bytes{} : Own(kept);
}

std::uint16_t CellTable::Put(std::uint32_t row, std::uint16_t col, std::uint16_t type,
                             std::span<const std::uint8_t> value) {
  if (row > kMaxRow || col > kMaxColumn) {
    throw WorkbookError("cell row " + std::to_string(row + 1) + ", column " + std::to_string(col + 1) +
                        " lies outside an Excel 97-2003 worksheet (65536 rows, 256 columns)");
  }
  Row& target = RowAt(row);
  auto at = FindRun(target.runs, col);
  const bool held = at != target.runs.end() && at->first <= col;
  if (held && at->type == kFormula) {
    ForEachRecord(View(Trailing(*at)), [&](std::uint16_t t, std::span<const std::uint8_t>) {
      if (t == kShrFmla || t == kArray || t == kTable) {
        throw WorkbookError("cell row " + std::to_string(row + 1) + ", column " + std::to_string(col + 1) +
                            " holds the formula that a shared or array formula range is based on;"
                            " it cannot be overwritten");
      }
    });
  }
  std::array<std::uint8_t, CellHeader::kSize + 8> data{};  // the header, then a value of at most 8 bytes
  if (value.size() > data.size() - CellHeader::kSize) throw WorkbookError("cell value too long");
  SetU16(data.data() + CellHeader::kRow, static_cast<std::uint16_t>(row));
  SetU16(data.data() + CellHeader::kColumn, col);
  SetU16(data.data() + CellHeader::kXf, held ? FormatOf(*at, col) : FormatForNewCell(row, col));
  std::copy(value.begin(), value.end(), data.begin() + CellHeader::kSize);
  Run cell = MakeRun(col, col, type, OwnRecord(type, std::span(data).first(CellHeader::kSize + value.size())));
  NoteFilled(row, cell);
  const std::uint16_t previous = held ? at->type : 0;
  if (held) {
    Bytes kept;
    at = Vacate(target.runs, at, col, kept);
    SetTrailing(cell, kept);
  }
  target.runs.insert(at, cell);
  return previous;
}

std::vector<CellTable::Run>::iterator CellTable::Vacate(std::vector<Run>& runs, std::vector<Run>::iterator at,
                                                        std::uint16_t col, Bytes& kept) {
  const Run old = *at;
  kept = KeptTrailing(old);
  const std::vector<Run> remnants = Remnants(old, col);
  at = runs.insert(runs.erase(at), remnants.begin(), remnants.end());
  return at + (!remnants.empty() && remnants.front().first < col ? 1 : 0);  // after the left remnant
}

std::optional<CellTable::Extent> CellTable::CellExtent() const {
  std::optional<Extent> extent;
  for (std::uint32_t row = 0; row < rows_.size(); ++row) {
    const auto& runs = rows_[row].runs;
    if (runs.empty()) continue;
    if (!extent) extent = Extent{row, row + 1, runs.front().first, static_cast<std::uint16_t>(runs.back().last + 1)};
    extent->lastRowPlus1 = row + 1;
    extent->firstCol = std::min<std::uint16_t>(extent->firstCol, runs.front().first);
    extent->lastColPlus1 = std::max<std::uint16_t>(extent->lastColPlus1, runs.back().last + 1);
  }
  return extent;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> CellTable::RowRange() const {
  std::optional<std::pair<std::uint32_t, std::uint32_t>> range;
  for (std::uint32_t row = 0; row < rows_.size(); ++row) {
    if (rows_[row].runs.empty() && rows_[row].rowRecord.size == 0) continue;
    if (!range) range = std::pair{row, row + 1};
    range->second = row + 1;
  }
  return range;
}

std::size_t CellTable::BlockCount() const {
  std::size_t count = 0;
  for (std::size_t start = 0; start < rows_.size(); start += kRowsPerBlock) {
    const auto end = rows_.begin() + static_cast<std::ptrdiff_t>(std::min(rows_.size(), start + kRowsPerBlock));
    if (std::any_of(rows_.begin() + static_cast<std::ptrdiff_t>(start), end,
                    [](const Row& row) { return !row.runs.empty() || row.rowRecord.size != 0; })) {
      ++count;
    }
  }
  return count;
}

std::vector<std::uint32_t> CellTable::Write(std::vector<std::uint8_t>& out) const {
  for (const Bytes& bytes : leading_) PutBytes(out, View(bytes));
  std::vector<std::uint32_t> dbCells;
  std::vector<std::uint32_t> blockRows;
  std::vector<std::uint32_t> cellStarts;
  for (std::uint32_t start = 0; start < rows_.size(); start += kRowsPerBlock) {
    blockRows.clear();
    for (std::uint32_t row = start; row < std::min<std::size_t>(rows_.size(), start + kRowsPerBlock); ++row) {
      if (!rows_[row].runs.empty() || rows_[row].rowRecord.size != 0) blockRows.push_back(row);
    }
    if (blockRows.empty()) continue;
    const auto blockStart = static_cast<std::uint32_t>(out.size());
    std::uint32_t firstRowEnd = 0;
    for (std::uint32_t row : blockRows) {
      const Row& r = rows_[row];
      const std::size_t at = out.size();
      if (r.rowRecord.size != 0) {
        PutBytes(out, View(r.rowRecord));
      } else {  // default height, no format of its own
        const std::uint16_t fields[] = {static_cast<std::uint16_t>(row), 0, 0, 0x00FF, 0, 0, 0x0100, 0x000F};
        std::vector<std::uint8_t> data;
        for (std::uint16_t field : fields) PutU16(data, field);
        AppendRecord(out, kRow, data);
      }
      if (!r.runs.empty()) {  // the ROW record's column span follows the cells
        SetU16(out.data() + at + 4 + RowRecord::kFirstColumn, r.runs.front().first);
        SetU16(out.data() + at + 4 + RowRecord::kLastColumnPlus1, static_cast<std::uint16_t>(r.runs.back().last + 1));
      }
      if (firstRowEnd == 0) firstRowEnd = static_cast<std::uint32_t>(out.size());
    }
    cellStarts.clear();
    for (std::uint32_t row : blockRows) {
      cellStarts.push_back(static_cast<std::uint32_t>(out.size()));
      for (const Run& run : rows_[row].runs) {
        PutBytes(out, View(run.Record()));
        if (run.trailing != 0) PutBytes(out, View(Trailing(run)));
      }
    }
    const auto dbCell = static_cast<std::uint32_t>(out.size());
    std::vector<std::uint8_t> data;
    PutU32(data, dbCell - blockStart);
    for (std::size_t i = 0; i < cellStarts.size(); ++i) {
      PutU16(data, static_cast<std::uint16_t>(cellStarts[i] - (i == 0 ? firstRowEnd : cellStarts[i - 1])));
    }
    AppendRecord(out, kDbCell, data);
    dbCells.push_back(dbCell);
  }
  return dbCells;
}

}  // namespace ktx::xls
