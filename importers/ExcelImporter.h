#pragma once

#include <cstdint>
#include <string>

#include "importers/ImportConsole.h"
#include "importers/MappingReport.h"

namespace ktx::importers {

enum WorkbookImportResult : std::int16_t {
  kNoWorksheet = -12,     // the worksheet (or the workbook) cannot be opened
  kNoColumnHeaders = -13, // the worksheet has no columns
  kWorkbookNotSaved = -32,  // the results could not be saved: the workbook unchanged
};

// Imports the settings' data worksheet of an Excel 97-2003 workbook: its first row names
// the columns, every following row down to the first empty first cell is submitted, and
// each row's outcome is written into the worksheet's result columns. The workbook is
// replaced only by a complete, flushed copy holding the results.
std::int16_t Import_EXCEL(const std::string& path, ImportContext& context);

// Opens the worksheet and reads its headings as Import_EXCEL does, and reports what each
// column feeds; sends nothing and only reads the workbook. Returns 0, kNoWorksheet or
// kNoColumnHeaders (after its warning).
std::int16_t Check_EXCEL(const std::string& path, ImportContext& context, MappingReport& report);

// The same for an Excel workbook of today (.xlsx), with the same results and messages.
// Only the worksheet part that receives results is written anew; every other part of
// the package is kept as it was stored.
std::int16_t Import_XLSX(const std::string& path, ImportContext& context);
std::int16_t Check_XLSX(const std::string& path, ImportContext& context, MappingReport& report);

}  // namespace ktx::importers
