/*
 * Test helpers for the workbook codec: fixture paths and byte I/O, a comparison of our cells with
 * xlrd's reading, a record-level editor for the Workbook stream of a compound file, and structural
 * checks of a written stream. StreamEditor splits the stream into records once. It remembers which
 * BOUNDSHEET points at which BOF by record index, so Stream() can recompute those byte offsets
 * after records change size. File() and FileWith() then place a stream into the original compound
 * file. ExpectConsistentStream walks the globals, follows each BOUNDSHEET into a per-sheet check,
 * and checks the SST against EXTSST.
 */
#include "XlsTestSupport.h"

#include "xls/CompoundFile.h"
#include "xls/LittleEndian.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace ktx::xls::test {
namespace fs = std::filesystem;

// Both paths are joined under directories given by build-time macros.
fs::path GeneratedFixture(const std::string& name) { return fs::path(KTX_XLS_GENERATED) / name; }
fs::path CommittedFixture(const std::string& name) { return fs::path(KTX_XLS_FIXTURES) / name; }

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // Reads the whole file; an empty file gives an empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
  // An existing file is truncated; a failed open or write surfaces only in the stream check after
  // writing.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

namespace {

int ErrorCode(const std::string& name) {
  // The numeric code xlrd reports for each error text; unknown text yields -1.
  static const std::map<std::string, int> codes = {{"#NULL!", 0x00}, {"#DIV/0!", 0x07}, {"#VALUE!", 0x0F},
                                                   {"#REF!", 0x17},  {"#NAME?", 0x1D},  {"#NUM!", 0x24},
                                                   {"#N/A", 0x2A}};
  const auto it = codes.find(name);
  return it == codes.end() ? -1 : it->second;
}

}  // namespace

XlrdCell AsXlrd(const CellValue& value) {
  // The ctype numbers follow xlrd's cell types: 1 text, 2 number, 3 date, 4 boolean, 5 error;
  // Empty falls through to a default XlrdCell.
  switch (value.type) {
    case CellType::Text: return {1, value.text, 0};
    case CellType::Number: return {2, {}, value.number};
    case CellType::Date: return {3, {}, value.number};
    case CellType::Boolean: return {4, {}, value.boolean ? 1.0 : 0.0};
    case CellType::Error: return {5, {}, static_cast<double>(ErrorCode(value.text))};
    case CellType::Empty: break;
  }
  return {};
}

// Two passes per sheet: every xlrd cell must equal ours, then every non-empty cell of ours must be
// one xlrd lists.
void ExpectSameCells(const XlrdBook& xlrd, Workbook& workbook) {
  EXPECT_EQ(workbook.Date1904(), xlrd.datemode == 1);
  for (const std::string& name : workbook.WorksheetNames()) {
    const Worksheet* sheet = workbook.FindWorksheet(name);
    ASSERT_NE(sheet, nullptr) << name;
    std::size_t seen = 0;
    for (const auto& [key, cell] : xlrd.cells) {
      const auto& [sheetName, row, col] = key;
      if (sheetName != name) continue;
      const XlrdCell expected = cell.ctype == 6 ? XlrdCell{} : cell;  // a blank cell reads as empty
      EXPECT_EQ(AsXlrd(sheet->Cell(row, col)), expected)
          << name << " row " << row << " col " << col << ": ours " << Describe(AsXlrd(sheet->Cell(row, col)))
          << ", xlrd " << Describe(expected);
      ++seen;
    }
    // Nothing beyond what xlrd sees.
    std::size_t ours = 0;
    // The scan goes one row and one column past the used range, so a stray cell at the edge is
    // also caught. For example, RecordCount 5 and ColumnCount 4 scan rows 0..6 and columns 0..4.
    const std::uint32_t rows = sheet->RecordCount() + 1;
    const std::uint16_t cols = sheet->ColumnCount();
    for (std::uint32_t row = 0; row <= rows; ++row) {
      for (std::uint16_t col = 0; col <= cols; ++col) {
        if (sheet->Cell(row, col).type == CellType::Empty) continue;
        ++ours;
        EXPECT_TRUE(xlrd.cells.contains({name, row, col})) << name << " row " << row << " col " << col;
      }
    }
    // xlrd's count includes blank cells that read as empty, so ours may be smaller but never
    // larger.
    EXPECT_LE(ours, seen) << name;
  }
}

