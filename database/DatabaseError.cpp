/*
 * Builds DatabaseError from ODBC diagnostic records: its text is the records' messages joined by
 * newlines, or the context alone when there are none, and its fault kind comes from their
 * SQLSTATEs. ReadDiagnostics collects the records of a handle, and Check turns a failed return
 * code into a thrown DatabaseError.
 */
#include "database/DatabaseError.h"

#include "database/OdbcHandles.h"

namespace ktx::db {

namespace {
std::string Describe(const std::string& context, const std::vector<DiagnosticRecord>& records) {
  // With records, the context is left out of the text entirely.
  if (records.empty()) return context;
  std::string text;
  for (const auto& r : records) {
    if (!text.empty()) text += '\n';
    text += r.message;
  }
  return text;
}

Fault FaultOf(const std::vector<DiagnosticRecord>& records) {
  // Time-out states are searched across all records before any class-08 state, so a list holding
  // both 08S01 and HYT00 is TimedOut.
  for (const auto& r : records)
    if (r.sqlState == "HYT00" || r.sqlState == "HYT01" || r.sqlState == "57014") return Fault::TimedOut;
  for (const auto& r : records)
    if (r.sqlState.starts_with("08")) return Fault::ConnectionLost;
  return Fault::None;
}

}  // namespace

DatabaseError::DatabaseError(std::string context, std::vector<DiagnosticRecord> records)
    : std::runtime_error(Describe(context, records)), records_(std::move(records)), fault_(FaultOf(records_)) {}

long DatabaseError::Number() const {
  // A native code of 0 counts as no number, giving -1.
  if (!records_.empty() && records_.front().nativeError != 0) return records_.front().nativeError;
  return -1;
}

std::string DatabaseError::Description() const { return what(); }

std::string DatabaseError::NumberedDescription() const {
  return "Error # " + std::to_string(Number()) + "\r\n" + Description();
}

std::vector<DiagnosticRecord> ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
  std::vector<DiagnosticRecord> records;
  if (handle == SQL_NULL_HANDLE) return records;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // This first call passes no buffer, only to learn the message length.
    SQLRETURN rc = SQLGetDiagRec(handleType, handle, i, state, &native, nullptr, 0, &length);
    // SQL_NO_DATA after the last record ends the loop, as does any failure.
    if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc)) break;
    // One byte more than the length leaves room for the terminator.
    std::string message(static_cast<std::size_t>(length) + 1, '\0');
    rc = SQLGetDiagRec(handleType, handle, i, state, &native,
                       reinterpret_cast<SQLCHAR*>(message.data()),
                       static_cast<SQLSMALLINT>(message.size()), &length);
    if (!SQL_SUCCEEDED(rc)) break;
    // Clamped because the reported length may exceed the buffer; trailing line breaks and blanks
    // are trimmed next.
    message.resize(std::min<std::size_t>(static_cast<std::size_t>(length), message.size() - 1));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
      message.pop_back();
    records.push_back({reinterpret_cast<const char*>(state), static_cast<long>(native), std::move(message)});
  }
  return records;
}

void Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char* context) {
  if (SQL_SUCCEEDED(rc)) return;
  // An invalid handle has no diagnostics to read.
  if (rc == SQL_INVALID_HANDLE) throw DatabaseError(std::string(context) + ": invalid ODBC handle", {});
  throw DatabaseError(context, ReadDiagnostics(handleType, handle));
}

}  // namespace ktx::db
