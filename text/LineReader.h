#pragma once
// Reads a text file line by line, streamed: memory holds one piece of the file and the
// current line, never the whole file.
//
// CR LF, a lone CR and a lone LF each end a line; the line end is not part of the line.
// A last line without a line end is still a line; an empty file has no lines. The end of
// the file and a read error are told apart: a read error throws FileError with the
// system's reason.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "text/InputFile.h"
#include "text/TextEncoding.h"

namespace ktx::text {

class LineReader {
 public:
  // Opens the file and detects its encoding (a streamed pass over the file when it has
  // no byte-order mark). Throws FileError.
  explicit LineReader(const std::string& path);
  // Opens the file to be read in `encoding`; a byte-order mark of that encoding at the
  // start is skipped. Throws FileError.
  LineReader(const std::string& path, Encoding encoding);

  Encoding GetEncoding() const { return encoding_; }

  // The next line as UTF-8, without its line end. False at the end of the file.
  bool ReadLine(std::string& line);
  // The next line's bytes exactly as they stand in the file, line end included: for
  // copying the unread rest of a file unchanged. False at the end of the file.
  bool ReadRawLine(std::string& bytes);
  // The next line's bytes as they stand in the file, its content and its line end
  // apart (the end is empty for a last line without one). False at the end of the file.
  bool ReadLineBytes(std::string& content, std::string& ending) { return Next(content, ending); }
  // The number of lines read so far: the 1-based number of the line read last.
  std::uint64_t LinesRead() const { return linesRead_; }
  // Bytes of the file consumed so far, byte-order mark included.
  std::uint64_t BytesConsumed() const { return consumed_; }

  // Keeps at most `maxBytes` bytes of each line (the rest of a longer line is read and
  // dropped), so a hostile file without line ends cannot fill memory.
  void LimitLineLength(std::size_t maxBytes) { maxLineBytes_ = maxBytes; }
  // Refuses a line of more than `maxBytes` bytes (its line end not counted): reading it
  // throws FileLimitError naming the line once that much of it has been read.
  void RefuseLinesLongerThan(std::size_t maxBytes) { refuseBeyondBytes_ = maxBytes; }

 private:
  // Reads the next line: its content (capped) and its line end. False at end of file.
  bool Next(std::string& content, std::string& ending);
  bool Fill();
  char16_t UnitAt(std::size_t offset) const;
  void SkipByteOrderMark();

  InputFile file_;
  Encoding encoding_;
  std::size_t unit_;  // bytes per code unit: 2 for UTF-16, else 1
  std::string buffer_;
  std::size_t position_ = 0;
  bool endOfFile_ = false;
  std::uint64_t consumed_ = 0;
  std::size_t maxLineBytes_ = std::numeric_limits<std::size_t>::max();
  std::size_t refuseBeyondBytes_ = std::numeric_limits<std::size_t>::max();
  std::uint64_t linesRead_ = 0;
  std::string content_;
  std::string ending_;
};

}  // namespace ktx::text
