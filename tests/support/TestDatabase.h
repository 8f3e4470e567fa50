#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ktx::test {

// Writes an ODBC connection-string value so that the driver reads it back
// unchanged: a value holding ";", "{" or "}", or beginning or ending with a
// blank, goes between braces with every "}" doubled; any other value stays as it is.
std::string QuoteOdbcValue(std::string_view value);

// The throwaway warehouse database started by scripts/pg-cluster.sh, as
// described by the KTX_PG_* variables of the environment (source DIR/env).
class TestDatabase {
 public:
  TestDatabase();  // reads the environment

  bool Available() const { return missing_.empty(); }
  // Why the database cannot be used, with the way to provide it; empty when available.
  std::string WhyUnavailable() const;

  const std::string& Host() const { return host_; }
  const std::string& Port() const { return port_; }
  const std::string& Database() const { return database_; }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  const std::string& SocketDir() const { return socketDir_; }
  const std::string& Superuser() const { return superuser_; }
  const std::string& BinDir() const { return binDir_; }

  // Connection string of the application's login role through the
  // "PostgreSQL Unicode" ODBC driver.
  std::string OdbcConnectionString() const;

  // Runs SQL as the superuser with psql over the cluster's Unix socket and
  // returns the unaligned, tuples-only output (fields split by "|", rows by
  // line ends, without the final line end; NULL shows as empty text).
  // Throws std::runtime_error with psql's messages when a statement fails.
  std::string Psql(const std::string& sql) const;
  // Runs a file of SQL as one transaction, like Psql.
  void RunSqlFile(const std::string& path) const;

  // Ends every server session of the application's login role, as a lost
  // connection would, and waits until they are gone; returns how many there were.
  int TerminateAppConnections() const;

  // Empties the warehouse tables and the call log of the test procedures.
  void ResetData() const;
  // Loads db/test-fixtures.sql again, restoring every test procedure and operator.
  void ReloadFixtures() const;

 private:
  std::string RunPsql(const std::vector<std::string>& extraArgs, const std::string& input) const;

  std::string host_, port_, database_, user_, password_, socketDir_, superuser_, binDir_;
  std::vector<std::string> missing_;
};

}  // namespace ktx::test
