#include "xls/CellDecoding.h"

#include "xls/BiffStrings.h"
#include "xls/CellRecords.h"
#include "xls/DateFormats.h"
#include "xls/LittleEndian.h"

#include <bit>
#include <utility>
#include <vector>

namespace ktx::xls {
namespace {

using namespace biff;

// The text of a formula's string result: the STRING record after it, with its CONTINUEs.
std::string FormulaText(std::span<const std::uint8_t> following) {
  std::vector<std::span<const std::uint8_t>> pieces;
  bool done = false;
  ForEachRecord(following, [&](std::uint16_t type, std::span<const std::uint8_t> record) {
    if (done) return;
    if (pieces.empty() ? type == kString : type == kContinue) pieces.push_back(record.subspan(4));
    else if (!pieces.empty()) done = true;
  });
  if (pieces.empty()) return {};
  ContinuedReader reader(std::move(pieces));
  return ReadUnicodeString(reader);
}

CellValue FormulaCell(const std::uint8_t* p, std::span<const std::uint8_t> following,
                      const detail::WorkbookData& book) {
  using F = FormulaRecord;
  if (GetU16(p + F::kResultMarker) != F::kNotANumber) {
    return NumberCell(GetF64(p + F::kResult), GetU16(p + F::kXf), book);
  }
  CellValue cell;
  switch (p[F::kResultType]) {
    case kResultString:
      cell.type = CellType::Text;
      cell.text = FormulaText(following);
      break;
    case kResultBoolean:
      cell.type = CellType::Boolean;
      cell.boolean = p[F::kResultValue] != 0;
      break;
    case kResultError:
      cell.type = CellType::Error;
      cell.text = ErrorName(p[F::kResultValue]);
      break;
    case kResultEmpty:
      cell.type = CellType::Text;
      break;
    default:
      break;
  }
  return cell;
}

}  // namespace

double RkValue(std::uint32_t rk) {
  double value = (rk & 0x02) != 0 ? static_cast<double>(static_cast<std::int32_t>(rk) >> 2)
                                  : std::bit_cast<double>(static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32);
  if ((rk & 0x01) != 0) value /= 100;
  return value;
}

std::string ErrorName(std::uint8_t code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2B: return "#GETTING_DATA";
    default: return "#N/A";
  }
}

CellValue NumberCell(double value, std::uint16_t xf, const detail::WorkbookData& book) {
  CellValue cell;
  cell.number = value;
  cell.type = CellType::Number;
  if (book.formats.IsDate(xf)) {
    if (const auto date = SerialToDateTime(value, book.date1904)) {
      cell.type = CellType::Date;
      cell.date = *date;
    }
  }
  return cell;
}

CellValue DecodeCell(std::uint16_t type, std::span<const std::uint8_t> data, std::size_t entry,
                     std::span<const std::uint8_t> following, const detail::WorkbookData& book) {
  const std::uint8_t* p = data.data();
  CellValue cell;
  switch (type) {
    case kNumber:
      return NumberCell(GetF64(p + NumberRecord::kValue), GetU16(p + NumberRecord::kXf), book);
    case kRk:
      return NumberCell(RkValue(GetU32(p + RkRecord::kValue)), GetU16(p + RkRecord::kXf), book);
    case kMulRk: {
      const std::uint8_t* at = p + MulRkRecord::kEntries + MulRkRecord::kEntrySize * entry;
      return NumberCell(RkValue(GetU32(at + MulRkRecord::kEntryRk)), GetU16(at + MulRkRecord::kEntryXf), book);
    }
    case kLabelSst:
      if (const auto text = book.strings.Find(GetU32(p + LabelSstRecord::kIndex))) {
        cell.type = CellType::Text;
        cell.text = *text;
      }
      return cell;
    case kLabel:
    case kRString:
      cell.type = CellType::Text;
      cell.text = ReadUnicodeString(data.subspan(LabelRecord::kString));
      return cell;
    case kBoolErr:
      if (p[BoolErrRecord::kIsError] != 0) {
        cell.type = CellType::Error;
        cell.text = ErrorName(p[BoolErrRecord::kValue]);
      } else {
        cell.type = CellType::Boolean;
        cell.boolean = p[BoolErrRecord::kValue] != 0;
      }
      return cell;
    case kFormula:
      return FormulaCell(p, following, book);
    default:
      return cell;  // BLANK, MULBLANK
  }
}

}  // namespace ktx::xls
