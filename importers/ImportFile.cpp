#include "ImportFile.h"

#include <chrono>

#include "CsvImporter.h"
#include "ExcelImporter.h"
#include "TxtImporter.h"

namespace ktx::importers {

std::optional<ImportResult> ImportFile(const std::string& extension, const std::string& path, ImportContext& context) {
  const auto start = std::chrono::steady_clock::now();
  std::optional<int> code;
  if (extension == "XLS") code = Import_EXCEL(path, context);
  if (extension == "XLSX") code = Import_XLSX(path, context);
  if (extension == "CSV") code = Import_CSV(path, context);
  if (extension == "TXT") code = Import_TXT(path, context);
  if (!code) return std::nullopt;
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
