#include "xls/BiffStrings.h"

#include "xls/LittleEndian.h"
#include "xls/Unicode.h"

#include <algorithm>

namespace ktx::xls::biff {

ContinuedReader::ContinuedReader(std::vector<std::span<const std::uint8_t>> pieces)
    : pieces_(std::move(pieces)) {}

void ContinuedReader::SkipUsedPieces() {
  while (piece_ + 1 < pieces_.size() && offset_ >= pieces_[piece_].size()) {
    ++piece_;
    offset_ = 0;
  }
}

bool ContinuedReader::AtEnd() {
  SkipUsedPieces();
  return piece_ >= pieces_.size() || offset_ >= pieces_[piece_].size();
}

bool ContinuedReader::ReadU8(std::uint8_t& value) {
  if (AtEnd()) return false;
  value = pieces_[piece_][offset_++];
  return true;
}

bool ContinuedReader::ReadU16(std::uint16_t& value) {
  std::uint8_t b0 = 0, b1 = 0;
  if (!ReadU8(b0) || !ReadU8(b1)) return false;
  value = static_cast<std::uint16_t>(b0 | (b1 << 8));
  return true;
}

bool ContinuedReader::ReadU32(std::uint32_t& value) {
  std::uint16_t low = 0, high = 0;
  if (!ReadU16(low) || !ReadU16(high)) return false;
  value = low | (static_cast<std::uint32_t>(high) << 16);
  return true;
}

bool ContinuedReader::Skip(std::uint64_t count) {
  while (count > 0) {
    if (AtEnd()) return false;
    const std::size_t step = static_cast<std::size_t>(
        std::min<std::uint64_t>(count, pieces_[piece_].size() - offset_));
    offset_ += step;
    count -= step;
  }
  return true;
}

bool ContinuedReader::ReadCharacters(std::size_t count, bool wide, std::u16string& out) {
  while (count > 0) {
    if (piece_ < pieces_.size() && offset_ >= pieces_[piece_].size()) {
      if (piece_ + 1 >= pieces_.size()) return false;
      ++piece_;
      offset_ = 0;
      std::uint8_t flags = 0;
      if (!ReadU8(flags)) return false;
      wide = (flags & 0x01) != 0;
    }
    if (piece_ >= pieces_.size()) return false;
    const auto piece = pieces_[piece_];
    const std::size_t width = wide ? 2 : 1;
    const std::size_t take = std::min(count, (piece.size() - offset_) / width);
    if (take == 0) return false;  // half a character before the boundary
    const std::uint8_t* p = piece.data() + offset_;
    for (std::size_t i = 0; i < take; ++i) {
      out.push_back(wide ? static_cast<char16_t>(GetU16(p + 2 * i)) : static_cast<char16_t>(p[i]));
    }
    offset_ += take * width;
    count -= take;
  }
  return true;
}

bool ReadRichExtendedString(ContinuedReader& reader, std::u16string& text) {
  std::uint16_t count = 0, runs = 0;
  std::uint8_t flags = 0;
  std::uint32_t extended = 0;
  text.clear();
  if (!reader.ReadU16(count) || !reader.ReadU8(flags)) return false;
  if ((flags & 0x08) != 0 && !reader.ReadU16(runs)) return false;
  if ((flags & 0x04) != 0 && !reader.ReadU32(extended)) return false;
  return reader.ReadCharacters(count, (flags & 0x01) != 0, text) && reader.Skip(4ull * runs) && reader.Skip(extended);
}

std::string ReadUnicodeString(ContinuedReader& reader) {
  std::uint16_t count = 0;
  std::uint8_t flags = 0;
  std::u16string text;
  if (reader.ReadU16(count) && reader.ReadU8(flags)) {
    text.reserve(count);
    reader.ReadCharacters(count, (flags & 0x01) != 0, text);
  }
  return Utf16ToUtf8(text);
}

std::string ReadUnicodeString(std::span<const std::uint8_t> data) {
  ContinuedReader reader({data});
  return ReadUnicodeString(reader);
}

std::string ReadShortUnicodeString(std::span<const std::uint8_t> data) {
  if (data.size() < 2) return {};
  const std::size_t count = data[0];
  const bool wide = (data[1] & 0x01) != 0;
  ContinuedReader reader({data.subspan(2)});
  std::u16string text;
  reader.ReadCharacters(std::min(count, data.size() / (wide ? 2 : 1)), wide, text);
  return Utf16ToUtf8(text);
}

}  // namespace ktx::xls::biff
