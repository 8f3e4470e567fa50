#pragma once

#include <cstdint>
#include <string>

#include "importers/ImportConsole.h"
#include "importers/MappingReport.h"
#include "importers/TextFileImport.h"

namespace ktx::importers {

// Imports a fixed-width text file through the "TXT_" + prefix section of the settings:
// every non-blank line is cut into its fields and submitted; when the definition places
// result fields, a processed copy carrying each row's outcome in those places takes the
// data file's place (or goes to the output directory) once it is complete.
std::int32_t Import_TXT(const std::string& path, ImportContext& context);

// Reads the field definitions and the data file's first line as Import_TXT does, and
// reports what each field feeds; sends nothing and only reads the file. Returns 0 or
// kDataFileUnreadable (after its warning).
std::int32_t Check_TXT(const std::string& path, ImportContext& context, MappingReport& report);

}  // namespace ktx::importers
