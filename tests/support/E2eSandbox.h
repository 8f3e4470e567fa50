#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/RunProgram.h"
#include "support/TempFolder.h"
#include "support/TestDatabase.h"

namespace ktx::test {

// One section of a settings file: key/value lines in file order (a key may repeat).
using IniSection = std::vector<std::pair<std::string, std::string>>;
// Sections by name; written in name order.
using IniFile = std::map<std::string, IniSection>;

// Sets the first line of the key in the section, or appends a line when the key is not there.
void SetIniValue(IniFile& ini, const std::string& section, const std::string& key, const std::string& value);
// The settings file's text: "[SECTION]" and "KEY=VALUE" lines, each ending in CR LF.
std::string FormatIni(const IniFile& ini);

// A temporary folder holding a copy of the program and its settings file
// (the program's file name + ".INI"), in which the program is run as an
// operator would run it. The settings start out pointing at the test database.
class E2eSandbox {
 public:
  explicit E2eSandbox(const std::filesystem::path& executable, const TestDatabase& database = TestDatabase());

  const std::filesystem::path& Folder() const { return folder_.Path(); }
  const std::filesystem::path& Executable() const { return executable_; }
  std::filesystem::path IniPath() const;

  // [DATABASE] TYPE=POSTGRESQL, SERVER=<host>,<port>, DATABASE, USER ID and
  // PASSWORD of the test database's login role.
  const IniFile& DefaultIni() const { return defaultIni_; }
  // Replaces the settings file.
  void WriteIni(const IniFile& ini) const;

  std::filesystem::path WriteFile(const std::filesystem::path& name, std::string_view bytes) const;
  std::string ReadFile(const std::filesystem::path& name) const;

  // Runs the copy with the folder as working directory. DISPLAY,
  // WAYLAND_DISPLAY and QT_QPA_PLATFORM are removed from its environment
  // unless env sets them.
  ProgramResult Run(const std::vector<std::string>& args, std::chrono::milliseconds timeout = std::chrono::seconds(60),
                    const EnvOverrides& env = {}) const;
  // The same, started in the background (to be signalled or killed midway).
  RunningProgram Start(const std::vector<std::string>& args, const EnvOverrides& env = {}) const;

 private:
  TempFolder folder_;
  std::filesystem::path executable_;
  IniFile defaultIni_;
};

}  // namespace ktx::test
