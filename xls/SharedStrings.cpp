#include "xls/SharedStrings.h"

#include "xls/BiffRecords.h"
#include "xls/BiffStrings.h"
#include "xls/LittleEndian.h"
#include "xls/Unicode.h"

#include <algorithm>

namespace ktx::xls {
namespace {

constexpr std::size_t kHeaderSize = 8;  // total references, unique strings
constexpr std::size_t kMaxBuckets = 128;
constexpr std::size_t kMinStringsPerBucket = 8;

// Appends strings to the table's record data, starting CONTINUE records as the rules
// demand: a string's length and flags with its first character in one record, a flag byte
// where the characters continue in the next.
class TableWriter {
 public:
  explicit TableWriter(std::vector<std::vector<std::uint8_t>>& bodies) : bodies_(bodies) {}

  SharedStrings::Location Append(const std::u16string& text) {
    const bool wide = std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; });
    const std::size_t width = wide ? 2 : 1;
    if (Free() < 3 + (text.empty() ? 0 : width)) bodies_.emplace_back();
    const SharedStrings::Location start{static_cast<std::uint32_t>(bodies_.size() - 1),
                                        static_cast<std::uint32_t>(bodies_.back().size())};
    auto* body = &bodies_.back();
    PutU16(*body, static_cast<std::uint16_t>(text.size()));
    PutU8(*body, wide ? 1 : 0);
    for (std::size_t i = 0; i < text.size();) {
      std::size_t take = std::min(text.size() - i, Free() / width);
      if (take == 0) {
        body = &bodies_.emplace_back();
        PutU8(*body, wide ? 1 : 0);
        continue;
      }
      for (; take > 0; --take, ++i) {
        if (wide) PutU16(*body, text[i]);
        else PutU8(*body, static_cast<std::uint8_t>(text[i]));
      }
    }
    return start;
  }

 private:
  std::size_t Free() const {
    const std::size_t used = bodies_.back().size();
    return used < biff::kMaxRecordData ? biff::kMaxRecordData - used : 0;
  }

  std::vector<std::vector<std::uint8_t>>& bodies_;
};

}  // namespace

void SharedStrings::Load(std::vector<std::span<const std::uint8_t>> pieces) {
  loaded_ = true;
  if (pieces.empty() || pieces[0].size() < kHeaderSize) return;
  declaredTotal_ = GetU32(pieces[0].data());
  const std::uint32_t declaredUnique = GetU32(pieces[0].data() + 4);
  std::size_t available = 0;
  for (const auto& piece : pieces) available += piece.size();
  // Each string takes at least 3 bytes: a lying count cannot make us reserve more.
  const std::size_t expected = std::min<std::size_t>(declaredUnique, available / 3);
  ends_.reserve(expected);
  locations_.reserve(expected);
  loadedText_.reserve(available);
  biff::ContinuedReader reader(pieces);
  reader.Skip(kHeaderSize);
  Location end{0, static_cast<std::uint32_t>(kHeaderSize)};
  std::u16string text;
  while (ends_.size() < declaredUnique) {
    reader.SkipUsedPieces();
    const Location start{static_cast<std::uint32_t>(reader.Piece()), static_cast<std::uint32_t>(reader.Offset())};
    if (!ReadRichExtendedString(reader, text)) break;
    AppendUtf8(loadedText_, text);
    ends_.push_back(loadedText_.size());
    locations_.push_back(start);
    end = {static_cast<std::uint32_t>(reader.Piece()), static_cast<std::uint32_t>(reader.Offset())};
  }
  // Anything after the last whole string (a string cut short, bytes the count does not
  // cover) is dropped when the table is written again, so that added strings get the
  // indexes that every reader will give them.
  pieces.resize(end.piece + 1);
  pieces[end.piece] = pieces[end.piece].first(end.offset);
  pieces_ = std::move(pieces);
}

std::optional<std::string_view> SharedStrings::Find(std::uint32_t index) const {
  if (index < ends_.size()) {
    const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(loadedText_).substr(begin, ends_[index] - begin);
  }
  if (index - ends_.size() < added_.size()) return added_[index - ends_.size()];
  return std::nullopt;
}

std::uint32_t SharedStrings::Add(std::string_view text) {
  if ((added_.size() + 1) * 2 > addedSlots_.size()) GrowAddedSlots();
  const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(text));
  const std::size_t mask = addedSlots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = addedSlots_[i];
    const auto added = static_cast<std::uint32_t>(slot);  // 1 + index into added_
    if (slot == 0) {
      added_.emplace_back(text);
      addedSlots_[i] = (static_cast<std::uint64_t>(hash) << 32) | added_.size();
      return Count() - 1;
    }
    if ((slot >> 32) == hash && added_[added - 1] == text) return static_cast<std::uint32_t>(ends_.size() + added - 1);
  }
}

void SharedStrings::GrowAddedSlots() {
  std::vector<std::uint64_t> slots(std::max<std::size_t>(1024, addedSlots_.size() * 2), 0);
  const std::size_t mask = slots.size() - 1;
  for (const std::uint64_t slot : addedSlots_) {
    if (slot == 0) continue;
    std::size_t i = (slot >> 32) & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = slot;
  }
  addedSlots_ = std::move(slots);
}

SharedStrings::Layout SharedStrings::Write(std::vector<std::uint8_t>& stream) const {
  std::vector<std::vector<std::uint8_t>> bodies(1);
  const std::int64_t total = std::clamp<std::int64_t>(declaredTotal_ + referenceDelta_, 0, UINT32_MAX);
  PutU32(bodies[0], static_cast<std::uint32_t>(total));
  PutU32(bodies[0], Count());
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    auto piece = i == 0 ? pieces_[0].subspan(std::min(kHeaderSize, pieces_[0].size())) : pieces_[i];
    if (i > 0) bodies.emplace_back();
    PutBytes(bodies.back(), piece);
  }
  Layout layout;
  TableWriter writer(bodies);
  for (const std::string& text : added_) layout.addedStrings.push_back(writer.Append(Utf8ToUtf16(text)));
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    layout.recordStarts.push_back(static_cast<std::uint32_t>(stream.size()));
    biff::AppendRecord(stream, i == 0 ? biff::kSst : biff::kContinue, bodies[i]);
  }
  return layout;
}

std::vector<std::uint8_t> SharedStrings::ExtSstData(const Layout& layout) const {
  const std::size_t count = Count();
  const std::size_t perBucket = std::max(kMinStringsPerBucket, (count + kMaxBuckets - 1) / kMaxBuckets);
  std::vector<std::uint8_t> data;
  PutU16(data, static_cast<std::uint16_t>(perBucket));
  for (std::size_t i = 0; i < count; i += perBucket) {
    const Location at = i < locations_.size() ? locations_[i] : layout.addedStrings[i - locations_.size()];
    PutU32(data, layout.recordStarts[at.piece] + 4 + at.offset);
    PutU16(data, static_cast<std::uint16_t>(4 + at.offset));
    PutU16(data, 0);
  }
  return data;
}

}  // namespace ktx::xls