StreamEditor::StreamEditor(std::span<const std::uint8_t> file) : original_(file.begin(), file.end()) {
  const auto stream = WorkbookStreamOf(file);
  std::map<std::uint32_t, std::size_t> byOffset;
  std::vector<std::pair<std::size_t, std::uint32_t>> sheets;
  // Each record is a 4-byte header (type, size) followed by size data bytes.
  for (std::uint32_t pos = 0; pos + 4 <= stream.size();) {
    const std::uint16_t type = GetU16(stream.data() + pos);
    const std::uint16_t size = GetU16(stream.data() + pos + 2);
    if (type == 0 && size == 0) break;  // padding after the last EOF
    byOffset[pos] = records_.size();
    // A BOUNDSHEET's first four data bytes hold the stream offset of its sheet's BOF.
    if (type == biff::kBoundSheet) sheets.emplace_back(records_.size(), GetU32(stream.data() + pos + 4));
    records_.push_back({type, {stream.begin() + pos + 4, stream.begin() + pos + 4 + size}});
    pos += 4 + size;
  }
  // Offsets become record indexes. `at` throws when a BOUNDSHEET points at a position where no
  // record starts.
  for (const auto& [record, offset] : sheets) sheetTargets_[record] = static_cast<std::uint32_t>(byOffset.at(offset));
}

// `nth` counts down on each match, so Find(type, 1) returns the second match; a negative nth never
// matches and gives -1.
long StreamEditor::Find(std::uint16_t type, int nth) const {
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (records_[i].type == type && nth-- == 0) return static_cast<long>(i);
  }
  return -1;
}

// Re-serialises every record in order and notes where each one starts, so edits that resize or
// insert records are reflected.
std::vector<std::uint8_t> StreamEditor::Stream() const {
  std::vector<std::uint8_t> out;
  std::vector<std::uint32_t> positions;
  for (const Record& record : records_) {
    positions.push_back(static_cast<std::uint32_t>(out.size()));
    biff::AppendRecord(out, record.type, record.data);
  }
  // The +4 skips the BOUNDSHEET header; its offset field is set to the new start of the target
  // BOF.
  for (const auto& [record, target] : sheetTargets_) SetU32(out.data() + positions[record] + 4, positions[target]);
  return out;
}

// Re-reads the untouched original each time and hands WriteCompoundFile the index of the child
// named Workbook.
std::vector<std::uint8_t> StreamEditor::FileWith(std::span<const std::uint8_t> stream) const {
  const CompoundEntry root = ReadCompoundFile(original_);
  for (std::size_t i = 0; i < root.children.size(); ++i) {
    if (root.children[i].name == "Workbook") return WriteCompoundFile(root, i, stream);
  }
  throw std::runtime_error("no Workbook stream");
}

std::vector<std::uint8_t> WorkbookStreamOf(std::span<const std::uint8_t> file) {
  CompoundEntry root = ReadCompoundFile(file);
  for (CompoundEntry& child : root.children) {
    // `root` is local, so its stream data can be moved out.
    if (child.name == "Workbook") return std::move(child.data);
  }
  throw std::runtime_error("no Workbook stream");
}

