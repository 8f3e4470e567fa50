/*
 * Reads the field definitions from the settings section "TXT_" plus the file prefix and pairs each
 * field that names a procedure parameter with that parameter's position. Import_TXT opens the data
 * file twice. The first open finds the encoding, the size and the first line's length, which set
 * the progress estimate and the result lines' width. The second reader, opened with that encoding,
 * goes to ImportLines with two callbacks: one fills the command's parameters from a line, the
 * other builds that line's result text. Check_TXT makes the same first read and only reports the
 * mapping.
 */
#include "importers/TxtImporter.h"

#include <memory>

#include "text/EncodedLine.h"
#include "text/FileError.h"
#include "importers/FixedWidth.h"
#include "settings/IniFile.h"
#include "text/LineReader.h"
#include "importers/ResultText.h"
#include "importers/RowSubmission.h"
#include "text/Utf8.h"

namespace ktx::importers {

namespace {

// The pointer refers into the FieldTable it was bound from, so that table must outlive the vector,
// as the local table in Import_TXT does.
struct BoundField {
  const FieldDefinition* field;
  int position;  // in the upload command's parameter list
};

// The fields that name a parameter of the procedure, in section order.
std::vector<BoundField> BindFields(const FieldTable& table, const db::UploadCommand& command) {
  std::vector<BoundField> bound;
  for (const auto& field : table.fields)
    if (const int position = ParameterPositionFor(field.name, command); position > 0)
      bound.push_back({&field, position});
  return bound;
}

db::ParameterValue ValueOf(const FieldValue& value) {
  // A parsed date goes to the database as a date; every other field is sent as its text.
  if (value.date) return db::Date{value.date->year, value.date->month, value.date->day};
  return value.text;
}

FieldTable ReadFieldTable(const ImportContext& context) {
  return BuildFieldTable(settings::ReadIniSection(context.INIFileName, "TXT_" + context.FilePrefix));
}

}  // namespace

std::int32_t Check_TXT(const std::string& path, ImportContext& context, MappingReport& report) {
  const FieldTable table = ReadFieldTable(context);
  try {  // the data file must be readable as the import would find it
    std::string line;
    // Reading one line and the size raises the same FileError an import would, so a file the
    // import cannot open is reported here.
    OpenDataFile(path)->ReadLine(line);
    DataFileSize(path);
  } catch (const text::FileError& e) {
    return ReportUnreadable(context.console, e);
  }
  report = ReportFields(table, context.command);
  return 0;
}

std::int32_t Import_TXT(const std::string& path, ImportContext& context) {
  ImportConsole& console = context.console;
  const FieldTable table = ReadFieldTable(context);
  const std::vector<BoundField> bound = BindFields(table, context.command);

  // The first line's length gives the estimate and the result lines' width.
  std::unique_ptr<text::LineReader> reader;
  std::uint64_t fileSize = 0;
  std::size_t firstLineLength = 0;
  try {
    const auto first = OpenDataFile(path);
    fileSize = DataFileSize(path);
    std::string line;
    // Counted in code points, not bytes; an empty file leaves the length 0.
    if (first->ReadLine(line)) firstLineLength = text::CountCodePoints(line);
    // A new reader with the encoding the first one found, so the import reads from the file's
    // start, first line included.
    reader = OpenDataFile(path, first->GetEncoding());
  } catch (const text::FileError& e) {
    return ReportUnreadable(console, e);
  }
  // Each row is taken as the first line's length plus 2, so a 98-character first line counts as
  // 100 per row.
  Progress progress(console, EstimateRows(fileSize, firstLineLength + 2));
  const int width = OutputWidth(firstLineLength, table);

  // Taken before the reader is moved into the import, since the result callback needs it
  // afterwards.
  const text::Encoding encoding = reader->GetEncoding();
  LineImport import{std::move(reader), table.hasResultFields, "",
                    [&](const DataLine& line) {
                      const std::u32string characters = text::DecodeUtf8(line.text);
                      // Each line starts from reset parameters, so a value from the previous line
                      // never reaches a parameter no field fills.
                      ResetParameters(context.command);
                      auto& parameters = context.command.Parameters();
                      for (const auto& [field, position] : bound)
                        parameters[position].value = ValueOf(ReadFieldValue(characters, *field));
                    },
                    [&](const DataLine& line, const RowOutcome& outcome) {
                      // Built from the line's raw bytes in the file's own encoding, so the result
                      // copy keeps the data as it was.
                      return BuildResultLine(text::EncodedLine(line.bytes, encoding), width, table,
                                             StatusText(outcome.status), outcome.message, outcome.successText);
                    }};
  return ImportLines(path, context, progress, std::move(import));
}

}  // namespace ktx::importers
