/*
 * Converts cell text between UTF-8 and the escaped form SpreadsheetML stores. Decoding scans with
 * EscapeAt. Encoding first makes the UTF-8 valid and then escapes byte by byte, using the same
 * EscapeAt to spot literal text that would read as an escape.
 */
#include "xlsx/CellText.h"

#include "text/Utf8.h"

#include <cstdio>

namespace ktx::xlsx {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of an _xHHHH_ escape at `at`, or -1.
int EscapeAt(std::string_view text, std::size_t at) {
  // An escape is exactly seven characters: a lowercase x and four hex digits in either case.
  // "_x000D_" gives 13, while "_X000D_" or "_x0D_" gives -1.
  if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return -1;
  int unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = HexValue(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

}  // namespace

std::string DecodeCellText(std::string_view stored) {
  if (stored.find("_x") == std::string_view::npos) return std::string(stored);
  std::string out;
  out.reserve(stored.size());
  for (std::size_t i = 0; i < stored.size();) {
    const int unit = EscapeAt(stored, i);
    if (unit < 0) {
      out += stored[i++];
      continue;
    }
    i += 7;
    char32_t code = static_cast<char32_t>(unit);
    // A high surrogate counts only with a low-surrogate escape right after it: "_xD83D__xDE00_"
    // gives U+1F600. A high surrogate on its own becomes U+FFFD, and the escape after it is
    // decoded separately.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const int low = EscapeAt(stored, i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
        i += 7;
      } else {
        code = text::kReplacementCharacter;
      }
    } else if ((unit >= 0xDC00 && unit <= 0xDFFF) || unit == 0) {
      code = text::kReplacementCharacter;
    }
    text::AppendUtf8(out, code);
  }
  return out;
}

std::string EncodeCellText(std::string_view text) {
  const std::string valid = text::SanitiseUtf8(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto c = static_cast<unsigned char>(valid[i]);
    // CR (0x0D), for example, becomes "_x000D_".
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "_x%04X_", static_cast<unsigned>(c));
      out += escape;
    } else if (c == '_' && EscapeAt(valid, i) >= 0) {
      out += "_x005F_";
    } else if (c == 0xEF && i + 2 < valid.size() && static_cast<unsigned char>(valid[i + 1]) == 0xBF &&
               (static_cast<unsigned char>(valid[i + 2]) == 0xBE || static_cast<unsigned char>(valid[i + 2]) == 0xBF)) {
      out += static_cast<unsigned char>(valid[i + 2]) == 0xBE ? "_xFFFE_" : "_xFFFF_";  // not XML characters
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace ktx::xlsx
