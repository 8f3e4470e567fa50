#pragma once
// What a file's headings (or a fixed-width file's field definitions) feed, as the import
// would bind them, for a check that sends nothing.

#include <string>
#include <vector>

#include "importers/FixedWidth.h"
#include "importers/RowSubmission.h"
#include "database/UploadCommand.h"

namespace ktx::importers {

struct MappingEntry {
  std::string name;        // the heading upper-cased, or the field's key as written
  std::string definition;  // a field's "start,length,type"; "" for a heading
  ColumnRole role = ColumnRole::Data;
  bool resultPlace = false;  // a result column or field that receives the row's outcome
  std::string parameter;   // the parameter it feeds; "" for none
  std::string note;        // why its value does not arrive as it stands; "" when it does
};

struct MappingReport {
  std::string procedure;
  bool fixedWidth = false;               // entries are field definitions, not headings
  std::vector<MappingEntry> entries;     // in file (or section) order
  std::vector<std::string> nullParameters;  // input parameters nothing feeds, "@maker" aside
  bool hasMaker = false;                 // the procedure has "@maker"
  std::vector<std::string> resultColumns;   // the result headings (or fields) that receive outcomes
};

// The report of a CSV file's or a worksheet's columns as MapColumnsToParameters mapped them.
MappingReport ReportColumns(const ColumnMap& map, const db::UploadCommand& command);

// The report of a fixed-width definition: fields bound as the text importer binds them.
MappingReport ReportFields(const FieldTable& table, const db::UploadCommand& command);

}  // namespace ktx::importers
