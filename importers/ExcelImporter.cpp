#include "importers/ExcelImporter.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <random>

#include "importers/ResultFile.h"
#include "importers/ResultText.h"
#include "importers/RowBatch.h"
#include "importers/RowSubmission.h"
#include "text/TextBlanks.h"
#include "xls/Workbook.h"
#include "xlsx/Workbook.h"

namespace fs = std::filesystem;

namespace ktx::importers {

namespace {

// The two workbook formats, each with its codec: .xls (Excel 97-2003) and .xlsx. Both
// read into the same cell values and throw the same WorkbookError.
struct XlsFormat {
  using Workbook = xls::Workbook;
  using Worksheet = xls::Worksheet;
};
struct XlsxFormat {
  using Workbook = xlsx::Workbook;
  using Worksheet = xlsx::Worksheet;
};

db::ParameterValue ValueOf(const xls::CellValue& cell) {
  using xls::CellType;
  switch (cell.type) {
    case CellType::Number: return cell.number;
    case CellType::Text: return cell.text;
    case CellType::Boolean: return cell.boolean;
    case CellType::Date: {
      const auto& d = cell.date;
      if (d.hour == 0 && d.minute == 0 && d.second == 0) return db::Date{d.year, d.month, d.day};
      return db::Timestamp{d.year, d.month, d.day, d.hour, d.minute, d.second};
    }
    case CellType::Empty:
    case CellType::Error:  // an error cell holds no value
      break;
  }
  return std::monostate{};
}

// The first cell of a row ends the data when it holds no value (empty, or an error such
// as #N/A, which reads as Null) or only blanks.
bool EndsTheData(const xls::CellValue& first) {
  using xls::CellType;
  return first.type == CellType::Empty || first.type == CellType::Error ||
         (first.type == CellType::Text && text::IsBlank(first.text));
}

// A name for the new copy beside the workbook that no other file has.
std::string TemporaryName(const std::string& path) {
  std::random_device random;
  const fs::path target(path);
  return (target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                                  std::to_string(random()) + ".tmp"))
      .string();
}

// Saves the workbook into a new file beside it and puts that in its place.
template <class Workbook>
void SaveInPlace(const Workbook& workbook, const std::string& path) {
  const std::string temporary = TemporaryName(path);
  try {
    workbook.Save(temporary);
    ReplaceFile(temporary, path);
  } catch (...) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw;
  }
}

// Opens the workbook and its data worksheet, and maps the worksheet's headings. Returns
// 0, kNoWorksheet or kNoColumnHeaders (after a warning saying why).
template <class Format>
std::int16_t OpenDataSheet(const std::string& path, ImportContext& context,
                           std::optional<typename Format::Workbook>& workbook, typename Format::Worksheet*& sheet,
                           ColumnMap& map) {
  ImportConsole& console = context.console;
  const std::string& name = context.ExcelDataSheet;
  const std::string noWorksheet =
      "There is no worksheet with the name '" + name + "' in the specified Excel file (" + path + ").";

  try {
    workbook.emplace(Format::Workbook::Open(path));
    sheet = workbook->FindWorksheet(name);  // an .xlsx worksheet is read here
  } catch (const xls::WorkbookError& e) {
    console.ShowWarning(noWorksheet + "\r\n" + e.what(), "Import");
    return kNoWorksheet;
  }
  if (!sheet) {
    console.ShowWarning(noWorksheet, "Import");
    return kNoWorksheet;
  }
  const std::uint16_t columnCount = sheet->ColumnCount();
  if (columnCount == 0) {
    console.ShowWarning("There are no column headers in the '" + name + "' worksheet in the " + path + " file.",
                        "Import");
    return kNoColumnHeaders;
  }

  std::vector<std::string> headings;
  for (std::uint16_t column = 0; column < columnCount; ++column) headings.push_back(sheet->Heading(column));
  map = MapColumnsToParameters(headings, context.command);
  // A result heading in the first column does not count as a result column.
  for (auto* place : {&map.statusColumn, &map.messageColumn, &map.successColumn})
    if (*place == 0u) place->reset();
  return 0;
}

template <class Format>
std::int16_t CheckWorkbook(const std::string& path, ImportContext& context, MappingReport& report) {
  std::optional<typename Format::Workbook> workbook;
  typename Format::Worksheet* sheet = nullptr;
  ColumnMap map;
  if (const std::int16_t failure = OpenDataSheet<Format>(path, context, workbook, sheet, map); failure != 0)
    return failure;
  report = ReportColumns(map, context.command);
  return 0;
}

