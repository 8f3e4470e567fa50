// Reads INI files the way the Windows profile functions (GetPrivateProfileString and
// GetPrivateProfileSection, each given a buffer of 65535 characters) read them, so that
// settings files written for the Windows program keep their meaning:
//
// - Encoding: UTF-8, or Windows-1252 when the file is not valid UTF-8 as a whole. A
//   UTF-8 byte-order mark is skipped; a UTF-16 one is honoured.
// - Lines end at CR LF, LF or a lone CR. A line's text ends at its first NUL byte.
// - Blanks (space, tab, vertical tab, form feed, CR, Ctrl-Z) around a line are ignored.
// - "[name]" opens a section. The name ends at the first "]" (or at the line's end when
//   there is none) and blanks around it are ignored; text after the "]" is ignored.
//   Lines before the first section belong to no section.
// - Section and key names match regardless of letter case; blanks (spaces only) around
//   the requested names are ignored.
// - Only the first section of a name counts; a second section of the same name is never
//   read. Within a section the first entry of a key counts.
// - A line whose first non-blank character is ";" is a comment: never found as a key
//   and left out of section reads. A ";" anywhere else is ordinary text.
// - "key = value": blanks before and after the "=" are dropped, blanks inside the value
//   stay.
// - A value enclosed in matching double or single quotes is read without them (value
//   reads only; section reads keep quotes). "" therefore reads as empty.
// - A line without "=" is a key without a value: a value read of that key gives the
//   default; a section read gives it as a row with an empty value.
// - A default's trailing spaces are dropped when it is used (as Windows does), unless
//   nothing would be left.
// - A value longer than the buffer is cut to 65534 characters (Windows keeps the length
//   only modulo 65536, giving nonsense for such values; that is not copied). A section
//   read keeps the entries that fit the 65535-character buffer whole, each counted with
//   its separating NUL plus the final NUL, and drops the rest.
// - Characters are counted as code points. Lines longer than any entry could use are
//   read without being held whole, so a hostile file cannot fill memory.
// - A missing file, a folder in its place or any read error counts as a missing file:
//   defaults, and the one-row empty section.

#include "settings/IniFile.h"

#include <cerrno>
#include <optional>

#include "text/FileError.h"
#include "text/LineReader.h"
#include "text/TextBlanks.h"
#include "text/TextCase.h"
#include "text/Utf8.h"

namespace ktx::settings {

namespace {

constexpr std::size_t kBufferSize = 65535;
// A UTF-8 character takes at most 4 bytes; longer lines can only overflow the buffer.
constexpr std::size_t kMaxLineBytes = 4 * kBufferSize + 16;

bool IsProfileBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n' || c == '\x1A';
}

std::string_view TrimStart(std::string_view text) {
  while (!text.empty() && IsProfileBlank(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view TrimEnd(std::string_view text) {
  while (!text.empty() && IsProfileBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view Trim(std::string_view text) { return TrimEnd(TrimStart(text)); }

struct Entry {
  std::string_view key;
  std::optional<std::string_view> value;  // none for a line without "="
};

// Calls visit(entry) for each entry of the first section named `section`, in file order,
// until visit returns false. Throws text::FileError when the file cannot be read.
template <typename Visit>
void VisitSection(const std::string& path, std::string_view section, Visit visit) {
  const std::string wanted = text::ToUpper(text::TrimBlanks(section));
  text::LineReader reader(path);
  reader.LimitLineLength(kMaxLineBytes);
  std::string line;
  bool inside = false;
  while (reader.ReadLine(line)) {
    std::string_view rest(line);
    rest = Trim(rest.substr(0, rest.find('\0')));
    if (rest.empty()) continue;
    if (rest.front() == '[') {
      if (inside) return;
      const std::string_view name = rest.substr(1, rest.find(']') - 1);
      inside = text::ToUpper(Trim(name)) == wanted;
      continue;
    }
    if (!inside || rest.front() == ';') continue;
    const auto equals = rest.find('=');
    const Entry entry = equals == std::string_view::npos
                            ? Entry{rest, std::nullopt}
                            : Entry{TrimEnd(rest.substr(0, equals)), TrimStart(rest.substr(equals + 1))};
    if (!visit(entry)) return;
  }
}

std::string_view StripQuotes(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// The first `maxChars` code points of a UTF-8 text.
std::string_view FirstChars(std::string_view text, std::size_t maxChars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == maxChars) return text.substr(0, i);
  }
  return text;
}

// What GetPrivateProfileString places in its buffer.
std::string ProfileString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view defaultValue) {
  const std::string wanted = text::ToUpper(text::TrimBlanks(key));
  std::optional<std::string> value;
  if (!wanted.empty()) {
    try {
      VisitSection(path, section, [&](const Entry& entry) {
        if (text::ToUpper(entry.key) != wanted) return true;
        if (entry.value) value = std::string(StripQuotes(*entry.value));
        return false;
      });
    } catch (const text::FileError&) {
      value.reset();
    }
  }
  if (!value) {
    const auto last = defaultValue.find_last_not_of(' ');
    value = std::string(defaultValue.substr(0, last == std::string_view::npos ? 0 : last + 1));
  }
  return std::string(FirstChars(*value, kBufferSize - 1));
}

IniEntry SplitEntry(std::string_view entry) {
  const auto first = entry.find('=');
  if (first == std::string_view::npos) return {std::string(entry), ""};
  const std::string_view rest = entry.substr(first + 1);
  return {std::string(entry.substr(0, first)), std::string(rest.substr(0, rest.find('=')))};
}

}  // namespace

std::string ReadIniValue(const std::string& path, std::string_view section, std::string_view key,
                         std::string_view defaultValue) {
  std::string value = ProfileString(path, section, key, defaultValue);
  return value.empty() ? std::string(defaultValue) : value;
}

IniSection ReadIniSection(const std::string& path, std::string_view section) {
  IniSection rows;
  std::size_t used = 0;  // characters of the buffer taken, separators included
  try {
    VisitSection(path, section, [&](const Entry& entry) {
      std::string line(entry.key);
      if (entry.value) {
        line += '=';
        line += *entry.value;
      }
      const std::size_t chars = text::CountCodePoints(line);
      if (used + chars + 2 > kBufferSize) return false;  // the entry, its NUL and the final NUL
      used += chars + 1;
      rows.push_back(SplitEntry(line));
      return true;
    });
  } catch (const text::FileError&) {
    rows.clear();
  }
  if (rows.empty()) rows.push_back({"", ""});
  return rows;
}

std::optional<std::string> IniFileReadError(const std::string& path) {
  try {
    text::LineReader reader(path);
    reader.LimitLineLength(kMaxLineBytes);
    std::string line;
    while (reader.ReadLine(line)) {
    }
  } catch (const text::FileError& e) {
    if (e.code().value() == ENOENT) return std::nullopt;
    return e.code().message();
  }
  return std::nullopt;
}

}  // namespace ktx::settings
