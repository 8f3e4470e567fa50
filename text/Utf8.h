#pragma once
// UTF-8: validity (whole texts or streamed in pieces), decoding to code points and back.
// Every text inside the program is UTF-8; invalid input never stops these routines:
// each invalid sequence becomes U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace ktx::text {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// Checks a text that arrives in pieces (a file read in chunks); a sequence may be split
// across pieces.
class Utf8Validator {
 public:
  // Returns false as soon as the bytes seen so far cannot be UTF-8.
  bool Feed(std::string_view piece);
  // True when everything fed is valid UTF-8 and no sequence is left open.
  bool Finish() const { return valid_ && pending_ == 0; }
  bool Valid() const { return valid_; }

 private:
  bool valid_ = true;
  int pending_ = 0;             // continuation bytes still expected
  unsigned char low_ = 0x80;    // allowed range of the next continuation byte
  unsigned char high_ = 0xBF;
};

// Decodes UTF-8; each maximal invalid subsequence becomes one U+FFFD.
std::u32string DecodeUtf8(std::string_view bytes);
// Encodes code points; surrogates and values above U+10FFFF become U+FFFD.
std::string EncodeUtf8(std::u32string_view codePoints);
void AppendUtf8(std::string& out, char32_t codePoint);
// The text itself when it is valid UTF-8, else its decoding with U+FFFD re-encoded.
std::string SanitiseUtf8(std::string_view bytes);
// Where the code point that begins at `i` ends: past its bytes, or past the maximal
// invalid subsequence that DecodeUtf8 turns into one U+FFFD. `i` must be within `bytes`.
std::size_t CodePointEnd(std::string_view bytes, std::size_t i);
// The number of code points DecodeUtf8 would give.
std::size_t CountCodePoints(std::string_view bytes);

}  // namespace ktx::text
