#include "startup/Main.h"

#include <charconv>
#include <filesystem>

#include "startup/CommandLine.h"
#include "database/ConnectDatabase.h"
#include "settings/IniFile.h"
#include "database/SignIn.h"

namespace fs = std::filesystem;

namespace ktx::startup {

std::string SettingsFilePath(const std::string& executablePath) {
  const fs::path program(executablePath);
  return (program.parent_path() / program.stem()).string() + ".INI";
}

namespace {

bool FileExists(const std::string& path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored);
}

// The data file's folder and name; a bare name is looked for beside the program.
void ResolveDataFile(importers::RunState& state) {
  if (state.DataFilePath.empty()) {
    state.DataFolder = state.ProgramFolder;
    state.DataFileName.clear();
    return;
  }
  fs::path path(state.DataFilePath);
  state.DataFolder = path.parent_path().string();
  if (state.DataFolder.empty()) {
    state.DataFilePath = (fs::path(state.ProgramFolder) / path).string();
    state.DataFolder = state.ProgramFolder;
  }
  state.DataFileName = fs::path(state.DataFilePath).filename().string();
}

// [DATABASE] COMMAND TIMEOUT: the seconds a database call may take, 0 for no limit.
// Anything but a whole number from 0 on gives the default.
int CommandTimeoutSetting(const std::string& settingsFile) {
  constexpr int kDefaultSeconds = 30;
  const std::string text = settings::ReadIniValue(settingsFile, "DATABASE", "COMMAND TIMEOUT", "30");
  int seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size() || seconds < 0) return kDefaultSeconds;
  return seconds;
}

// Ends a failed start: a warning in an interactive run; in an unattended run the exit
// code, with the same words on standard error for whoever reads the job's log.
int Fail(importers::RunState& state, StartupUi& ui, int exitCode, const std::string& message, const std::string& title) {
  db::CloseDatabase(state.objConnection);
  ui.ShowWarning(message, title);
  return state.Unattended ? exitCode : 0;
}

}  // namespace

int Main(const std::vector<std::string>& arguments, const std::string& executablePath, StartupUi& ui) {
  importers::RunState state;
  const CommandLine line = ParseCommandLine(arguments);
  state.DataFilePath = line.DataFilePath;
  state.UserID = line.UserID;
  state.Password = line.Password;
  state.Unattended = line.Unattended;
  state.Summary = line.Summary;
  state.Check = line.Check;

  state.ProgramFolder = fs::path(executablePath).parent_path().string();
  state.INIFileName = SettingsFilePath(executablePath);
  state.FilePrefixDelimiter = settings::ReadSettingsRecord(state.INIFileName, state.objINIFile);
  // An unreadable file gives the defaults, as a missing one does; unlike a missing one it
  // is most likely a mistake (permissions), so the user hears of it.
  if (const auto reason = settings::IniFileReadError(state.INIFileName))
    ui.ShowWarning("Cannot read the settings file " + state.INIFileName + ": " + *reason +
                       "; built-in defaults are used",
                   "Settings");

  const auto& ini = state.objINIFile;
  const WarningFn showWarning = [&ui](const std::string& message, const std::string& title) {
    ui.ShowWarning(message, title);
  };
  state.objConnection.SetCommandTimeout(CommandTimeoutSetting(state.INIFileName));
  if (db::ConnectDatabase(state.objConnection, ini.DATABASE_Type, ini.DATABASE_Server, ini.DATABASE_DB_Name,
                          ini.DATABASE_User_ID, ini.DATABASE_Password, showWarning,
                          {ini.DATABASE_Encrypt, ini.DATABASE_CA_File}) != 0)
    return Fail(state, ui, kCannotConnect,
                "Error! Cannot connect to " + ini.DATABASE_DB_Name + " database.\r\nPlease check KTX_Import.INI file parameters.",
                "Database Login");

  if (state.UserID.empty() || state.Password.empty()) {
    const auto entered = ui.RunSignInDialog({state.UserID, state.Password});
    if (!entered) {
      db::CloseDatabase(state.objConnection);
      return 0;  // cancelled: the program ends without a message
    }
    state.UserID = entered->UserID;
    state.Password = entered->Password;
  }

  if (db::CheckSignIn(state.objConnection, state.UserID, state.Password, showWarning) != 0)
    return Fail(state, ui, kInvalidLogin, "Error! Invalid login.", "Login");
  if (!db::CheckImportRight(state.objConnection, state.UserID, showWarning))
    return Fail(state, ui, kNotAuthorised,
                "Error! User " + state.UserID + " is not authorised to perform File Import.", "Login Permissions");

  ResolveDataFile(state);
  if (!state.DataFilePath.empty() && !FileExists(state.DataFilePath) && state.Unattended)
    return Fail(state, ui, kNoDataFile, state.DataFilePath + " file does not exist.", "Import");

  const int exitStatus = ui.RunMainWindow(state);
  db::CloseDatabase(state.objConnection);
  return exitStatus;
}

}  // namespace ktx::startup
