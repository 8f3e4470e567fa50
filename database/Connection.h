#pragma once
// The program's one database connection: an ODBC environment and connection handle, kept
// out of sight (OdbcHandles.h holds them, for the database layer alone).

#include <memory>
#include <string>

#include "database/CallWatch.h"
#include "database/DatabaseError.h"

namespace ktx::db {

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The time-out of every call on the connection's statements, in seconds; 0 for none.
  // A call that the driver's own time-out does not end (the server no longer answers
  // at all) is cut kAnswerGraceSeconds later by shutting the connection's sockets down.
  // Applies to statements allocated after it is set.
  void SetCommandTimeout(int seconds) { commandTimeout_ = seconds < 0 ? 0 : seconds; }
  int CommandTimeout() const { return commandTimeout_; }
  static constexpr int kAnswerGraceSeconds = 3;

  // Opens the connection; a connection already open is closed first.
  // Throws DatabaseError with the driver's diagnostics when the open fails.
  void Open(const std::string& connectionString, int loginTimeoutSeconds);
  void Close() noexcept;
  bool IsOpen() const { return open_; }

  // The server's product name (SQL_DBMS_NAME), e.g. "PostgreSQL" or "Microsoft SQL Server".
  const std::string& DbmsName() const { return dbmsName_; }
  bool IsSqlServer() const;

  // Watches one call (or a group of calls) on the connection for its command time-out;
  // nested watches count as the outermost one.
  class WatchedCall {
   public:
    explicit WatchedCall(const Connection& connection);
    ~WatchedCall();
    WatchedCall(const WatchedCall&) = delete;
    WatchedCall& operator=(const WatchedCall&) = delete;

   private:
    const Connection& connection_;
  };

  // The error of a failed call on one of the connection's handles (an ODBC handle type
  // and handle), with the driver's diagnostics. Its Kind() tells a lost connection or a
  // time-out: the driver's SQLSTATE says so, or the connection reports itself dead, or
  // its watch cut the call (then a first record, HYT00, says how long the database was
  // waited for).
  DatabaseError Failure(const std::string& context, short handleType, void* handle) const;
  // True when the driver reports the connection dead or its watch cut a call.
  bool Dead() const;
  // Lives as long as the connection is open: statements watch it, because closing the
  // connection frees its statements with it.
  std::weak_ptr<const void> Life() const { return life_; }

  // The ODBC handles, for the database layer's own code (OdbcHandles.h).
  struct Handles;
  const Handles& OdbcHandles() const { return *handles_; }

 private:
  std::shared_ptr<const void> life_;
  std::unique_ptr<Handles> handles_;
  int commandTimeout_ = 0;
  std::unique_ptr<CallWatch> watch_;
  mutable int watchDepth_ = 0;
  bool open_ = false;
  std::string dbmsName_;
};

}  // namespace ktx::db