template <class Format>
std::int16_t ImportWorkbook(const std::string& path, ImportContext& context) {
  ImportConsole& console = context.console;
  std::optional<typename Format::Workbook> workbook;
  typename Format::Worksheet* sheet = nullptr;
  ColumnMap map;
  if (const std::int16_t failure = OpenDataSheet<Format>(path, context, workbook, sheet, map); failure != 0)
    return failure;
  const std::uint16_t columnCount = sheet->ColumnCount();

  const std::uint32_t total = sheet->RecordCount();
  if (total < 1) {
    console.ShowWarning("No records in spreadsheet to process.", "Import");
    return 0;
  }

  Progress progress(console, static_cast<std::int32_t>(std::min<std::uint32_t>(total, INT32_MAX)));
  const MessageClock clock(context.clock);
  std::vector<db::ParameterValue> values(columnCount);
  std::string unwritten;  // why a result cell could not be written, if one could not
  bool written = false;
  struct EarlyEnd {
    std::uint32_t row;
    RowOutcome outcome;
    std::size_t rowsInFlight;
  };
  std::optional<EarlyEnd> endedEarly;
  RowBatch batch(context.command, context.UserID, context.BatchSize);
  std::uint32_t firstPending = 1;  // the batch holds the rows firstPending, ... in order
  for (std::uint32_t row = 1; row <= total; ++row) {
    const bool lastRow = row == total || EndsTheData(sheet->Cell(row + 1, 0));
    if (EndsTheData(sheet->Cell(row, 0))) break;
    for (std::uint16_t column = 0; column < columnCount; ++column) values[column] = ValueOf(sheet->Cell(row, column));
    SetRowParameters(values, map, context.command);
    batch.Add();
    if (!batch.Full() && !lastRow) continue;

    progress.Advance(static_cast<std::int32_t>(batch.Size()));
    const std::size_t sent = batch.Size();
    std::vector<RowOutcome> outcomes = batch.Submit();
    std::size_t inFlight = 0;
    for (const RowOutcome& outcome : outcomes) inFlight += EndsImport(outcome) ? 1 : 0;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      const std::uint32_t at = firstPending + static_cast<std::uint32_t>(i);
      RowOutcome& outcome = outcomes[i];
      context.tally.Record(at + 1, ResultOf(outcome), outcome.message);  // the row number Excel shows
      try {
        const auto column = [](std::size_t c) { return static_cast<std::uint16_t>(c); };
        if (map.statusColumn) sheet->SetNumber(at, column(*map.statusColumn), outcome.status);
        if (map.messageColumn)
          sheet->SetText(at, column(*map.messageColumn), clock.Stamp(text::ReplaceLineBreaks(outcome.message)));
        if (map.successColumn)
          sheet->SetText(at, column(*map.successColumn), text::ReplaceLineBreaks(outcome.successText));
        written = written || map.HasResultColumns();
      } catch (const xls::WorkbookError& e) {
        if (unwritten.empty()) unwritten = "Row " + std::to_string(at + 1) + ": " + e.what();
      }
      // A lost connection or a call without answer ends the import as Stop does.
      if (EndsImport(outcome) && !endedEarly) endedEarly = EarlyEnd{at + 1, std::move(outcome), inFlight};
    }
    firstPending = row + 1;
    console.ProcessEvents();
    if (console.StopRequested() || endedEarly) {
      std::uint64_t notSent = sent - outcomes.size();  // the batch's rows after an early end
      for (std::uint32_t rest = row + 1; rest <= total && !EndsTheData(sheet->Cell(rest, 0)); ++rest) ++notSent;
      context.tally.NotSent(notSent);
      break;
    }
  }
  progress.Finish();

  if (written) {
    try {
      SaveInPlace(*workbook, path);
    } catch (const std::exception& e) {
      console.ShowWarning("The results could not be saved into " + path + ": " + e.what() +
                              "\r\nThe workbook was left as it was.",
                          "Import");
      return kWorkbookNotSaved;
    }
    if (!unwritten.empty())
      console.ShowWarning("Some results could not be written into " + path + ".\r\n" + unwritten, "Import");
  }
  if (endedEarly) {
    console.ShowWarning(
        EarlyEndWarning(path, "row " + std::to_string(endedEarly->row), endedEarly->outcome, endedEarly->rowsInFlight),
        "Import");
    return kImportEndedEarly;
  }
  return 0;
}

}  // namespace

std::int16_t Import_EXCEL(const std::string& path, ImportContext& context) {
  return ImportWorkbook<XlsFormat>(path, context);
}

std::int16_t Check_EXCEL(const std::string& path, ImportContext& context, MappingReport& report) {
  return CheckWorkbook<XlsFormat>(path, context, report);
}

std::int16_t Import_XLSX(const std::string& path, ImportContext& context) {
  return ImportWorkbook<XlsxFormat>(path, context);
}

std::int16_t Check_XLSX(const std::string& path, ImportContext& context, MappingReport& report) {
  return CheckWorkbook<XlsxFormat>(path, context, report);
}

}  // namespace ktx::importers
