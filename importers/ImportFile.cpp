#include "ImportFile.h"

#include "CsvImporter.h"
#include "DataFileLock.h"
#include "ExcelImporter.h"
#include "TxtImporter.h"

namespace ktx::importers {

namespace {

std::optional<int> RunImporter(const std::string& extension, const std::string& path, ImportContext& context) {
  if (extension == "XLS") return Import_EXCEL(path, context);
  if (extension == "CSV") return Import_CSV(path, context);
  if (extension == "TXT") return Import_TXT(path, context);
  return std::nullopt;
}

}  // namespace

std::optional<int> ImportFile(const std::string& extension, const std::string& path, ImportContext& context) {
  if (extension != "XLS" && extension != "CSV" && extension != "TXT") return std::nullopt;
  const auto lock = DataFileLock::Take(path);
  if (!lock) {
    context.console.ShowWarning("The data file " + path + " is being imported by another run; this run sent nothing.",
                                "Import");
    return kDataFileLocked;
  }
  return RunImporter(extension, path, context);
}

}  // namespace ktx::importers
