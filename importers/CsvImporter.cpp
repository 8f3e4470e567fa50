#include "importers/CsvImporter.h"

#include <algorithm>
#include <map>
#include <memory>

#include "importers/CsvField.h"
#include "text/EncodedLine.h"
#include "text/FileError.h"
#include "text/LineReader.h"
#include "importers/ResultText.h"
#include "importers/RowSubmission.h"
#include "text/Utf8.h"

namespace ktx::importers {

namespace {

// The most columns a heading line may name: far more than any spreadsheet writes, and a
// bound on the memory each row takes.
constexpr std::size_t kMaxColumns = 65536;

// The number of headings in the line, counted up to one past `limit`.
std::size_t CountHeadings(std::string_view line, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t position = 1; position <= line.size() && count <= limit; ++count) ReadCsvField(line, position);
  return count;
}

// The data line with the outcome in its result fields; every other byte of the line stays
// as it stands in the file (line breaks in the values become blanks).
std::string PutOutcome(const DataLine& line, text::Encoding encoding, const ColumnMap& map,
                       const RowOutcome& outcome, const MessageClock& clock) {
  std::map<std::size_t, std::string> values;
  if (map.statusColumn) values[*map.statusColumn] = StatusText(outcome.status);
  if (map.messageColumn) values[*map.messageColumn] = clock.Stamp(outcome.message);
  if (map.successColumn) values[*map.successColumn] = outcome.successText;
  text::EncodedLine edited(line.bytes, encoding);
  WriteCsvFields(edited, values);
  return edited.Bytes();
}

// The file opened and its heading line read.
struct HeadingLine {
  std::unique_ptr<text::LineReader> reader;  // on the line after the headings
  std::string bytes;                         // as they stand in the file
  std::string text;                          // decoded
  std::uint64_t fileSize = 0;
};

// Throws text::FileError.
HeadingLine ReadHeadingLine(const std::string& path) {
  HeadingLine heading;
  std::string ending;
  heading.reader = OpenDataFile(path);
  heading.fileSize = DataFileSize(path);
  heading.reader->ReadLineBytes(heading.bytes, ending);
  heading.text = text::DecodeText(heading.bytes, heading.reader->GetEncoding());
  if (CountHeadings(heading.text, kMaxColumns) > kMaxColumns)
    throw text::FileLimitError(path, "the heading line has more than " + std::to_string(kMaxColumns) + " columns");
  return heading;
}

}  // namespace

std::int32_t Check_CSV(const std::string& path, ImportContext& context, MappingReport& report) {
  try {
    const HeadingLine heading = ReadHeadingLine(path);
    report = ReportColumns(MapColumnsToParameters(ReadCsvHeadings(heading.text), context.command), context.command);
  } catch (const text::FileError& e) {
    return ReportUnreadable(context.console, e);
  }
  return 0;
}

std::int32_t Import_CSV(const std::string& path, ImportContext& context) {
  ImportConsole& console = context.console;
  std::unique_ptr<text::LineReader> reader;
  std::string headingBytes, headingLine;
  std::uint64_t fileSize = 0;
  try {
    HeadingLine heading = ReadHeadingLine(path);
    reader = std::move(heading.reader);
    headingBytes = std::move(heading.bytes);
    headingLine = std::move(heading.text);
    fileSize = heading.fileSize;
  } catch (const text::FileError& e) {
    return ReportUnreadable(console, e);
  }
  Progress progress(console, EstimateRows(fileSize, text::CountCodePoints(headingLine)));
  const std::vector<std::string> headings = ReadCsvHeadings(headingLine);
  const ColumnMap map = MapColumnsToParameters(headings, context.command);
  const MessageClock clock(context.clock);
  std::vector<db::ParameterValue> values(headings.size());
  const text::Encoding encoding = reader->GetEncoding();

  LineImport import{
      std::move(reader), map.HasResultColumns(), headingBytes,
      [&](const DataLine& line) {
        std::vector<std::string> fields = ReadCsvRow(line.text, headings.size());
        std::move(fields.begin(), fields.end(), values.begin());
        SetRowParameters(values, map, context.command);
      },
      [&](const DataLine& line, const RowOutcome& outcome) { return PutOutcome(line, encoding, map, outcome, clock); }};
  return ImportLines(path, context, progress, std::move(import));
}

}  // namespace ktx::importers
