#pragma once
// Errors raised by the database layer, with every ODBC diagnostic record kept.

#include <stdexcept>
#include <string>
#include <vector>

namespace ktx::db {

struct DiagnosticRecord {
  std::string sqlState;   // five-character SQLSTATE
  long nativeError = 0;   // the server's or driver's own error number
  std::string message;    // the diagnostic text as the driver gives it
};

// Why a call failed, as far as the import is concerned: anything the database said
// about the row, or the end of the connection's usefulness.
enum class Fault {
  None,            // the database refused or failed the call; the next one may work
  ConnectionLost,  // SQLSTATE class 08, or the connection is dead
  TimedOut,        // HYT00, HYT01, or 57014 (PostgreSQL's cancelled statement, which
                   // psqlODBC's time-out gives)
};

class DatabaseError : public std::runtime_error {
 public:
  // The fault is read from the records' SQLSTATEs.
  DatabaseError(std::string context, std::vector<DiagnosticRecord> records);

  Fault Kind() const { return fault_; }
  void SetKind(Fault fault) { fault_ = fault; }

  const std::vector<DiagnosticRecord>& Records() const { return records_; }
  // The error number shown to the user: the first record's native code when it is
  // not 0, otherwise -1. Never 0.
  long Number() const;
  // The diagnostic texts, one per line; the context when the driver said nothing.
  std::string Description() const;
  // "Error # " and the number, then the description on the next line: how the program
  // shows a database error to the operator.
  std::string NumberedDescription() const;

 private:
  std::vector<DiagnosticRecord> records_;
  Fault fault_ = Fault::None;
};

}  // namespace ktx::db
