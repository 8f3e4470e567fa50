#include "xls/Globals.h"

#include "xls/BiffStrings.h"
#include "xls/CellValue.h"
#include "xls/LittleEndian.h"

#include <cstdio>

namespace ktx::xls::detail {
namespace {

using namespace biff;

std::string Hex(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

void CheckBof(std::span<const std::uint8_t> stream) {
  const std::uint16_t type = stream.size() >= 4 ? GetU16(stream.data()) : 0;
  if (type == 0x0009 || type == 0x0209 || type == 0x0409) {
    throw WorkbookError("the workbook is in an Excel 2.x-4.0 format, which is not supported; "
                        "save it as an Excel 97-2003 workbook");
  }
  if (type != kBof || GetU16(stream.data() + 2) < 4) {
    throw WorkbookError("the workbook stream does not begin with a BOF record (not an Excel workbook)");
  }
  const auto data = RecordAt(stream, 0).Data(stream);
  const std::uint16_t version = GetU16(data.data());
  if (version == kBiff5) {
    throw WorkbookError("the workbook is in the Excel 5.0/95 format (BIFF5), which is not supported; "
                        "save it as an Excel 97-2003 workbook");
  }
  if (version != kBiff8) throw WorkbookError("unsupported workbook format version " + Hex(version));
  if (GetU16(data.data() + 2) != kGlobalsSubstream) {
    throw WorkbookError("the workbook stream does not begin with the workbook globals");
  }
}

}  // namespace

Globals::Globals(WorkbookData& book) {
  const auto stream = book.Stream();
  CheckBof(stream);
  records_ = ReadSubstream(stream, 0);
  for (std::size_t i = 0; i < records_.size(); ++i) {
    const Record& record = records_[i];
    if (record.nested) continue;
    const auto data = record.Data(stream);
    const std::uint8_t* p = data.data();
    switch (record.type) {
      case kFilePass:
        throw WorkbookError("the workbook is encrypted (protected by a password to open); "
                            "save it without a password");
      case kDateMode:
        if (data.size() >= 2) book.date1904 = GetU16(p) == 1;
        break;
      case kXf:
        if (data.size() >= 6) book.formats.AddXf(GetU16(p + 2), (GetU16(p + 4) & 0x0004) != 0);
        break;
      case kFormat:
        if (data.size() >= 2) book.formats.AddFormat(GetU16(p), ReadUnicodeString(data.subspan(2)));
        break;
      case kBoundSheet:
        if (data.size() >= 8) sheets_.push_back({ReadShortUnicodeString(data.subspan(6)), GetU32(p), p[5], i});
        break;
      case kSst: {
        if (sst_) break;  // a second table is kept as it is and never read
        std::vector<std::span<const std::uint8_t>> pieces{data};
        sst_ = i;
        sstEnd_ = i + 1;
        while (sstEnd_ < records_.size() && records_[sstEnd_].type == kContinue) {
          pieces.push_back(records_[sstEnd_++].Data(stream));
        }
        book.strings.Load(std::move(pieces));
        break;
      }
      default:
        break;
    }
  }
  book.formats.Finish();
}

std::vector<std::uint32_t> Globals::Write(const WorkbookData& book, bool changed, std::vector<std::uint8_t>& out) const {
  const auto stream = book.Stream();
  const bool writeStrings = book.strings.Changed();
  std::optional<SharedStrings::Layout> strings;
  std::vector<std::uint32_t> offsetFields(sheets_.size());
  std::size_t sheet = 0;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    const Record& record = records_[i];
    if (writeStrings && sst_ && i == *sst_) {
      strings = book.strings.Write(out);
      i = sstEnd_ - 1;
      continue;
    }
    if (writeStrings && !sst_ && i + 1 == records_.size()) strings = book.strings.Write(out);  // before EOF
    if (writeStrings && strings && !record.nested && record.type == kExtSst) {
      AppendRecord(out, kExtSst, book.strings.ExtSstData(*strings));
      continue;
    }
    if (sheet < sheets_.size() && sheets_[sheet].record == i) {
      offsetFields[sheet++] = static_cast<std::uint32_t>(out.size() + 4);
    }
    const std::size_t at = out.size();
    AppendRecord(out, stream, record);
    if (changed && !record.nested && record.type == kRecalcId && record.size >= 8) {
      SetU32(out.data() + at + 4 + 4, 0);  // no calculation engine recorded: recalculate on open
    }
  }
  return offsetFields;
}

}  // namespace ktx::xls::detail