namespace {

// `data` points into the stream span and is valid only while that span's bytes live.
struct RecordAt {
  std::uint32_t pos;
  std::uint16_t type, size;
  const std::uint8_t* data;
};

// Stops at the EOF that closes the BOF at `from`, counting nested BOF/EOF pairs by depth. A record
// running past the end stops the list.
std::vector<RecordAt> ListRecords(std::span<const std::uint8_t> stream, std::uint32_t from) {
  std::vector<RecordAt> list;
  int depth = 0;
  for (std::uint32_t pos = from; pos + 4 <= stream.size();) {
    RecordAt r{pos, GetU16(stream.data() + pos), GetU16(stream.data() + pos + 2), stream.data() + pos + 4};
    if (pos + 4 + r.size > stream.size()) break;
    list.push_back(r);
    pos += 4 + r.size;
    if (r.type == biff::kBof) ++depth;
    if (r.type == biff::kEof && --depth == 0) break;
  }
  return list;
}

void ExpectConsistentSheet(std::span<const std::uint8_t> stream, std::uint32_t bof, const std::string& name) {
  const auto records = ListRecords(stream, bof);
  std::map<std::uint32_t, const RecordAt*> byPos;
  for (const RecordAt& r : records) byPos[r.pos] = &r;
  // 0xFFFF marks a position where no record starts.
  const auto typeAt = [&](std::uint32_t pos) { return byPos.contains(pos) ? byPos[pos]->type : 0xFFFF; };

  // Cells: each row's span, DIMENSIONS covering them.
  std::map<std::uint32_t, std::pair<std::uint16_t, std::uint16_t>> rowSpans;
  const RecordAt* dimensions = nullptr;
  std::vector<const RecordAt*> rows, dbCells;
  const RecordAt* index = nullptr;
  const RecordAt* defColWidth = nullptr;
  for (const RecordAt& r : records) {
    if (r.type == biff::kDimensions) dimensions = &r;
    if (r.type == biff::kRow) rows.push_back(&r);
    if (r.type == biff::kDbCell) dbCells.push_back(&r);
    if (r.type == biff::kIndex) index = &r;
    if (r.type == biff::kDefColWidth) defColWidth = &r;
    if (!biff::IsCellRecord(r.type)) continue;
    const std::uint32_t row = GetU16(r.data);
    const std::uint16_t first = GetU16(r.data + 2);
    // MULRK and MULBLANK keep their last column in the final two bytes; other cell records cover
    // one column. A MULRK for columns 2..5 spans {2, 5}.
    const std::uint16_t last = r.type == biff::kMulRk || r.type == biff::kMulBlank ? GetU16(r.data + r.size - 2) : first;
    auto& span = rowSpans.try_emplace(row, first, last).first->second;
    span.first = std::min(span.first, first);
    span.second = std::max(span.second, last);
    // DIMENSIONS holds first row, last row + 1, first column and last column + 1; only a
    // DIMENSIONS seen before the cell is checked.
    if (dimensions != nullptr && dimensions->size >= 14) {
      EXPECT_TRUE(row >= GetU32(dimensions->data) && row < GetU32(dimensions->data + 4) &&
                  first >= GetU16(dimensions->data + 8) && last < GetU16(dimensions->data + 10))
          << name << ": cell row " << row << " col " << first << " outside DIMENSIONS";
    }
  }
  for (const RecordAt* r : rows) {
    const auto span = rowSpans.find(GetU16(r->data));
    if (span == rowSpans.end()) continue;
    // A ROW's column range must cover its cells with an exclusive end. Cells in columns 1..3 need
    // first ≤ 1 and last ≥ 4.
    EXPECT_LE(GetU16(r->data + 2), span->second.first) << name << ": ROW first column of row " << span->first;
    EXPECT_GE(GetU16(r->data + 4), span->second.second + 1) << name << ": ROW last column of row " << span->first;
  }
  // DBCELL: back to the block's first ROW; then to the first cell of each row.
  for (const RecordAt* db : dbCells) {
    // A DBCELL's first four bytes give the distance back to its block's first ROW.
    const std::uint32_t firstRow = db->pos - GetU32(db->data);
    ASSERT_EQ(typeAt(firstRow), biff::kRow) << name << ": DBCELL at " << db->pos;
    // Offsets accumulate from the end of that first ROW; each must land on a cell, ROW or DBCELL.
    std::uint32_t cell = firstRow + 4 + byPos[firstRow]->size;
    for (std::uint16_t i = 0; i * 2 + 4 < db->size; ++i) {
      cell += GetU16(db->data + 4 + 2 * i);
      const std::uint16_t type = typeAt(cell);
      EXPECT_TRUE(biff::IsCellRecord(type) || type == biff::kRow || type == biff::kDbCell)
          << name << ": DBCELL at " << db->pos << " entry " << i << " points at type " << type;
    }
  }
  if (index != nullptr) {
    std::vector<std::uint32_t> listed;
    // INDEX lists DBCELL positions from byte 16 in four-byte steps; they must match the actual
    // DBCELLs in order.
    for (std::uint16_t off = 16; off + 4 <= index->size; off += 4) listed.push_back(GetU32(index->data + off));
    std::vector<std::uint32_t> actual;
    for (const RecordAt* db : dbCells) actual.push_back(db->pos);
    EXPECT_EQ(listed, actual) << name << ": INDEX lists other DBCELL positions";
    if (defColWidth != nullptr && GetU32(index->data + 12) != 0) {  // Gnumeric leaves it 0
      EXPECT_EQ(GetU32(index->data + 12), defColWidth->pos) << name << ": INDEX DEFCOLWIDTH";
    }
    if (!rows.empty()) {
      std::uint32_t lo = UINT32_MAX, hi = 0;
      // INDEX keeps the first row and the last row + 1. ROWs 0..9 give 0 and 10.
      for (const RecordAt* r : rows) lo = std::min<std::uint32_t>(lo, GetU16(r->data)), hi = std::max<std::uint32_t>(hi, GetU16(r->data) + 1);
      EXPECT_EQ(GetU32(index->data + 4), lo) << name << ": INDEX first row";
      EXPECT_EQ(GetU32(index->data + 8), hi) << name << ": INDEX last row";
    }
  }
}

}  // namespace

