#include "importers/TextFileImport.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cmath>

#include "text/FileError.h"
#include "text/TextBlanks.h"
#include "text/TextEncoding.h"

namespace ktx::importers {

std::int32_t ReportUnreadable(ImportConsole& console, const std::exception& error) {
  console.SetCaption(kApplicationTitle);
  console.ShowWarning(std::string(error.what()) + "\r\nThe data file was left as it was.", "Import");
  return kDataFileUnreadable;
}

std::int32_t ReportUnwritable(ImportConsole& console, const std::exception& error, const std::string& dataFile) {
  console.SetCaption(kApplicationTitle);
  console.ShowWarning(std::string(error.what()) + "\r\nThe data file " + dataFile + " was left as it was.", "Import");
  return kResultFileFailed;
}

std::unique_ptr<text::LineReader> OpenDataFile(const std::string& path, std::optional<text::Encoding> encoding) {
  auto reader = encoding ? std::make_unique<text::LineReader>(path, *encoding) : std::make_unique<text::LineReader>(path);
  reader->RefuseLinesLongerThan(kMaxLineBytes);
  return reader;
}

std::int32_t EstimateRows(std::uint64_t fileSize, std::uint64_t lineLength) {
  if (lineLength == 0) return 0;
  const double estimate = std::nearbyint(static_cast<double>(fileSize) / static_cast<double>(lineLength));
  return estimate > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(estimate);
}

std::uint64_t DataFileSize(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw text::FileError(errno, "Cannot read", path);
  return static_cast<std::uint64_t>(info.st_size);
}

RowOutcome UndecodableLine(const DataLine& line, text::Encoding encoding) {
  return {-1,
          "Line " + std::to_string(line.number) + " holds bytes that are not valid " +
              std::string(text::EncodingName(encoding)) + "; it was not sent.",
          {}};
}

std::int32_t ImportLines(const std::string& path, ImportContext& context, Progress& progress, LineImport import) {
  ImportConsole& console = context.console;
  text::LineReader& reader = *import.reader;
  const text::Encoding encoding = reader.GetEncoding();
  const std::string lineEnd = text::EncodeText("\r\n", encoding);
  const bool utf16 = encoding == text::Encoding::Utf16LE || encoding == text::Encoding::Utf16BE;
  std::optional<ResultFile> result;
  std::optional<std::pair<std::uint64_t, RowOutcome>> endedEarly;  // the line and its outcome
  try {
    if (import.withResultFile) {
      result.emplace(path, context.OutputDirectory, context.clock());
      result->Write(text::ByteOrderMark(encoding));
      if (!import.firstResultLine.empty()) result->Write(import.firstResultLine + lineEnd);
    }
    DataLine line;
    std::string ending;
    bool stopped = false;
    while (!stopped && reader.ReadLineBytes(line.bytes, ending)) {
      line.number = reader.LinesRead();
      line.valid = text::IsValidText(line.bytes, encoding);
      line.text = line.valid ? text::DecodeText(line.bytes, encoding) : std::string();
      if (utf16 && line.bytes.size() % 2 != 0) {
        // The odd last byte of a UTF-16 file is not a row. It stays the copy's last byte
        // (anything after it would split the code units), so the warning reports it.
        console.ShowWarning(UndecodableLine(line, encoding).message, "Import");
        if (result) result->Write(line.bytes);
        continue;
      }
      if (line.valid && text::IsBlank(line.text)) {  // not a row: copied as it stands
        if (result) result->Write(line.bytes + lineEnd);
        continue;
      }
      progress.NextRow();
      SubmittedLine submitted = import.submitLine(line);
      if (result) result->Write(submitted.resultLine + lineEnd);
      if (EndsImport(submitted.outcome)) endedEarly.emplace(line.number, std::move(submitted.outcome));
      console.ProcessEvents();
      stopped = console.StopRequested() || endedEarly;
    }
    // After a stop (or an early end) the lines not yet read go into the result file byte for byte, so the
    // file that takes the data file's place still holds all of them; the rows among them
    // count as not sent.
    if (stopped) {
      std::uint64_t notSent = 0;
      while (reader.ReadLineBytes(line.bytes, ending)) {
        if (result) result->Write(line.bytes + ending);
        if (utf16 && line.bytes.size() % 2 != 0) continue;  // the odd last byte: no row
        if (!text::IsValidText(line.bytes, encoding) || !text::IsBlank(text::DecodeText(line.bytes, encoding)))
          ++notSent;
      }
      context.tally.NotSent(notSent);
    }
  } catch (const text::FileError& e) {
    return ReportUnreadable(console, e);
  } catch (const ResultFileError& e) {
    return ReportUnwritable(console, e, path);
  }
  progress.Finish();
  import.reader.reset();  // the data file is closed before it is replaced
  if (result) {
    try {
      result->Commit();
    } catch (const ResultFileError& e) {
      return ReportUnwritable(console, e, path);
    }
  }
  if (endedEarly) {
    console.ShowWarning(EarlyEndWarning(path, "line " + std::to_string(endedEarly->first), endedEarly->second),
                        "Import");
    return kImportEndedEarly;
  }
  return 0;
}

}  // namespace ktx::importers
