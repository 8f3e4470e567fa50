#include "importers/MappingReport.h"

#include <algorithm>

#include "text/TextCase.h"

namespace ktx::importers {

namespace {

// The notes of entries bound to a parameter: "@maker" takes the user ID, and of two
// entries for one parameter the later one's value is sent. Then the input parameters
// that nothing feeds.
void Complete(MappingReport& report, const std::vector<int>& positions, const db::UploadCommand& command,
              const char* laterWhat) {
  const auto& parameters = command.Parameters();
  for (std::size_t i = 0; i < report.entries.size(); ++i) {
    MappingEntry& entry = report.entries[i];
    if (positions[i] <= 0) continue;
    entry.parameter = parameters[static_cast<std::size_t>(positions[i])].name;
    const auto later = std::find(positions.begin() + static_cast<std::ptrdiff_t>(i) + 1, positions.end(), positions[i]);
    if (entry.parameter == "@maker")
      entry.note = "replaced by the operator's user ID";
    else if (later != positions.end())
      entry.note = std::string("replaced by the later ") + laterWhat + " " +
                   report.entries[static_cast<std::size_t>(later - positions.begin())].name;
  }
  for (std::size_t p = 1; p < parameters.size(); ++p) {
    const auto& parameter = parameters[p];
    if (parameter.direction != db::kInput && parameter.direction != db::kInputOutput) continue;
    if (parameter.name == "@maker") continue;
    if (std::find(positions.begin(), positions.end(), static_cast<int>(p)) == positions.end())
      report.nullParameters.push_back(parameter.name);
  }
  report.procedure = command.ProcedureName();
  report.hasMaker = command.Find("@maker") > 0;
}

}  // namespace

MappingReport ReportColumns(const ColumnMap& map, const db::UploadCommand& command) {
  MappingReport report;
  std::vector<int> positions;
  for (std::size_t i = 0; i < map.columns.size(); ++i) {
    const MappedColumn& column = map.columns[i];
    MappingEntry entry{column.heading, "", column.role, false, "", ""};
    const std::optional<std::size_t>* place = column.role == ColumnRole::Status    ? &map.statusColumn
                                              : column.role == ColumnRole::Message ? &map.messageColumn
                                              : column.role == ColumnRole::Success ? &map.successColumn
                                                                                   : nullptr;
    if (place) {
      entry.resultPlace = *place == i;
      if (!entry.resultPlace)
        entry.note = place->has_value() ? "a later column of that heading receives the outcome"
                                        : "not written: a result heading in the first column does not count";
      if (entry.resultPlace) report.resultColumns.push_back(column.heading);
    }
    report.entries.push_back(std::move(entry));
    positions.push_back(column.parameterPosition);
  }
  Complete(report, positions, command, "column");
  return report;
}

MappingReport ReportFields(const FieldTable& table, const db::UploadCommand& command) {
  MappingReport report;
  report.fixedWidth = true;
  std::vector<int> positions;
  for (const auto& field : table.fields) {
    MappingEntry entry{field.name,
                       std::to_string(field.start) + "," + std::to_string(field.length) + "," + field.type,
                       RoleOfHeading(field.name), false, "", ""};
    if (entry.role != ColumnRole::Data) {
      const ResultPlace& place = entry.role == ColumnRole::Status    ? table.status
                                 : entry.role == ColumnRole::Message ? table.message
                                                                     : table.success;
      // The last key of a result field counts; one at start 0 or below writes nothing.
      const bool last = std::none_of(table.fields.begin() + (&field - table.fields.data()) + 1, table.fields.end(),
                                     [&](const FieldDefinition& f) { return RoleOfHeading(f.name) == entry.role; });
      entry.resultPlace = last && place.start > 0 && place.length > 0;
      if (!last) entry.note = "a later key of that name places the outcome";
      else if (!entry.resultPlace) entry.note = "not written: the place starts before the line or is empty";
      if (last) report.resultColumns.push_back(field.name);
    } else if (!field.CanBeCut()) {
      entry.note = "sent as empty text: the start or length is out of range";
    }
    report.entries.push_back(std::move(entry));
    positions.push_back(ParameterPositionFor(field.name, command));
  }
  Complete(report, positions, command, "field");
  return report;
}

}  // namespace ktx::importers
