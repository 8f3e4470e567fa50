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

class DatabaseError : public std::runtime_error {
 public:
  DatabaseError(std::string context, std::vector<DiagnosticRecord> records);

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
};

}  // namespace ktx::db
