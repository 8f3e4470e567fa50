#include "xls/BiffRecords.h"

#include "xls/CellValue.h"
#include "xls/LittleEndian.h"

#include <string>

namespace ktx::xls::biff {

bool IsCellRecord(std::uint16_t type) {
  switch (type) {
    case kNumber: case kRk: case kMulRk: case kLabelSst: case kLabel: case kRString:
    case kBlank: case kMulBlank: case kBoolErr: case kFormula:
      return true;
    default:
      return false;
  }
}

void ThrowCutShortRecord(std::span<const std::uint8_t> stream, std::uint32_t pos) {
  if (pos > stream.size() || stream.size() - pos < 4) {
    throw WorkbookError("the workbook stream ends inside a record header at byte " + std::to_string(pos) +
                        " (the file is truncated)");
  }
  throw WorkbookError("the record at byte " + std::to_string(pos) + " declares " +
                      std::to_string(GetU16(stream.data() + pos + 2)) +
                      " bytes, more than the workbook stream holds (the file is truncated)");
}

void ThrowMissingBof(std::uint32_t pos) {
  throw WorkbookError("no BOF record at byte " + std::to_string(pos) + " where a sheet should begin");
}

std::vector<Record> ReadSubstream(std::span<const std::uint8_t> stream, std::uint32_t pos) {
  std::vector<Record> records;
  WalkSubstream(stream, pos, [&](const Record& record) { records.push_back(record); });
  return records;
}

void AppendRecord(std::vector<std::uint8_t>& out, std::uint16_t type, std::span<const std::uint8_t> data) {
  PutU16(out, type);
  PutU16(out, static_cast<std::uint16_t>(data.size()));
  PutBytes(out, data);
}

void AppendRecord(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> stream, const Record& record) {
  PutBytes(out, stream.subspan(record.offset, 4u + record.size));
}

}  // namespace ktx::xls::biff
