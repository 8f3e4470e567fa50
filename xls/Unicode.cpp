#include "xls/Unicode.h"

#include "text/TextCase.h"
#include "text/Utf8.h"

namespace ktx::xls {
namespace {

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  AppendUtf8(out, text);
  return out;
}

void AppendUtf8(std::string& out, std::u16string_view text) {
  out.reserve(out.size() + text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    text::AppendUtf8(out, c);  // an unpaired surrogate becomes U+FFFD
  }
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char32_t c : text::DecodeUtf8(text)) {
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
  }
  return out;
}

std::optional<std::size_t> Utf16Length(std::string_view utf8) {
  if (!text::IsValidUtf8(utf8)) return std::nullopt;
  std::size_t units = 0;
  for (const char byte : utf8) {
    const auto b = static_cast<unsigned char>(byte);
    if ((b & 0xC0) != 0x80) ++units;  // each character once, at its first byte
    if (b >= 0xF0) ++units;           // and once more for a surrogate pair
  }
  return units;
}

void TruncateUtf16(std::u16string& text, std::size_t maxUnits) {
  if (text.size() <= maxUnits) return;
  std::size_t cut = maxUnits;
  if (cut > 0 && IsHighSurrogate(text[cut - 1])) --cut;
  text.resize(cut);
}

std::string FoldCase(std::string_view utf8) { return text::ToLower(text::SanitiseUtf8(utf8)); }

}  // namespace ktx::xls