void ExpectConsistentStream(std::span<const std::uint8_t> stream) {
  const auto globals = ListRecords(stream, 0);
  ASSERT_FALSE(globals.empty());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sstRecords;  // position, size
  std::uint32_t unique = 0;
  for (std::size_t i = 0; i < globals.size(); ++i) {
    const RecordAt& r = globals[i];
    if (r.type == biff::kBoundSheet) {
      const std::uint32_t bof = GetU32(r.data);
      // Bounds-checked before the BOF type is read. A failing ASSERT returns from this function
      // only.
      ASSERT_LT(bof + 4, stream.size());
      ASSERT_EQ(GetU16(stream.data() + bof), biff::kBof) << "BOUNDSHEET offset " << bof;
      ExpectConsistentSheet(stream, bof, "sheet at " + std::to_string(bof));
    }
    if (r.type == biff::kSst) {
      // The SST's unique-string count, needed by the EXTSST check below; EXTSST must therefore
      // follow the SST.
      unique = GetU32(r.data + 4);
      // The SST and its CONTINUE records make up the string table that EXTSST buckets may point
      // into.
      for (std::size_t k = i; k < globals.size() && (k == i || globals[k].type == biff::kContinue); ++k) {
        sstRecords.emplace_back(globals[k].pos, globals[k].size);
      }
    }
    if (r.type == biff::kExtSst) {
      const std::uint16_t perBucket = GetU16(r.data);
      ASSERT_GE(perBucket, 8);
      // Each bucket is eight bytes: a four-byte stream position, then a two-byte offset. With 20
      // unique strings and 8 per bucket, 3 buckets are expected.
      const std::size_t buckets = (r.size - 2) / 8;
      EXPECT_EQ(buckets, (unique + perBucket - 1) / perBucket) << "EXTSST bucket count";
      std::uint32_t previous = 0;
      for (std::size_t b = 0; b < buckets; ++b) {
        const std::uint32_t pos = GetU32(r.data + 2 + 8 * b);
        const std::uint16_t offset = GetU16(r.data + 6 + 8 * b);
        // Bucket positions must rise strictly.
        EXPECT_GT(pos, previous) << "EXTSST bucket " << b;
        previous = pos;
        bool inside = false;
        // A bucket must point into the data of one table record, with its offset measured from
        // that record's header.
        for (const auto& [start, size] : sstRecords) inside |= pos >= start + 4 && pos < start + 4 + size && pos - start == offset;
        EXPECT_TRUE(inside) << "EXTSST bucket " << b << " points outside the string table";
      }
    }
  }
}

}  // namespace ktx::xls::test
