#include "console/JobResolution.h"

#include <array>
#include <filesystem>
#include <utility>

#include "database/DatabaseError.h"
#include "settings/IniFile.h"
#include "text/TextCase.h"

namespace fs = std::filesystem;

namespace ktx::console {

namespace {

constexpr std::array<std::pair<const char*, const char*>, 4> kBuiltInProcedures{{
    {"CLIENT", "KI_UPLOAD_CLIENT"},
    {"CUSTOMER", "KI_UPLOAD_CUSTOMER"},
    {"PRODUCT", "KI_UPLOAD_PRODUCT"},
    {"STOCK", "KI_UPLOAD_STOCK"},
}};

std::string FileName(const std::string& path) { return fs::path(path).filename().string(); }

// The file name without its last extension.
std::string BaseName(const std::string& path) {
  const std::string name = FileName(path);
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool SectionIsEmpty(const settings::IniSection& section) {
  return section.empty() || (section.size() == 1 && section[0].key.empty() && section[0].value.empty());
}

}  // namespace

std::string UpperExtension(const std::string& path) {
  const std::string name = FileName(path);
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : text::ToUpper(name.substr(dot + 1));
}

ResolveStatus ResolveImportJob(const std::string& path, importers::RunState& state, ImportJob& job, std::string* databaseError) {
  job.OutputDirectory.clear();
  job.ImportEnabled = false;
  if (path.empty()) return kNoFileSelected;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return kFileMissing;

  const std::string base = BaseName(path);
  const std::string extension = UpperExtension(path);
  const auto cut = state.FilePrefixDelimiter.empty() ? std::string::npos : base.find(state.FilePrefixDelimiter);
  const std::string prefix = cut == std::string::npos ? base : base.substr(0, cut);
  if (prefix.empty()) return kNoPrefix;

  job.UploadProcedureName = settings::ReadIniValue(state.INIFileName, "SP", prefix, "");
  if (job.UploadProcedureName.empty()) {
    const std::string upper = text::ToUpper(prefix);
    for (const auto& [builtInPrefix, procedure] : kBuiltInProcedures)
      if (upper == builtInPrefix) {
        job.UploadProcedureName = procedure;
        break;
      }
  }
  if (job.UploadProcedureName.empty()) return kNoProcedure;

  try {
    state.objUploadCommand.Prepare(state.objConnection, job.UploadProcedureName);
  } catch (const db::DatabaseError& e) {
    if (databaseError) *databaseError = e.NumberedDescription();
    return kProcedureNotCompiled;
  }
  if (state.objUploadCommand.Parameters().size() < 2) return kProcedureNotCompiled;

  if (extension == "TXT" &&
      SectionIsEmpty(settings::ReadIniSection(state.INIFileName, "TXT" + state.FilePrefixDelimiter + prefix)))
    return kNoTxtDefinition;

  job.OutputDirectory = settings::ReadIniValue(state.INIFileName, "OUTPUT_DIRECTORY", prefix, "");
  if (!job.OutputDirectory.empty() && !fs::is_directory(job.OutputDirectory, ec)) {
    fs::create_directory(job.OutputDirectory, ec);  // one level: its parent must exist
    if (!fs::is_directory(job.OutputDirectory, ec)) return kNoOutputDirectory;
  }

  job.FilePrefix = prefix;
  job.ImportEnabled = true;
  return kResolved;
}

std::optional<std::string> ResolutionMessage(ResolveStatus status, const std::string& path, const std::string& shownName) {
  switch (status) {
    case kFileMissing: return path + " file does not exist.";
    case kNoPrefix: return shownName + " file does not have a valid prefix identifier.";
    case kNoProcedure: return "No stored procedure is defined for " + shownName + " file's prefix.";
    case kProcedureNotCompiled: return std::string("Stored procedure is not compiled in the database.");
    case kNoTxtDefinition: return std::string("TXT file definition does not exist in KTX_Import.INI.");
    case kNoOutputDirectory: return std::string("A specified Output Directory in the KTX_Import.INI file does not exist.");
    default: return std::nullopt;
  }
}

}  // namespace ktx::console
