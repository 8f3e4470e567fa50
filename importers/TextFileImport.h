#pragma once
// What the CSV and fixed-width importers share about their files: how a failure is
// reported, the row estimate, and copying the lines a stopped import did not read.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "importers/ImportConsole.h"
#include "text/LineReader.h"
#include "importers/ResultFile.h"
#include "importers/RowSubmission.h"

namespace ktx::importers {

// Results besides 0 that the CSV and text importers return.
enum FileImportResult : std::int32_t {
  kDataFileUnreadable = -31,  // the data file could not be opened or read: nothing changed
  kResultFileFailed = -32,    // the result file could not be written: the data file unchanged
};

// Shows why the data file could not be read and returns kDataFileUnreadable.
std::int32_t ReportUnreadable(ImportConsole& console, const std::exception& error);
// Shows why the result file could not be written and returns kResultFileFailed.
std::int32_t ReportUnwritable(ImportConsole& console, const std::exception& error, const std::string& dataFile);

// The longest line a CSV or text data file may have, in bytes as stored: more than a
// workbook row can hold (256 cells of 32767 characters), and a bound on the memory one
// line takes.
inline constexpr std::size_t kMaxLineBytes = 32 << 20;

// Opens a data file for reading line by line, in `encoding` or the one detected; a line
// longer than kMaxLineBytes is refused with text::FileLimitError. Throws text::FileError.
std::unique_ptr<text::LineReader> OpenDataFile(const std::string& path,
                                               std::optional<text::Encoding> encoding = std::nullopt);

// size / length, rounded half to even; 0 when length is 0.
std::int32_t EstimateRows(std::uint64_t fileSize, std::uint64_t lineLength);

// The file's size in bytes. Throws text::FileError.
std::uint64_t DataFileSize(const std::string& path);

// One line of a data file as the line loop hands it to an importer.
struct DataLine {
  std::uint64_t number = 0;  // 1-based, in the file
  std::string bytes;         // as they stand in the file, without the line end
  bool valid = true;         // every byte decodes in the file's encoding
  std::string text;          // the decoded line (UTF-8); empty when not valid
};

// The outcome of a line holding bytes that do not decode: it is not sent, and its
// message names the line and the encoding.
RowOutcome UndecodableLine(const DataLine& line, text::Encoding encoding);

// The part of a CSV or fixed-width import after its first look at the file: every
// non-blank line submitted in turn (in batches of the context's BatchSize), and with a
// result file, its processed copy.
struct LineImport {
  std::unique_ptr<text::LineReader> reader;  // positioned on the first line to submit
  bool withResultFile = false;
  std::string firstResultLine;  // bytes written as they stand (and CR LF) before the rows' lines
  // Sets the upload command's parameters for a non-blank line whose bytes all decode.
  std::function<void(const DataLine& line)> setParameters;
  // The line's line of the result file for its outcome (bytes in the file's encoding,
  // without line end); called only with a result file.
  std::function<std::string(const DataLine& line, const RowOutcome& outcome)> resultLine;
};

// Runs the line loop: progress, events and Stop after each batch, the unread lines copied
// after a stop, and at the end the result file put in the data file's place. In the
// result file every line ends with CR LF, and a blank line is copied as it stands.
// A row whose call lost the connection or was not answered ends the loop as Stop does.
// Each row's outcome is counted in the context's tally.
// Returns 0, kDataFileUnreadable, kResultFileFailed or kImportEndedEarly, after a
// warning saying why.
std::int32_t ImportLines(const std::string& path, ImportContext& context, Progress& progress, LineImport import);

}  // namespace ktx::importers
