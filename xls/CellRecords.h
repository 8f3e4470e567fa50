#pragma once
// The layouts of the records in a worksheet's cell table: where each field sits in the
// record's data (after the 4-byte header), and the least data a record of its kind needs
// before those fields may be read. Readers check a record's size against MinimumSize
// first; every fixed-offset read after that is inside the record.

#include "xls/BiffRecords.h"

#include <cstddef>
#include <cstdint>

namespace ktx::xls::biff {

// The six bytes every single-cell record starts with.
struct CellHeader {
  static constexpr std::size_t kRow = 0;     // u16
  static constexpr std::size_t kColumn = 2;  // u16
  static constexpr std::size_t kXf = 4;      // u16
  static constexpr std::size_t kSize = 6;
};

// BLANK: the header alone.
struct BlankRecord : CellHeader {};

// NUMBER: an f64.
struct NumberRecord : CellHeader {
  static constexpr std::size_t kValue = CellHeader::kSize;  // f64
  static constexpr std::size_t kSize = kValue + 8;
};

// RK: a number packed in a u32.
struct RkRecord : CellHeader {
  static constexpr std::size_t kValue = CellHeader::kSize;  // u32, see RkValue
  static constexpr std::size_t kSize = kValue + 4;
};

// LABELSST: an index into the shared strings.
struct LabelSstRecord : CellHeader {
  static constexpr std::size_t kIndex = CellHeader::kSize;  // u32
  static constexpr std::size_t kSize = kIndex + 4;
};

// LABEL and RSTRING: an XLUnicodeString (cch u16, flags u8, characters), RSTRING's runs after it.
struct LabelRecord : CellHeader {
  static constexpr std::size_t kString = CellHeader::kSize;
  static constexpr std::size_t kSize = kString + 3;  // the string's character count and flags
};

// BOOLERR: a value byte and whether it is an error code. LibreOffice writes a ninth byte.
struct BoolErrRecord : CellHeader {
  static constexpr std::size_t kValue = CellHeader::kSize;  // u8: the boolean or the error code
  static constexpr std::size_t kIsError = kValue + 1;       // u8
  static constexpr std::size_t kSize = kIsError + 1;
};

// FORMULA: the cached result, flags, chn, cce and the tokens. When the result's last two
// bytes are 0xFFFF, its first byte says what the result is and its third byte holds a
// boolean or error; otherwise the result is an f64. Only those bytes are read.
struct FormulaRecord : CellHeader {
  static constexpr std::size_t kResult = CellHeader::kSize;  // 8 bytes
  static constexpr std::size_t kResultType = kResult;        // u8, see FormulaResult
  static constexpr std::size_t kResultValue = kResult + 2;   // u8: boolean or error code
  static constexpr std::size_t kResultMarker = kResult + 6;  // u16: 0xFFFF when not an f64
  static constexpr std::size_t kSize = kResult + 8 + 2 + 4;  // through chn: cce and tokens are not read
  static constexpr std::uint16_t kNotANumber = 0xFFFF;
};
enum FormulaResult : std::uint8_t { kResultString = 0, kResultBoolean = 1, kResultError = 2, kResultEmpty = 3 };

// MULRK and MULBLANK: row, first column, one entry per column, last column.
struct MulRecord {
  static constexpr std::size_t kRow = 0;          // u16
  static constexpr std::size_t kFirstColumn = 2;  // u16
  static constexpr std::size_t kEntries = 4;
  static constexpr std::size_t kEntryXf = 0;  // u16, each entry's first field
  static constexpr std::size_t kLastColumnSize = 2;  // u16, the record's last field
  static constexpr std::size_t kFixedSize = kEntries + kLastColumnSize;
};
struct MulRkRecord : MulRecord {  // entry: xf u16, RK u32
  static constexpr std::size_t kEntryRk = 2;
  static constexpr std::size_t kEntrySize = 6;
};
struct MulBlankRecord : MulRecord {  // entry: xf u16
  static constexpr std::size_t kEntrySize = 2;
};

constexpr std::size_t MulEntrySize(std::uint16_t type) {
  return type == kMulRk ? MulRkRecord::kEntrySize : MulBlankRecord::kEntrySize;
}

// ROW: row, first column, last column + 1, height, two reserved u16, flags, xf.
struct RowRecord {
  static constexpr std::size_t kRow = 0;              // u16
  static constexpr std::size_t kFirstColumn = 2;      // u16
  static constexpr std::size_t kLastColumnPlus1 = 4;  // u16
  static constexpr std::size_t kSize = 16;
};

// DIMENSIONS: the sheet's used range.
struct DimensionsRecord {
  static constexpr std::size_t kFirstRow = 0;          // u32
  static constexpr std::size_t kLastRowPlus1 = 4;      // u32
  static constexpr std::size_t kFirstColumn = 8;       // u16
  static constexpr std::size_t kLastColumnPlus1 = 10;  // u16
  static constexpr std::size_t kSize = 14;             // with a reserved u16
};

// The sizes that readers of the format agree on (LibreOffice writes BOOLERR one byte longer).
static_assert(NumberRecord::kSize == 14 && RkRecord::kSize == 10 && LabelSstRecord::kSize == 10);
static_assert(BoolErrRecord::kSize == 8 && LabelRecord::kSize == 9 && FormulaRecord::kSize == 20);
static_assert(RowRecord::kSize == 16 && DimensionsRecord::kSize == 14);

// The least data a single-cell record of this type needs; MULRK and MULBLANK are checked
// entry by entry instead.
constexpr std::size_t MinimumSize(std::uint16_t type) {
  switch (type) {
    case kNumber: return NumberRecord::kSize;
    case kRk: return RkRecord::kSize;
    case kLabelSst: return LabelSstRecord::kSize;
    case kBoolErr: return BoolErrRecord::kSize;
    case kLabel: case kRString: return LabelRecord::kSize;
    case kFormula: return FormulaRecord::kSize;
    default: return CellHeader::kSize;
  }
}

}  // namespace ktx::xls::biff
