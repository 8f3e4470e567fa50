#include "text/EncodedLine.h"

#include <algorithm>

#include "text/Utf8.h"

namespace ktx::text {

namespace {

bool IsUtf16(Encoding encoding) { return encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE; }

}  // namespace

EncodedLine::EncodedLine(std::string bytes, Encoding encoding)
    : bytes_(std::move(bytes)), encoding_(encoding), size_(CountCharacters()) {}

// Walks the bytes rather than keeping an index, so a long line costs no more memory than
// its bytes.
std::size_t EncodedLine::CharacterEnd(std::size_t at) const {
  const std::string_view bytes = bytes_;
  if (encoding_ == Encoding::Windows1252) return at + 1;
  if (!IsUtf16(encoding_)) return CodePointEnd(bytes, at);
  if (at + 2 > bytes.size()) return at + 1;  // an odd last byte
  // A high surrogate followed by a low one is one character; any other unit is one.
  const bool big = encoding_ == Encoding::Utf16BE;
  const auto unit = [&](std::size_t offset) {
    const auto a = static_cast<unsigned char>(bytes[offset]);
    const auto b = static_cast<unsigned char>(bytes[offset + 1]);
    return big ? (a << 8) | b : (b << 8) | a;
  };
  const int first = unit(at);
  const bool pair = first >= 0xD800 && first <= 0xDBFF && at + 4 <= bytes.size() && unit(at + 2) >= 0xDC00 &&
                    unit(at + 2) <= 0xDFFF;
  return at + (pair ? 4 : 2);
}

std::size_t EncodedLine::OffsetOf(std::size_t index) const {
  std::size_t at = 0;
  for (std::size_t c = 0; c < index && at < bytes_.size(); ++c) at = CharacterEnd(at);
  return at;
}

std::size_t EncodedLine::CountCharacters() const {
  std::size_t count = 0;
  for (std::size_t at = 0; at < bytes_.size(); ++count) at = CharacterEnd(at);
  return count;
}

std::string EncodedLine::Skeleton() const {
  std::string skeleton;
  skeleton.reserve(size_);
  const std::size_t unit = IsUtf16(encoding_) ? 2 : 1;
  const std::size_t lowByte = encoding_ == Encoding::Utf16BE ? 1 : 0;
  for (std::size_t at = 0; at < bytes_.size();) {
    const std::size_t end = CharacterEnd(at);
    char ascii = '\x80';
    if (end - at == unit) {
      const auto low = static_cast<unsigned char>(bytes_[at + lowByte]);
      const bool highZero = unit == 1 || bytes_[at + 1 - lowByte] == '\0';
      if (low < 0x80 && highZero) ascii = static_cast<char>(low);
    }
    skeleton.push_back(ascii);
    at = end;
  }
  return skeleton;
}

void EncodedLine::Replace(std::size_t from, std::size_t count, std::string_view utf8) {
  from = std::min(from, size_);
  count = std::min(count, size_ - from);
  const std::size_t begin = OffsetOf(from);
  std::size_t end = begin;
  for (std::size_t c = 0; c < count; ++c) end = CharacterEnd(end);
  const std::string encoded = EncodeText(utf8, encoding_);
  bytes_.replace(begin, end - begin, encoded);
  size_ = CountCharacters();
}

}  // namespace ktx::text
