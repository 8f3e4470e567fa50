// Feeds arbitrary bytes to the settings reader as a settings file.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "settings/IniFile.h"
#include "text/Utf8.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/ktx-settings-fuzz-" + std::to_string(::getpid()) + ".ini";
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                static_cast<std::streamsize>(size));
  // Ask for names that the file itself may hold: its first line split at the first "=".
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string first = bytes.substr(0, bytes.find_first_of("\r\n"));
  const std::string key = first.substr(0, first.find('='));
  for (const std::string& section : {std::string("S"), std::string(), first, key}) {
    const std::string value = ktx::settings::ReadIniValue(path, section, key, "default");
    Check(!value.empty() && ktx::text::IsValidUtf8(value));
    Check(ktx::text::CountCodePoints(value) < 65535);
    const ktx::settings::IniSection rows = ktx::settings::ReadIniSection(path, section);
    Check(!rows.empty());
    std::size_t chars = 0;
    for (const auto& row : rows) {
      Check(ktx::text::IsValidUtf8(row.key) && ktx::text::IsValidUtf8(row.value));
      Check(row.value.find('=') == std::string::npos);
      chars += ktx::text::CountCodePoints(row.key) + ktx::text::CountCodePoints(row.value) + 2;
    }
    Check(chars <= 65535 + rows.size());
  }
  return 0;
}
