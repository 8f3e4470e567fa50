/*
 * Headings are mapped to the procedure's parameters, each row's values are set into the command
 * and executed, and the procedure's sqlstatus and sqlmsg answer, or the caught database error,
 * becomes a RowOutcome that ResultOf turns into accepted, refused or failed. SetRowParameters
 * resets the inputs left from the previous row before it binds the new ones. Progress shows the
 * running count in the console's caption and bar.
 */
#include "importers/RowSubmission.h"

#include <cmath>
#include <limits>

#include "database/DatabaseError.h"
#include "text/TextCase.h"
#include "text/TextNumber.h"

namespace ktx::importers {

namespace {

// A status text read as a whole 32-bit number; nothing when it is not one.
std::optional<std::int32_t> WholeNumber(const std::string& text) {
  const auto value = text::ParseNumber(text);
  // A fractional value such as 12.5, one beyond the int32 range such as 3000000000, or a NaN
  // (which never equals its own trunc) yields nothing.
  if (!value || *value != std::trunc(*value) || *value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

// Status -1 with answered false, which ResultOf reads as Failed.
RowOutcome Failure(std::string message) { return {-1, std::move(message), {}, false}; }

}  // namespace

RowOutcome ReadAnswer(db::Recordset& answer, const std::string& procedure) {
  // The checks run in order (no columns, missing columns, then no row), and each gives its own
  // failure message.
  if (answer.Columns().empty()) return Failure("The procedure " + procedure + " returned no result.");
  if (!answer.HasColumn("sqlstatus") || !answer.HasColumn("sqlmsg"))
    return Failure("The procedure " + procedure + " did not return the columns sqlstatus and sqlmsg.");
  if (answer.Eof()) return Failure("The procedure " + procedure + " returned no row with sqlstatus and sqlmsg.");
  const auto& statusText = answer.Field("sqlstatus");
  // A NULL status is parsed as an empty text; when that is rejected, the message names it 'NULL'.
  const auto status = WholeNumber(statusText.value_or(""));
  if (!status)
    return Failure("The procedure " + procedure + " returned the status '" + statusText.value_or("NULL") +
                   "', which is not a whole number.");
  RowOutcome outcome{*status, answer.Field("sqlmsg").value_or(""), {}, true};
  // On status 0 the procedure's text moves to successText and the message becomes "OK". Any other
  // status keeps sqlmsg as the message with answered true, so the row counts as Refused.
  if (outcome.status == 0) {
    outcome.successText = std::move(outcome.message);
    outcome.message = "OK";
  }
  return outcome;
}

RowResult ResultOf(const RowOutcome& outcome) {
  if (outcome.status == 0) return RowResult::Accepted;
  return outcome.answered ? RowResult::Refused : RowResult::Failed;
}

ColumnRole RoleOfHeading(const std::string& heading) {
  const std::string upper = text::ToUpper(heading);
  if (upper == kStatusHeading) return ColumnRole::Status;
  if (upper == kMessageHeading) return ColumnRole::Message;
  if (upper == kSuccessHeading) return ColumnRole::Success;
  return ColumnRole::Data;
}

int ParameterPositionFor(const std::string& name, const db::UploadCommand& command) {
  const int position = command.Find("@" + text::ToLower(name));
  // Any non-positive position, the return value at 0 included, becomes -1, so callers test for >
  // 0.
  return position > 0 ? position : -1;
}

ColumnMap MapColumnsToParameters(const std::vector<std::string>& headings, const db::UploadCommand& command) {
  ColumnMap map;
  for (std::size_t i = 0; i < headings.size(); ++i) {
    MappedColumn column{text::ToUpper(headings[i]), RoleOfHeading(headings[i]), -1};
    // Result columns are not bound to parameters. A repeated result heading overwrites the index,
    // so KI_SQLSTATUS at 2 and 5 gives statusColumn 5.
    switch (column.role) {
      case ColumnRole::Status: map.statusColumn = i; break;
      case ColumnRole::Message: map.messageColumn = i; break;
      case ColumnRole::Success: map.successColumn = i; break;
      case ColumnRole::Data: column.parameterPosition = ParameterPositionFor(column.heading, command); break;
    }
    map.columns.push_back(std::move(column));
  }
  return map;
}

void ResetParameters(db::UploadCommand& command) {
  auto& parameters = command.Parameters();
  // Starts at 1 to leave the return value alone; output-only parameters keep their values.
  for (std::size_t i = 1; i < parameters.size(); ++i)
    if (parameters[i].direction == db::kInput || parameters[i].direction == db::kInputOutput)
      parameters[i].value = std::monostate{};
}

RowOutcome ExecuteRow(db::UploadCommand& command, const std::string& userId) {
  if (const int maker = command.Find("@maker"); maker > 0) command.Parameters()[maker].value = userId;
  try {
    db::Recordset answer = command.Execute();
    return ReadAnswer(answer, command.ProcedureName());
  } catch (const db::DatabaseError& e) {
    // Any database error becomes a failure carrying its number and description; answered stays
    // false, and the fault tells EndsImport whether the import must stop.
    return {static_cast<std::int32_t>(e.Number()), e.Description(), {}, false, e.Kind()};
  }
}

std::string EarlyEndWarning(const std::string& path, const std::string& where, const RowOutcome& outcome,
                            std::size_t rowsInFlight) {
  // Any fault besides TimedOut is worded as a lost connection.
  const std::string reason = outcome.fault == db::Fault::TimedOut ? "the database did not answer in time"
                                                                  : "the database connection was lost";
  // With rowsInFlight 64 the text reads "That row and the 63 rows sent with it".
  const std::string rows = rowsInFlight > 1 ? "That row and the " + std::to_string(rowsInFlight - 1) +
                                                  " rows sent with it have their failure; the rows after them"
                                            : "That row has its failure; the rows after it";
  return "The import of " + path + " ended early at " + where + ": " + reason + ".\r\n" + outcome.message + "\r\n" +
         rows + " were not sent and were left as they were.";
}

void SetRowParameters(const std::vector<db::ParameterValue>& values, const ColumnMap& map, db::UploadCommand& command) {
  ResetParameters(command);
  auto& parameters = command.Parameters();
  for (std::size_t i = 0; i < map.columns.size() && i < values.size(); ++i) {
    const int position = map.columns[i].parameterPosition;
    // Unbound columns (-1) and positions past the parameter list are skipped; a later column for
    // the same position overwrites an earlier one.
    if (position > 0 && static_cast<std::size_t>(position) < parameters.size()) parameters[position].value = values[i];
  }
}

RowOutcome SubmitRow(const std::vector<db::ParameterValue>& values, const ColumnMap& map, db::UploadCommand& command,
                     const std::string& userId) {
  SetRowParameters(values, map, command);
  return ExecuteRow(command, userId);
}

Progress::Progress(ImportConsole& console, std::int32_t total) : console_(console), total_(total) {
  console_.SetProgressRange(0, total_);
}

void Progress::NextRow() { Advance(1); }

void Progress::Advance(std::int32_t rows) {
  // After Advance(5) on a total of 100, the caption ends in "(Processing : 5/100)".
  count_ += rows;
  console_.SetCaption(std::string(kApplicationTitle) + " (Processing : " + std::to_string(count_) + "/" +
                      std::to_string(total_) + ")");
  console_.SetProgressValue(count_);
}

void Progress::Finish() { console_.SetCaption(kApplicationTitle); }

}  // namespace ktx::importers
