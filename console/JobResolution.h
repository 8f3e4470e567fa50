#pragma once
// Turning the selected file into an import job: prefix, upload procedure, parameter
// list, fixed-width definition and output directory.

#include <optional>
#include <string>

#include "importers/RunState.h"

namespace ktx::console {

enum ResolveStatus : int {
  kResolved = 0,
  kNoFileSelected = -21,
  kFileMissing = -22,
  kNoPrefix = -23,
  kNoProcedure = -24,
  kProcedureNotCompiled = -25,
  kNoTxtDefinition = -26,
  kNoOutputDirectory = -27,
};

// The job values that the resolution leaves for the importers.
struct ImportJob {
  std::string FilePrefix;       // kept from the last success
  std::string OutputDirectory;  // "" unless configured
  std::string UploadProcedureName;
  bool ImportEnabled = false;
};

// Resolves the file at `path` (the selection's full path). `databaseError` receives the
// database's message when reading the parameter list failed (the status is then -25).
ResolveStatus ResolveImportJob(const std::string& path, importers::RunState& state, ImportJob& job,
                     std::string* databaseError = nullptr);

// The message for a resolution status; nothing for success and for -21.
// `path` is the selection's full path, `shownName` the name shown to the operator.
std::optional<std::string> ResolutionMessage(ResolveStatus status, const std::string& path, const std::string& shownName);

// The text after the last dot of the path's file name, upper-cased; "" when none.
std::string UpperExtension(const std::string& path);

}  // namespace ktx::console
