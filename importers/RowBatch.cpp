/*
 * Add snapshots the upload command's parameters as one row, and Submit sends the held rows, each
 * run that binds alike with its first row as one array call and a lone row as a call of its own,
 * returning outcomes in row order. A failed array is replayed row by row, and a lost connection or
 * timeout stops the submission.
 */
#include "importers/RowBatch.h"

#include <charconv>

#include "settings/IniFile.h"

namespace ktx::importers {

std::size_t BatchSizeSetting(const std::string& settingsFile, const std::string& databaseType) {
  const std::size_t byType = databaseType == "POSTGRESQL" ? 64 : 1;
  const std::string text = settings::ReadIniValue(settingsFile, "DATABASE", "BATCH SIZE", "");
  std::size_t size = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  // Any text that is not wholly a number falls back to the type's default: "12x" stops early and
  // "0" is below 1. A value too big for size_t reports an error, so it also gives the default
  // rather than the cap. "250000" is cut to 100000.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || size < 1) return byType;
  return std::min<std::size_t>(size, 100000);
}

// arrays_ reads size_, which is declared, and so initialised, before it; a size of 0 becomes 1.
RowBatch::RowBatch(db::UploadCommand& command, std::string userId, std::size_t size)
    : command_(command),
      userId_(std::move(userId)),
      size_(std::max<std::size_t>(size, 1)),
      maker_(command.Find("@maker")),
      arrays_(size_ > 1 && command.TakesArrays()) {
  rows_.reserve(size_);
}

void RowBatch::Add() {
  // Set before the copy, so the snapshot holds the operator.
  if (maker_ > 0) command_.Parameters()[maker_].value = userId_;
  db::UploadCommand::ParameterSet values;
  values.reserve(command_.Parameters().size());
  for (const db::Parameter& p : command_.Parameters()) values.push_back(p.value);
  rows_.push_back(std::move(values));
}

bool RowBatch::SubmitOneByOne(std::size_t first, std::size_t end, std::vector<RowOutcome>& outcomes) {
  auto& parameters = command_.Parameters();
  for (std::size_t row = first; row < end; ++row) {
    for (std::size_t i = 0; i < parameters.size() && i < rows_[row].size(); ++i) parameters[i].value = rows_[row][i];
    outcomes.push_back(ExecuteRow(command_, userId_));
    // Rows after the one that ended the import get no outcome.
    if (EndsImport(outcomes.back())) return false;
  }
  return true;
}

std::vector<RowOutcome> RowBatch::Submit() {
  std::vector<RowOutcome> outcomes;
  outcomes.reserve(rows_.size());
  std::size_t first = 0;
  while (first < rows_.size()) {
    // The rows from `first` on that bind alike go as one array.
    std::size_t end = first + 1;
    if (arrays_)
      while (end < rows_.size() && command_.BindAlike(rows_[first], rows_[end])) ++end;
    if (end - first == 1) {
      if (!SubmitOneByOne(first, end, outcomes)) break;
      first = end;
      continue;
    }
    const std::vector<db::UploadCommand::ParameterSet> run(rows_.begin() + static_cast<std::ptrdiff_t>(first),
                                                           rows_.begin() + static_cast<std::ptrdiff_t>(end));
    std::optional<std::vector<db::Recordset>> answers;
    try {
      answers = command_.ExecuteArray(run);
    } catch (const db::DatabaseError& e) {
      if (e.Kind() != db::Fault::None) {
        // Every row of the run shares the failure: a run of 64 gives 64 outcomes, each saying 64
        // rows were in flight.
        for (std::size_t row = first; row < end; ++row) outcomes.push_back(InFlightFailure(e, end - first));
        break;
      }
      // One of the calls failed and the array took no effect: each row on its own.
      if (!SubmitOneByOne(first, end, outcomes)) break;
      first = end;
      continue;
    }
    if (!answers) {
      arrays_ = false;  // answers that cannot be told apart: one call per row from here on
      if (!SubmitOneByOne(first, end, outcomes)) break;
      first = end;
      continue;
    }
    for (db::Recordset& answer : *answers) outcomes.push_back(ReadAnswer(answer, command_.ProcedureName()));
    first = end;
  }
  // Cleared even after a break, so rows that were never sent are dropped rather than kept for the
  // next Submit.
  rows_.clear();
  return outcomes;
}

RowOutcome InFlightFailure(const db::DatabaseError& error, std::size_t rowsInFlight) {
  // answered is false, so ResultOf gives Failed, and the fault is kept, so EndsImport is true.
  RowOutcome outcome{static_cast<std::int32_t>(error.Number()),
                     "This row was sent with " + std::to_string(rowsInFlight) +
                         " rows in one batch whose answer never came: it may or may not have been applied.\n" +
                         error.Description(),
                     {},
                     false,
                     error.Kind()};
  return outcome;
}

}  // namespace ktx::importers
