#pragma once

#include <string>
#include <vector>

#include "importers/RunState.h"
#include "startup/StartupUi.h"

namespace ktx::startup {

// Exit codes of an unattended run that ends during start-up.
enum StartupExit : int {
  kCannotConnect = -1,
  kInvalidLogin = -2,
  kNoDataFile = -3,
  kNotAuthorised = -4,
};

// The start-up sequence: command line, settings, connection, sign-in, import right,
// data file; then the main window. `arguments` are the program's arguments after its
// name; `executablePath` is the real path of the running program. Returns the process
// exit status.
int Main(const std::vector<std::string>& arguments, const std::string& executablePath, StartupUi& ui);

// The settings file of a program: its folder, "/", its name without extension, ".INI".
std::string SettingsFilePath(const std::string& executablePath);

}  // namespace ktx::startup
