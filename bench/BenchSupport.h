#pragma once
// What the import benchmarks share: the database environment of scripts/pg-cluster.sh,
// a child process timed whole with its peak memory, and the reference they compare with,
// a bare loop of prepared ODBC calls.

#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// A variable of the env file of scripts/pg-cluster.sh.
inline std::string Env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) throw std::runtime_error(std::string("missing ") + name + ": source the env file of scripts/pg-cluster.sh");
  return value;
}

// A value for an ODBC connection string.
inline std::string Braced(const std::string& value) {
  std::string out = "{";
  for (char c : value) out += c == '}' ? std::string("}}") : std::string(1, c);
  return out + "}";
}

struct Run {
  double seconds;
  long peakKiB;
  int status;
};

// Runs the command with standard error discarded; its time and peak resident memory.
inline Run RunProcess(const std::vector<std::string>& command) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stderr);
    std::vector<char*> argv;
    for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return {std::chrono::duration<double>(Clock::now() - start).count(), usage.ru_maxrss, WEXITSTATUS(status)};
}

// Throws with the first diagnostic record when rc is no success.
inline void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
  if (SQL_SUCCEEDED(rc)) return;
  SQLCHAR state[6], text[512];
  SQLINTEGER native;
  SQLSMALLINT length;
  SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length);
  throw std::runtime_error(std::string(what) + ": " + reinterpret_cast<char*>(text));
}

// One connection with the call of KI_UPLOAD_NOOP prepared, closed at the end of scope.
struct PreparedNoop {
  explicit PreparedNoop(const std::string& connectionString) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    Check(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connectionString.c_str(), SQL_NTS, nullptr, 0, nullptr,
                           SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, dbc, "connect");
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    Check(SQLPrepare(stmt, (SQLCHAR*)"{call KI_UPLOAD_NOOP(?, ?, ?, ?)}", SQL_NTS), SQL_HANDLE_STMT, stmt, "prepare");
  }
  ~PreparedNoop() {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  PreparedNoop(const PreparedNoop&) = delete;
  PreparedNoop& operator=(const PreparedNoop&) = delete;

  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
};

// The reference of the import benchmarks: one connection, one prepared call of
// KI_UPLOAD_NOOP, four text values per row (CODE, NAME, QTY, maker), the answer's first
// row fetched; one round trip per row.
inline void SequentialLoop(const std::string& connectionString, long rows) {
  PreparedNoop call(connectionString);
  const SQLHSTMT stmt = call.stmt;
  std::string values[4];
  SQLLEN lengths[4];
  for (long i = 0; i < rows; ++i) {
    values[0] = "C" + std::to_string(i);
    values[1] = "Name of row " + std::to_string(i);
    values[2] = std::to_string(i % 1000);
    values[3] = "OPERATOR";
    for (int p = 0; p < 4; ++p) {
      lengths[p] = static_cast<SQLLEN>(values[p].size());
      SQLBindParameter(stmt, p + 1, SQL_PARAM_INPUT, SQL_C_CHAR, p == 2 ? SQL_NUMERIC : SQL_VARCHAR,
                       values[p].size(), 0, values[p].data(), lengths[p], &lengths[p]);
    }
    Check(SQLExecute(stmt), SQL_HANDLE_STMT, stmt, "execute");
    char status[32];
    SQLLEN got;
    if (SQLFetch(stmt) == SQL_SUCCESS) SQLGetData(stmt, 1, SQL_C_CHAR, status, sizeof status, &got);
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
}

}  // namespace bench
