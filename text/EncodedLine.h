#pragma once
// A line of a data file kept in the file's own bytes and edited by character positions,
// so that a processed copy changes only what it writes into the line. A byte (or UTF-16
// code unit) that does not decode counts as one character and stays as it was.

#include <cstddef>
#include <string>
#include <string_view>

#include "text/TextEncoding.h"

namespace ktx::text {

class EncodedLine {
 public:
  EncodedLine(std::string bytes, Encoding encoding);

  // The number of characters (code points; an undecodable piece counts as one).
  std::size_t Size() const { return size_; }
  // One byte per character: the character itself when it is ASCII, else 0x80. Positions
  // in it are character positions of the line, for scanning by ASCII punctuation.
  std::string Skeleton() const;
  // Replaces `count` characters from character `from` by `utf8`, encoded in the line's
  // encoding. `from` and `count` are cut to the line.
  void Replace(std::size_t from, std::size_t count, std::string_view utf8);
  void Append(std::string_view utf8) { Replace(Size(), 0, utf8); }
  const std::string& Bytes() const { return bytes_; }

 private:
  // The byte offset just past the character that begins at byte `at`.
  std::size_t CharacterEnd(std::size_t at) const;
  // The byte offset of character `index` (the end of the bytes for Size()).
  std::size_t OffsetOf(std::size_t index) const;
  std::size_t CountCharacters() const;

  std::string bytes_;
  Encoding encoding_;
  std::size_t size_ = 0;
};

}  // namespace ktx::text
