#pragma once
// Reading the settings file (an INI file). Nothing here writes to it; every call reads
// the file anew. See IniFile.cpp for how the file is read.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ktx::settings {

struct IniEntry {
  std::string key;
  std::string value;
  friend bool operator==(const IniEntry&, const IniEntry&) = default;
};

// The entries of one section in file order. A missing or empty section (and a file
// that cannot be read) gives one entry whose key and value are both "".
using IniSection = std::vector<IniEntry>;

// The value of `key` in `section`; `defaultValue` when the file, the section or the key
// is missing or the value is empty. Never empty unless the default is.
std::string ReadIniValue(const std::string& path, std::string_view section, std::string_view key,
                         std::string_view defaultValue);

// The entries of `section`: each entry's key, and its value up to any second "=".
IniSection ReadIniSection(const std::string& path, std::string_view section);

// Why the file cannot be read, in the system's words ("Permission denied", "Is a
// directory"); nothing when it reads to its end or does not exist. The reads above treat
// such a file as a missing one; this tells the user so.
std::optional<std::string> IniFileReadError(const std::string& path);

}  // namespace ktx::settings
