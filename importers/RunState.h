#pragma once
// The run state: the values that start-up establishes and the console and importers read.

#include <string>

#include "database/Connection.h"
#include "settings/SettingsRecord.h"
#include "database/UploadCommand.h"

namespace ktx::importers {

struct RunState {
  db::Connection objConnection;
  settings::clsKI_INIFile objINIFile;
  std::string INIFileName;
  std::string ProgramFolder;  // the folder that holds the executable
  std::string DataFilePath;
  std::string DataFolder;
  std::string DataFileName;
  std::string UserID;
  std::string Password;
  bool Unattended = false;
  bool Summary = false;  // "--summary"
  bool Check = false;    // "--check"
  std::string FilePrefixDelimiter;
  db::UploadCommand objUploadCommand;
};

}  // namespace ktx::importers
