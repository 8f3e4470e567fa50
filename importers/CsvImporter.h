#pragma once

#include <cstdint>
#include <string>

#include "importers/ImportConsole.h"
#include "importers/MappingReport.h"
#include "importers/TextFileImport.h"

namespace ktx::importers {

// Imports a CSV file: its first line names the columns, every other non-blank line is
// one row. With result columns, a processed copy takes the data file's place (or goes to
// the output directory) once it is complete.
std::int32_t Import_CSV(const std::string& path, ImportContext& context);

// Reads the heading line as Import_CSV does and reports what each column feeds; sends
// nothing and only reads the file. Returns 0 or kDataFileUnreadable (after its warning).
std::int32_t Check_CSV(const std::string& path, ImportContext& context, MappingReport& report);

}  // namespace ktx::importers
