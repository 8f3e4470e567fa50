#pragma once
// What every importer shares: headings mapped to the procedure's parameters, one row
// submitted, its outcome decided, and the progress shown.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "importers/ImportConsole.h"
#include "database/DatabaseError.h"
#include "database/ParameterValue.h"
#include "database/UploadCommand.h"

namespace ktx::importers {

enum class ColumnRole { Data, Status, Message, Success };

struct MappedColumn {
  std::string heading;          // upper-cased
  ColumnRole role = ColumnRole::Data;
  int parameterPosition = -1;   // > 0 when the column's value is sent
};

struct ColumnMap {
  std::vector<MappedColumn> columns;           // in file order
  std::optional<std::size_t> statusColumn;     // 0-based; the later of two equal headings
  std::optional<std::size_t> messageColumn;
  std::optional<std::size_t> successColumn;
  bool HasResultColumns() const { return statusColumn || messageColumn || successColumn; }
};

// The three result headings.
inline constexpr const char* kStatusHeading = "KI_SQLSTATUS";
inline constexpr const char* kMessageHeading = "KI_SQLMSG";
inline constexpr const char* kSuccessHeading = "KI_SQLMSG_OK";

// The role of a heading (compared upper-cased).
ColumnRole RoleOfHeading(const std::string& heading);

// Position of the parameter named "@" + the name in lower case (exact comparison);
// -1 when none. Position 0, the return value, counts as none.
int ParameterPositionFor(const std::string& name, const db::UploadCommand& command);

ColumnMap MapColumnsToParameters(const std::vector<std::string>& headings, const db::UploadCommand& command);

struct RowOutcome {
  std::int32_t status = 0;   // 0 = accepted
  std::string message;       // "OK" when accepted, else the procedure's or the error's text
  std::string successText;   // the procedure's own message when accepted, else ""
  bool answered = false;     // the procedure answered with a status of its own
  db::Fault fault = db::Fault::None;  // the call lost the connection or was not answered
};

// Accepted for status 0, refused for another status the procedure answered, else failed.
RowResult ResultOf(const RowOutcome& outcome);

// The result of an import that a lost connection or a call without answer ended after
// one row: that row has its failure, every later row is left as it was.
inline constexpr std::int32_t kImportEndedEarly = -34;

// True when no further row can be sent after this one.
inline bool EndsImport(const RowOutcome& outcome) { return outcome.fault != db::Fault::None; }

// The warning after such an end; `where` names the row ("line 7", "row 7"), the first of
// the rowsInFlight rows that were sent together and share its failure.
std::string EarlyEndWarning(const std::string& path, const std::string& where, const RowOutcome& outcome,
                            std::size_t rowsInFlight = 1);

// Every input parameter (positions 1 and on) set to Null.
void ResetParameters(db::UploadCommand& command);

// Sets "@maker", executes the call with the parameters' current values and decides the
// outcome. A failed call, or an answer without a "sqlstatus" and "sqlmsg" row or with a
// status that is not a whole number, is a failure (never status 0).
RowOutcome ExecuteRow(db::UploadCommand& command, const std::string& userId);

// A procedure's answer read as a row's outcome: status and message from the first row's
// "sqlstatus" and "sqlmsg"; a failure (never status 0) without them or with a status
// that is not a whole number.
RowOutcome ReadAnswer(db::Recordset& answer, const std::string& procedure);

// Parameters reset, then each bound column's value set (the later of two columns for the
// same parameter wins): the values one row is sent with, "@maker" aside.
void SetRowParameters(const std::vector<db::ParameterValue>& values, const ColumnMap& map, db::UploadCommand& command);

// One row: parameters reset, each bound column's value set (the later of two columns for
// the same parameter wins), then executed as ExecuteRow.
RowOutcome SubmitRow(const std::vector<db::ParameterValue>& values, const ColumnMap& map,
                     db::UploadCommand& command, const std::string& userId);

// The caption and progress bar while rows are submitted.
class Progress {
 public:
  Progress(ImportConsole& console, std::int32_t total);
  // The next row is taken: n + 1, shown in the caption and on the bar.
  void NextRow();
  // The next rows are taken together (a batch): n + rows, shown once.
  void Advance(std::int32_t rows);
  std::int32_t Count() const { return count_; }
  // The caption back to the application title.
  void Finish();

 private:
  ImportConsole& console_;
  std::int32_t total_;
  std::int32_t count_ = 0;
};

}  // namespace ktx::importers
