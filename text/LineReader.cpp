#include "text/LineReader.h"

#include <algorithm>

#include "text/FileError.h"

namespace ktx::text {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

bool IsUtf16(Encoding encoding) { return encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE; }

}  // namespace

LineReader::LineReader(const std::string& path) : LineReader(path, DetectFileEncoding(path)) {}

LineReader::LineReader(const std::string& path, Encoding encoding)
    : file_(path), encoding_(encoding), unit_(IsUtf16(encoding) ? 2 : 1) {
  SkipByteOrderMark();
}

void LineReader::SkipByteOrderMark() {
  const std::string_view mark = ByteOrderMark(encoding_);
  while (buffer_.size() < mark.size() && Fill()) {
  }
  if (!mark.empty() && std::string_view(buffer_).starts_with(mark)) {
    position_ = mark.size();
    consumed_ = mark.size();
  }
}

bool LineReader::Fill() {
  if (endOfFile_) return false;
  buffer_.erase(0, position_);
  position_ = 0;
  if (file_.Read(buffer_, kChunk) == 0) endOfFile_ = true;
  return !endOfFile_;
}

char16_t LineReader::UnitAt(std::size_t offset) const {
  const auto first = static_cast<unsigned char>(buffer_[offset]);
  if (unit_ == 1) return first;
  const auto second = static_cast<unsigned char>(buffer_[offset + 1]);
  return static_cast<char16_t>(encoding_ == Encoding::Utf16BE ? (first << 8) | second : (second << 8) | first);
}

bool LineReader::Next(std::string& content, std::string& ending) {
  content.clear();
  ending.clear();
  bool started = false;  // bytes of this line have been consumed
  std::size_t consumedOfLine = 0;
  const auto take = [&](std::size_t end) {
    const std::size_t count = end - position_;
    if (consumedOfLine + count > refuseBeyondBytes_)
      throw FileLimitError(file_.Path(), "line " + std::to_string(linesRead_ + 1) + " is longer than " +
                                             std::to_string(refuseBeyondBytes_) + " bytes");
    consumedOfLine += count;
    const std::size_t room = maxLineBytes_ - std::min(maxLineBytes_, content.size());
    content.append(buffer_, position_, std::min(count, room));
    consumed_ += count;
    started = started || count > 0;
    position_ = end;
  };
  for (;;) {
    std::size_t i = position_;
    if (unit_ == 1) {
      i = std::min(buffer_.find_first_of("\r\n", position_), buffer_.size());
    } else {
      while (i + unit_ <= buffer_.size() && UnitAt(i) != u'\r' && UnitAt(i) != u'\n') i += unit_;
    }
    if (i + unit_ > buffer_.size()) {  // no line end in the buffer
      if (!endOfFile_) {
        take(i);
        Fill();
        continue;
      }
      take(buffer_.size());  // an odd trailing byte of UTF-16 stays in the line
      linesRead_ += started ? 1 : 0;
      return started;
    }
    take(i);
    std::size_t endLength = unit_;
    if (UnitAt(i) == u'\r') {
      if (i + 2 * unit_ > buffer_.size() && !endOfFile_) {
        Fill();  // the line end may be CR LF split across two pieces
        continue;
      }
      if (i + 2 * unit_ <= buffer_.size() && UnitAt(i + unit_) == u'\n') endLength = 2 * unit_;
    }
    ending.assign(buffer_, position_, endLength);
    position_ += endLength;
    consumed_ += endLength;
    ++linesRead_;
    return true;
  }
}

bool LineReader::ReadLine(std::string& line) {
  if (!Next(content_, ending_)) return false;
  line = DecodeText(content_, encoding_);
  return true;
}

bool LineReader::ReadRawLine(std::string& bytes) {
  if (!Next(content_, ending_)) return false;
  bytes = content_;
  bytes += ending_;
  return true;
}

}  // namespace ktx::text
