#pragma once
// The encodings of data files and the settings file, and conversion to and from the
// program's UTF-8.
//
// A file that begins with a UTF-8 or UTF-16 (LE/BE) byte-order mark is read in that
// encoding; otherwise it is UTF-8 when the whole file is valid UTF-8, else Windows-1252.
// Output is written in the encoding the input was read in, with the same mark.

#include <optional>
#include <string>
#include <string_view>

namespace ktx::text {

enum class Encoding {
  Utf8,         // no byte-order mark
  Utf8WithBom,
  Utf16LE,      // always with its byte-order mark
  Utf16BE,      // always with its byte-order mark
  Windows1252,
};

// The byte-order mark that begins a file in this encoding ("" for none).
std::string_view ByteOrderMark(Encoding encoding);
// The encoding named by a byte-order mark at the start of `head`, if there is one.
std::optional<Encoding> EncodingFromByteOrderMark(std::string_view head);
// Detects the encoding of a whole file held in memory.
Encoding DetectEncoding(std::string_view wholeFile);
// Detects the encoding of a file, reading it in pieces; memory does not grow with the
// file. Throws FileError when the file cannot be opened or read.
Encoding DetectFileEncoding(const std::string& path);

// Windows-1252 to UTF-8 and back. The bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D, which
// Windows-1252 leaves undefined, map to the C1 code points of the same value, so every
// byte survives a round trip. Characters Windows-1252 cannot hold become "?".
std::string Windows1252ToUtf8(std::string_view bytes);
std::string Utf8ToWindows1252(std::string_view utf8);

// UTF-16 (without byte-order mark) to UTF-8 and back. Unpaired surrogates and an odd
// trailing byte become U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian);
std::string Utf8ToUtf16(std::string_view utf8, bool bigEndian);

// Bytes in `encoding` (without byte-order mark) to UTF-8; invalid input becomes U+FFFD.
std::string DecodeText(std::string_view bytes, Encoding encoding);
// True when every byte of `bytes` decodes in `encoding`: valid UTF-8; whole UTF-16 code
// units without an unpaired surrogate; in Windows-1252 always.
bool IsValidText(std::string_view bytes, Encoding encoding);
// "UTF-8", "UTF-16" or "Windows-1252", for messages.
std::string_view EncodingName(Encoding encoding);
// UTF-8 to bytes in `encoding`, without byte-order mark.
std::string EncodeText(std::string_view utf8, Encoding encoding);

}  // namespace ktx::text
