#include "text/Utf8.h"

namespace ktx::text {

namespace {

// How a sequence starting with `lead` goes on: the number of continuation bytes and the
// allowed range of the first of them (the later ones are always 0x80..0xBF).
struct LeadInfo {
  int continuation;  // -1 for a byte that cannot start a sequence
  unsigned char low;
  unsigned char high;
};

constexpr LeadInfo Lead(unsigned char lead) {
  if (lead < 0x80) return {0, 0, 0};
  if (lead < 0xC2) return {-1, 0, 0};  // continuation bytes and overlong C0, C1
  if (lead < 0xE0) return {1, 0x80, 0xBF};
  if (lead == 0xE0) return {2, 0xA0, 0xBF};  // no overlong three-byte forms
  if (lead == 0xED) return {2, 0x80, 0x9F};  // no surrogates
  if (lead < 0xF0) return {2, 0x80, 0xBF};
  if (lead == 0xF0) return {3, 0x90, 0xBF};  // no overlong four-byte forms
  if (lead < 0xF4) return {3, 0x80, 0xBF};
  if (lead == 0xF4) return {3, 0x80, 0x8F};  // nothing above U+10FFFF
  return {-1, 0, 0};
}

// Decodes one code point at `i`, advancing `i` past it (or past the maximal invalid
// subsequence, giving U+FFFD).
char32_t DecodeOne(std::string_view bytes, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(bytes[i++]);
  const LeadInfo info = Lead(lead);
  if (info.continuation == 0) return lead;
  if (info.continuation < 0) return kReplacementCharacter;
  char32_t value = lead & (0x3F >> info.continuation);
  unsigned char low = info.low;
  unsigned char high = info.high;
  for (int k = 0; k < info.continuation; ++k) {
    if (i >= bytes.size()) return kReplacementCharacter;
    const auto next = static_cast<unsigned char>(bytes[i]);
    if (next < low || next > high) return kReplacementCharacter;
    value = (value << 6) | (next & 0x3F);
    ++i;
    low = 0x80;
    high = 0xBF;
  }
  return value;
}

}  // namespace

bool Utf8Validator::Feed(std::string_view piece) {
  for (const char c : piece) {
    if (!valid_) return false;
    const auto byte = static_cast<unsigned char>(c);
    if (pending_ > 0) {
      if (byte < low_ || byte > high_) {
        valid_ = false;
        return false;
      }
      --pending_;
      low_ = 0x80;
      high_ = 0xBF;
      continue;
    }
    const LeadInfo info = Lead(byte);
    if (info.continuation < 0) {
      valid_ = false;
      return false;
    }
    pending_ = info.continuation;
    low_ = info.low;
    high_ = info.high;
  }
  return valid_;
}

bool IsValidUtf8(std::string_view bytes) {
  Utf8Validator validator;
  validator.Feed(bytes);
  return validator.Finish();
}

std::u32string DecodeUtf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) out.push_back(DecodeOne(bytes, i));
  return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacementCharacter;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string EncodeUtf8(std::u32string_view codePoints) {
  std::string out;
  out.reserve(codePoints.size());
  for (const char32_t cp : codePoints) AppendUtf8(out, cp);
  return out;
}

std::string SanitiseUtf8(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return EncodeUtf8(DecodeUtf8(bytes));
}

std::size_t CodePointEnd(std::string_view bytes, std::size_t i) {
  DecodeOne(bytes, i);
  return i;
}

std::size_t CountCodePoints(std::string_view bytes) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < bytes.size(); ++count) DecodeOne(bytes, i);
  return count;
}

}  // namespace ktx::text
