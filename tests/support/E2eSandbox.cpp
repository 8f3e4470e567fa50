#include "support/E2eSandbox.h"

#include <algorithm>

namespace ktx::test {
namespace fs = std::filesystem;

namespace {

// The program runs without a display unless the test asks for one.
EnvOverrides WithoutDisplay(const EnvOverrides& env) {
  EnvOverrides merged = env;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) merged.try_emplace(name, std::nullopt);
  return merged;
}

}  // namespace

void SetIniValue(IniFile& ini, const std::string& section, const std::string& key, const std::string& value) {
  IniSection& lines = ini[section];
  const auto line = std::ranges::find(lines, key, &IniSection::value_type::first);
  if (line != lines.end()) {
    line->second = value;
  } else {
    lines.emplace_back(key, value);
  }
}

std::string FormatIni(const IniFile& ini) {
  std::string text;
  for (const auto& [section, lines] : ini) {
    text += "[" + section + "]\r\n";
    for (const auto& [key, value] : lines) text += key + "=" + value + "\r\n";
  }
  return text;
}

E2eSandbox::E2eSandbox(const fs::path& executable, const TestDatabase& database)
    : folder_("ktx-e2e-"), executable_(folder_.Path() / executable.filename()) {
  fs::copy_file(executable, executable_);
  fs::permissions(executable_, fs::perms::owner_all, fs::perm_options::add);
  defaultIni_["DATABASE"] = {
      {"TYPE", "POSTGRESQL"},
      {"SERVER", database.Host() + "," + database.Port()},
      {"DATABASE", database.Database()},
      {"USER ID", database.User()},
      {"PASSWORD", database.Password()},
  };
  WriteIni(defaultIni_);
}

fs::path E2eSandbox::IniPath() const { return executable_.string() + ".INI"; }

void E2eSandbox::WriteIni(const IniFile& ini) const { WriteFileBytes(IniPath(), FormatIni(ini)); }

fs::path E2eSandbox::WriteFile(const fs::path& name, std::string_view bytes) const {
  return folder_.WriteFile(name, bytes);
}

std::string E2eSandbox::ReadFile(const fs::path& name) const { return folder_.ReadFile(name); }

ProgramResult E2eSandbox::Run(const std::vector<std::string>& args, std::chrono::milliseconds timeout,
                              const EnvOverrides& env) const {
  return Start(args, env).Wait(timeout);
}

RunningProgram E2eSandbox::Start(const std::vector<std::string>& args, const EnvOverrides& env) const {
  return RunningProgram(executable_.string(), args, Folder().string(), WithoutDisplay(env));
}

}  // namespace ktx::test
