#include "support/TestDatabase.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "support/RunProgram.h"

namespace ktx::test {

std::string QuoteOdbcValue(std::string_view value) {
  const bool needsBraces = value.find_first_of(";{}") != std::string_view::npos ||
                           (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!needsBraces) return std::string(value);
  std::string quoted = "{";
  for (const char c : value) {
    quoted += c;
    if (c == '}') quoted += '}';
  }
  return quoted + "}";
}

TestDatabase::TestDatabase() {
  const std::pair<const char*, std::string*> variables[] = {
      {"KTX_PG_HOST", &host_},           {"KTX_PG_PORT", &port_},         {"KTX_PG_DB", &database_},
      {"KTX_PG_USER", &user_},           {"KTX_PG_PASSWORD", &password_}, {"KTX_PG_SOCKET_DIR", &socketDir_},
      {"KTX_PG_SUPERUSER", &superuser_}, {"KTX_PG_BIN", &binDir_},
  };
  for (const auto& [name, field] : variables) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
      missing_.emplace_back(name);
    } else {
      *field = value;
    }
  }
}

std::string TestDatabase::WhyUnavailable() const {
  if (missing_.empty()) return {};
  std::string names;
  for (const auto& name : missing_) names += (names.empty() ? "" : ", ") + name;
  return "The test database is not configured: " + names +
         " not set. Start one with scripts/pg-cluster.sh start DIR db/test-fixtures.sql, "
         "then source DIR/env (scripts/test.sh does both).";
}

std::string TestDatabase::OdbcConnectionString() const {
  return "Driver={PostgreSQL Unicode};Server=" + QuoteOdbcValue(host_) + ";Port=" + QuoteOdbcValue(port_) +
         ";Database=" + QuoteOdbcValue(database_) + ";Uid=" + QuoteOdbcValue(user_) +
         ";Pwd=" + QuoteOdbcValue(password_) + ";";
}

std::string TestDatabase::RunPsql(const std::vector<std::string>& extraArgs, const std::string& input) const {
  if (!Available()) throw std::runtime_error(WhyUnavailable());
  std::vector<std::string> args{"-X", "-q",  "-A", "-t",       "-v", "ON_ERROR_STOP=1", "-h", socketDir_,
                                "-p", port_, "-U", superuser_, "-d", database_};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  const ProgramResult result = RunProgram(binDir_ + "/psql", args, {}, std::chrono::minutes(2),
                                          {{"PGOPTIONS", "-c client_min_messages=warning"}}, input);
  if (!result.Exited() || result.exitCode != 0) {
    throw std::runtime_error("psql failed (" + result.Describe() + ")");
  }
  std::string output = result.stdoutText;
  if (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

std::string TestDatabase::Psql(const std::string& sql) const { return RunPsql({}, sql); }

void TestDatabase::RunSqlFile(const std::string& path) const { RunPsql({"-1", "-f", path}, {}); }

int TestDatabase::TerminateAppConnections() const {
  return std::stoi(
      Psql("SELECT count(pg_terminate_backend(pid, 10000)) FROM pg_stat_activity "
           "WHERE usename = '" +
           user_ + "'"));
}

void TestDatabase::ResetData() const { Psql("SELECT reset_test_data();"); }

void TestDatabase::ReloadFixtures() const { RunSqlFile(KTX_SOURCE_DIR "/db/test-fixtures.sql"); }

}  // namespace ktx::test
