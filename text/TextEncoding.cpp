#include "text/TextEncoding.h"

#include <algorithm>
#include <array>

#include "text/InputFile.h"
#include "text/Utf8.h"

namespace ktx::text {

namespace {

constexpr std::string_view kBomUtf8 = "\xEF\xBB\xBF";
constexpr std::string_view kBomUtf16LE = "\xFF\xFE";
constexpr std::string_view kBomUtf16BE = "\xFE\xFF";
constexpr std::size_t kChunk = 64 * 1024;

// Code points of the bytes 0x80..0x9F as Windows maps them; the five bytes Windows-1252
// leaves undefined keep their own value.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

char32_t FromWindows1252(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
  return byte;
}

char ToWindows1252(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  const auto* found = std::find(kHighControls.begin(), kHighControls.end(), cp);
  if (found != kHighControls.end()) return static_cast<char>(0x80 + (found - kHighControls.begin()));
  return '?';
}

void AppendUtf16Unit(std::string& out, char16_t unit, bool bigEndian) {
  const char high = static_cast<char>(unit >> 8);
  const char low = static_cast<char>(unit & 0xFF);
  if (bigEndian) {
    out.push_back(high);
    out.push_back(low);
  } else {
    out.push_back(low);
    out.push_back(high);
  }
}

}  // namespace

std::string_view ByteOrderMark(Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf8WithBom: return kBomUtf8;
    case Encoding::Utf16LE: return kBomUtf16LE;
    case Encoding::Utf16BE: return kBomUtf16BE;
    case Encoding::Utf8:
    case Encoding::Windows1252: break;
  }
  return {};
}

std::optional<Encoding> EncodingFromByteOrderMark(std::string_view head) {
  if (head.starts_with(kBomUtf8)) return Encoding::Utf8WithBom;
  if (head.starts_with(kBomUtf16LE)) return Encoding::Utf16LE;
  if (head.starts_with(kBomUtf16BE)) return Encoding::Utf16BE;
  return std::nullopt;
}

Encoding DetectEncoding(std::string_view wholeFile) {
  if (const auto marked = EncodingFromByteOrderMark(wholeFile)) return *marked;
  return IsValidUtf8(wholeFile) ? Encoding::Utf8 : Encoding::Windows1252;
}

Encoding DetectFileEncoding(const std::string& path) {
  InputFile file(path);
  std::string chunk;
  // The first piece must hold a whole mark if there is one.
  while (chunk.size() < kBomUtf8.size() && file.Read(chunk, kChunk) > 0) {
  }
  if (const auto marked = EncodingFromByteOrderMark(chunk)) return *marked;
  Utf8Validator validator;
  do {
    if (!validator.Feed(chunk)) return Encoding::Windows1252;
    chunk.clear();
  } while (file.Read(chunk, kChunk) > 0);
  return validator.Finish() ? Encoding::Utf8 : Encoding::Windows1252;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) AppendUtf8(out, FromWindows1252(static_cast<unsigned char>(c)));
  return out;
}

std::string Utf8ToWindows1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (const char32_t cp : DecodeUtf8(utf8)) out.push_back(ToWindows1252(cp));
  return out;
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  const auto unitAt = [&](std::size_t i) -> char16_t {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const char16_t unit = unitAt(i);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      const char16_t next = unitAt(i + 2);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(next) - 0xDC00));
        i += 2;
        continue;
      }
    }
    AppendUtf8(out, unit);  // an unpaired surrogate becomes U+FFFD here
  }
  if (i < bytes.size()) AppendUtf8(out, kReplacementCharacter);
  return out;
}

std::string Utf8ToUtf16(std::string_view utf8, bool bigEndian) {
  std::string out;
  out.reserve(utf8.size() * 2);
  for (const char32_t cp : DecodeUtf8(utf8)) {
    if (cp >= 0x10000) {
      AppendUtf16Unit(out, static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)), bigEndian);
      AppendUtf16Unit(out, static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)), bigEndian);
    } else {
      AppendUtf16Unit(out, static_cast<char16_t>(cp), bigEndian);
    }
  }
  return out;
}

std::string DecodeText(std::string_view bytes, Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf16LE: return Utf16ToUtf8(bytes, false);
    case Encoding::Utf16BE: return Utf16ToUtf8(bytes, true);
    case Encoding::Windows1252: return Windows1252ToUtf8(bytes);
    case Encoding::Utf8:
    case Encoding::Utf8WithBom: break;
  }
  return SanitiseUtf8(bytes);
}

bool IsValidText(std::string_view bytes, Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: {
      if (bytes.size() % 2 != 0) return false;
      const bool bigEndian = encoding == Encoding::Utf16BE;
      const auto unitAt = [&](std::size_t i) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
      };
      for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const char16_t unit = unitAt(i);
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          if (i + 2 >= bytes.size()) return false;
          const char16_t next = unitAt(i + 2);
          if (next < 0xDC00 || next > 0xDFFF) return false;
          i += 2;
        }
      }
      return true;
    }
    case Encoding::Windows1252: return true;
    case Encoding::Utf8:
    case Encoding::Utf8WithBom: break;
  }
  return IsValidUtf8(bytes);
}

std::string_view EncodingName(Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: return "UTF-16";
    case Encoding::Windows1252: return "Windows-1252";
    case Encoding::Utf8:
    case Encoding::Utf8WithBom: break;
  }
  return "UTF-8";
}

std::string EncodeText(std::string_view utf8, Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf16LE: return Utf8ToUtf16(utf8, false);
    case Encoding::Utf16BE: return Utf8ToUtf16(utf8, true);
    case Encoding::Windows1252: return Utf8ToWindows1252(utf8);
    case Encoding::Utf8:
    case Encoding::Utf8WithBom: break;
  }
  return SanitiseUtf8(utf8);
}

}  // namespace ktx::text
