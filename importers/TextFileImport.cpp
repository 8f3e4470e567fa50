#include "importers/TextFileImport.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cmath>

#include "text/FileError.h"
#include "importers/RowBatch.h"
#include "text/TextBlanks.h"
#include "text/TextEncoding.h"

namespace ktx::importers {

namespace {
// Lines that are no rows (blank ones) held back with a batch, beyond its rows.
constexpr std::size_t kMaxHeldLines = 1024;
}  // namespace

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

namespace {

// A line read and waiting for its batch's answers: a row to send, a row that cannot be
// sent (bytes that do not decode), or a line that is no row and is copied as it stands.
struct PendingLine {
  enum Kind { Row, Undecodable, Copy } kind = Row;
  DataLine line;
  std::string ending;  // as it stands in the file
  std::string copy;    // for a Copy: the bytes the result file gets
};

}  // namespace

std::int32_t ImportLines(const std::string& path, ImportContext& context, Progress& progress, LineImport import) {
  ImportConsole& console = context.console;
  text::LineReader& reader = *import.reader;
  const text::Encoding encoding = reader.GetEncoding();
  const std::string lineEnd = text::EncodeText("\r\n", encoding);
  const bool utf16 = encoding == text::Encoding::Utf16LE || encoding == text::Encoding::Utf16BE;
  std::optional<ResultFile> result;
  struct EarlyEnd {
    std::uint64_t line;
    RowOutcome outcome;
    std::size_t rowsInFlight;
  };
  std::optional<EarlyEnd> endedEarly;
  RowBatch batch(context.command, context.UserID, context.BatchSize);
  std::vector<PendingLine> pending;
  std::size_t pendingRows = 0;

  // Sends the batch and writes each pending line's result in file order. The rows after
  // an early end were not sent: they are copied as they stand and counted as not sent.
  const auto submit = [&] {
    if (pendingRows == 0) {
      for (const PendingLine& p : pending)
        if (result) result->Write(p.copy);
      pending.clear();
      return;
    }
    progress.Advance(static_cast<std::int32_t>(pendingRows));
    std::vector<RowOutcome> outcomes = batch.Submit();
    std::size_t next = 0, inFlight = 0, notSent = 0;
    for (const RowOutcome& outcome : outcomes) inFlight += EndsImport(outcome) ? 1 : 0;
    bool unsent = false;
    for (PendingLine& p : pending) {
      unsent = unsent || (p.kind == PendingLine::Row && next >= outcomes.size());
      if (unsent) {
        if (result) result->Write(p.line.bytes + p.ending);
        if (p.kind != PendingLine::Copy) ++notSent;
        continue;
      }
      if (p.kind == PendingLine::Copy) {
        if (result) result->Write(p.copy);
        continue;
      }
      RowOutcome outcome = p.kind == PendingLine::Row ? std::move(outcomes[next++]) : UndecodableLine(p.line, encoding);
      context.tally.Record(p.line.number, ResultOf(outcome), outcome.message);
      if (result) result->Write(import.resultLine(p.line, outcome) + lineEnd);
      if (EndsImport(outcome) && !endedEarly) endedEarly = EarlyEnd{p.line.number, std::move(outcome), inFlight};
    }
    if (notSent > 0) context.tally.NotSent(notSent);
    pending.clear();
    pendingRows = 0;
    console.ProcessEvents();
  };

  try {
    if (import.withResultFile) {
      result.emplace(path, context.OutputDirectory, context.clock());
      result->Write(text::ByteOrderMark(encoding));
      if (!import.firstResultLine.empty()) result->Write(import.firstResultLine + lineEnd);
    }
    PendingLine read;
    bool stopped = false;
    while (!stopped && reader.ReadLineBytes(read.line.bytes, read.ending)) {
      DataLine& line = read.line;
      line.number = reader.LinesRead();
      line.valid = text::IsValidText(line.bytes, encoding);
      line.text = line.valid ? text::DecodeText(line.bytes, encoding) : std::string();
      if (utf16 && line.bytes.size() % 2 != 0) {
        // The odd last byte of a UTF-16 file is not a row. It stays the copy's last byte
        // (anything after it would split the code units), so the warning reports it.
        console.ShowWarning(UndecodableLine(line, encoding).message, "Import");
        read.kind = PendingLine::Copy;
        read.copy = line.bytes;
      } else if (line.valid && text::IsBlank(line.text)) {  // not a row: copied as it stands
        read.kind = PendingLine::Copy;
        read.copy = line.bytes + lineEnd;
      } else if (line.valid) {
        read.kind = PendingLine::Row;
        import.setParameters(line);
        batch.Add();
      } else {
        read.kind = PendingLine::Undecodable;
      }
      if (read.kind != PendingLine::Copy) ++pendingRows;
      pending.push_back(std::move(read));
      read = PendingLine{};
      // A batch is full with its rows; lines that are no rows are held back only so far.
      if (pendingRows >= batch.Capacity() || pending.size() >= batch.Capacity() + kMaxHeldLines) {
        submit();
        stopped = console.StopRequested() || endedEarly;
      }
    }
    if (!stopped) {
      submit();
      stopped = console.StopRequested() || endedEarly;
    }
    // After a stop (or an early end) the lines not yet read go into the result file byte for byte, so the
    // file that takes the data file's place still holds all of them; the rows among them
    // count as not sent.
    if (stopped) {
      std::uint64_t notSent = 0;
      std::string bytes, ending;
      while (reader.ReadLineBytes(bytes, ending)) {
        if (result) result->Write(bytes + ending);
        if (utf16 && bytes.size() % 2 != 0) continue;  // the odd last byte: no row
        if (!text::IsValidText(bytes, encoding) || !text::IsBlank(text::DecodeText(bytes, encoding))) ++notSent;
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
    console.ShowWarning(EarlyEndWarning(path, "line " + std::to_string(endedEarly->line), endedEarly->outcome,
                                        endedEarly->rowsInFlight),
                        "Import");
    return kImportEndedEarly;
  }
  return 0;
}

}  // namespace ktx::importers
