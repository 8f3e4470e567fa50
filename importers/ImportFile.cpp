#include "importers/ImportFile.h"

#include <chrono>

#include "importers/CsvImporter.h"
#include "importers/DataFileLock.h"
#include "importers/ExcelImporter.h"
#include "importers/TxtImporter.h"

namespace ktx::importers {

std::optional<ImportResult> ImportFile(const std::string& extension, const std::string& path, ImportContext& context) {
  if (extension != "XLS" && extension != "XLSX" && extension != "CSV" && extension != "TXT") return std::nullopt;
  const auto start = std::chrono::steady_clock::now();
  const auto lock = DataFileLock::Take(path);
  if (!lock) {
    context.console.ShowWarning("The data file " + path + " is being imported by another run; this run sent nothing.",
                                "Import");
    return ImportResult{kDataFileLocked, context.tally.Counts(std::chrono::steady_clock::now() - start)};
  }
  std::optional<int> code;
  if (extension == "XLS") code = Import_EXCEL(path, context);
  if (extension == "XLSX") code = Import_XLSX(path, context);
  if (extension == "CSV") code = Import_CSV(path, context);
  if (extension == "TXT") code = Import_TXT(path, context);
  return ImportResult{*code, context.tally.Counts(std::chrono::steady_clock::now() - start)};
}

std::optional<int> CheckFile(const std::string& extension, const std::string& path, ImportContext& context,
                             MappingReport& report) {
  if (extension == "XLS") return Check_EXCEL(path, context, report);
  if (extension == "XLSX") return Check_XLSX(path, context, report);
  if (extension == "CSV") return Check_CSV(path, context, report);
  if (extension == "TXT") return Check_TXT(path, context, report);
  return std::nullopt;
}

}  // namespace ktx::importers
