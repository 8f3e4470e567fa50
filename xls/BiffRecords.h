#pragma once
// BIFF8 records: the types this codec knows, walking a stream record by record, and
// writing records.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ktx::xls::biff {

enum RecordType : std::uint16_t {
  kFormula = 0x0006,
  kEof = 0x000A,
  kDateMode = 0x0022,
  kFilePass = 0x002F,
  kContinue = 0x003C,
  kCodePage = 0x0042,
  kDefColWidth = 0x0055,
  kBoundSheet = 0x0085,
  kMulRk = 0x00BD,
  kMulBlank = 0x00BE,
  kRString = 0x00D6,
  kDbCell = 0x00D7,
  kXf = 0x00E0,
  kSst = 0x00FC,
  kLabelSst = 0x00FD,
  kExtSst = 0x00FF,
  kRecalcId = 0x01C1,
  kDimensions = 0x0200,
  kBlank = 0x0201,
  kNumber = 0x0203,
  kLabel = 0x0204,
  kBoolErr = 0x0205,
  kString = 0x0207,
  kRow = 0x0208,
  kIndex = 0x020B,
  kArray = 0x0221,
  kTable = 0x0236,
  kWindow2 = 0x023E,
  kRk = 0x027E,
  kFormat = 0x041E,
  kShrFmla = 0x04BC,
  kBof = 0x0809,
};

inline constexpr std::uint16_t kBiff8 = 0x0600;
inline constexpr std::uint16_t kBiff5 = 0x0500;
inline constexpr std::uint16_t kGlobalsSubstream = 0x0005;
inline constexpr std::uint16_t kWorksheetSubstream = 0x0010;
inline constexpr std::size_t kMaxRecordData = 8224;  // longer data continues in CONTINUE records

// One record of a stream: where its 4-byte header starts, its type and data size.
struct Record {
  std::uint32_t offset = 0;
  std::uint16_t type = 0;
  std::uint16_t size = 0;
  bool nested = false;  // inside an embedded BOF..EOF block (a chart inside a sheet)

  std::uint32_t DataOffset() const { return offset + 4; }
  std::uint32_t End() const { return offset + 4 + size; }
  std::span<const std::uint8_t> Data(std::span<const std::uint8_t> stream) const {
    return stream.subspan(DataOffset(), size);
  }
};

// The records that hold one cell or a run of cells.
bool IsCellRecord(std::uint16_t type);

[[noreturn]] void ThrowCutShortRecord(std::span<const std::uint8_t> stream, std::uint32_t pos);
[[noreturn]] void ThrowMissingBof(std::uint32_t pos);

// The record whose header starts at pos; throws WorkbookError when it runs past the end.
inline Record RecordAt(std::span<const std::uint8_t> stream, std::uint32_t pos) {
  if (pos > stream.size() || stream.size() - pos < 4) ThrowCutShortRecord(stream, pos);
  const std::uint8_t* p = stream.data() + pos;
  const Record record{pos, static_cast<std::uint16_t>(p[0] | (p[1] << 8)), static_cast<std::uint16_t>(p[2] | (p[3] << 8)), false};
  if (stream.size() - pos - 4 < record.size) ThrowCutShortRecord(stream, pos);
  return record;
}

// Calls visit(record) for each record of the substream whose BOF starts at pos, through its
// own EOF; records of embedded BOF..EOF blocks (charts in a sheet) are marked nested. Returns
// the position after the EOF. Throws WorkbookError when the stream ends first.
template <class Visit>
std::uint32_t WalkSubstream(std::span<const std::uint8_t> stream, std::uint32_t pos, Visit&& visit) {
  if (RecordAt(stream, pos).type != kBof) ThrowMissingBof(pos);
  std::size_t depth = 0;
  do {
    Record record = RecordAt(stream, pos);
    record.nested = depth > 1 || (depth == 1 && record.type == kBof);
    if (record.type == kBof) ++depth;
    if (record.type == kEof) --depth;
    visit(static_cast<const Record&>(record));
    pos = record.End();
  } while (depth > 0);
  return pos;
}

// The records of a substream, as WalkSubstream visits them.
std::vector<Record> ReadSubstream(std::span<const std::uint8_t> stream, std::uint32_t pos);

// Calls visit(type, record) for each whole record (header and data) in bytes, a run of
// records as they lie in a stream; stops at one cut short.
template <class Visit>
void ForEachRecord(std::span<const std::uint8_t> bytes, Visit visit) {
  for (std::size_t pos = 0; pos + 4 <= bytes.size();) {
    const std::size_t size = bytes[pos + 2] | (bytes[pos + 3] << 8);
    if (pos + 4 + size > bytes.size()) return;
    visit(static_cast<std::uint16_t>(bytes[pos] | (bytes[pos + 1] << 8)), bytes.subspan(pos, 4 + size));
    pos += 4 + size;
  }
}

// Appends one record (header and data) to out.
void AppendRecord(std::vector<std::uint8_t>& out, std::uint16_t type, std::span<const std::uint8_t> data);
// Appends an original record unchanged.
void AppendRecord(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> stream, const Record& record);

}  // namespace ktx::xls::biff
