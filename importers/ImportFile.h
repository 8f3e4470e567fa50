#pragma once

#include <optional>
#include <string>

#include "importers/ImportConsole.h"
#include "importers/MappingReport.h"
#include "importers/RunCounts.h"

namespace ktx::importers {

// The result when another run is importing the same data file: nothing was sent.
inline constexpr int kDataFileLocked = -33;

// An importer's result and how its rows went.
struct ImportResult {
  int code = 0;
  RunCounts counts;
};

// Imports the file with the importer for its extension (upper-cased: "XLS", "XLSX", "CSV",
// "TXT"), holding the file's DataFileLock throughout. Returns the importer's result,
// kDataFileLocked (after a warning) when another run holds the lock, or nothing when
// no importer reads such files.
std::optional<ImportResult> ImportFile(const std::string& extension, const std::string& path, ImportContext& context);

// Does what the file's importer does up to its first row (opening the file, reading its
// headings or field definitions) and fills `report`; sends nothing and only reads the
// file. Returns 0 or the importer's failure result, or nothing when no importer reads
// such files.
std::optional<int> CheckFile(const std::string& extension, const std::string& path, ImportContext& context,
                             MappingReport& report);

}  // namespace ktx::importers
