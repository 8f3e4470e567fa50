#pragma once
// The program's one database connection: an ODBC environment and connection handle, kept
// out of sight (OdbcHandles.h holds them, for the database layer alone).

#include <memory>
#include <string>

namespace ktx::db {

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens the connection; a connection already open is closed first.
  // Throws DatabaseError with the driver's diagnostics when the open fails.
  void Open(const std::string& connectionString, int loginTimeoutSeconds);
  void Close() noexcept;
  bool IsOpen() const { return open_; }

  // The server's product name (SQL_DBMS_NAME), e.g. "PostgreSQL" or "Microsoft SQL Server".
  const std::string& DbmsName() const { return dbmsName_; }
  bool IsSqlServer() const;

  // Lives as long as the connection is open: statements watch it, because closing the
  // connection frees its statements with it.
  std::weak_ptr<const void> Life() const { return life_; }

  // The ODBC handles, for the database layer's own code (OdbcHandles.h).
  struct Handles;
  const Handles& OdbcHandles() const { return *handles_; }

 private:
  std::shared_ptr<const void> life_;
  std::unique_ptr<Handles> handles_;
  bool open_ = false;
  std::string dbmsName_;
};

}  // namespace ktx::db
