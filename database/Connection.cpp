#include "Connection.h"

#include <sqlext.h>

#include <algorithm>
#include <chrono>

#include "DatabaseError.h"

namespace ktx::db {

Connection::Connection() {
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
  if (!SQL_SUCCEEDED(rc)) throw DatabaseError("Cannot allocate an ODBC environment", {});
  rc = SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  db::Check(rc, SQL_HANDLE_ENV, env_, "Cannot select ODBC 3");
}

Connection::~Connection() {
  Close();
  if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

void Connection::Open(const std::string& connectionString, int loginTimeoutSeconds) {
  Close();
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
  db::Check(rc, SQL_HANDLE_ENV, env_, "Cannot allocate an ODBC connection");
  SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeoutSeconds)), 0);
  SQLSetConnectAttr(dbc_, SQL_ATTR_CONNECTION_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeoutSeconds)), 0);
  SQLSMALLINT outLength = 0;
  const std::vector<SocketId> before = NetworkSockets();
  rc = SQLDriverConnect(dbc_, nullptr,
                        reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectionString.c_str())),
                        SQL_NTS, nullptr, 0, &outLength, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    auto records = ReadDiagnostics(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = SQL_NULL_HDBC;
    throw DatabaseError("The database connection could not be opened", std::move(records));
  }
  open_ = true;
  life_ = std::make_shared<int>(0);
  // The sockets the driver opened are the connection's.
  std::vector<SocketId> opened;
  for (const SocketId& socket : NetworkSockets())
    if (std::find(before.begin(), before.end(), socket) == before.end()) opened.push_back(socket);
  watch_ = std::make_unique<CallWatch>();
  watch_->SetSockets(std::move(opened));
  char name[256] = {};
  SQLSMALLINT nameLength = 0;
  if (SQL_SUCCEEDED(SQLGetInfo(dbc_, SQL_DBMS_NAME, name, sizeof name, &nameLength))) dbmsName_ = name;
}

void Connection::Close() noexcept {
  if (dbc_ == SQL_NULL_HDBC) return;
  life_.reset();
  watch_.reset();
  if (open_) SQLDisconnect(dbc_);  // frees every statement of the connection
  SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  dbc_ = SQL_NULL_HDBC;
  open_ = false;
  dbmsName_.clear();
}

bool Connection::IsSqlServer() const { return dbmsName_ == "Microsoft SQL Server"; }

Connection::WatchedCall::WatchedCall(const Connection& connection) : connection_(connection) {
  if (connection_.watchDepth_++ == 0 && connection_.watch_ && connection_.commandTimeout_ > 0)
    connection_.watch_->Arm(std::chrono::seconds(connection_.commandTimeout_ + kAnswerGraceSeconds));
}

Connection::WatchedCall::~WatchedCall() {
  if (--connection_.watchDepth_ == 0 && connection_.watch_) connection_.watch_->Disarm();
}

bool Connection::Dead() const {
  if (watch_ && watch_->Fired()) return true;
  if (dbc_ == SQL_NULL_HDBC || !open_) return false;
  SQLUINTEGER dead = SQL_CD_FALSE;
  return SQL_SUCCEEDED(SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) && dead == SQL_CD_TRUE;
}

DatabaseError Connection::Failure(const std::string& context, SQLSMALLINT handleType, SQLHANDLE handle) const {
  auto records = ReadDiagnostics(handleType, handle);
  if (watch_ && watch_->Fired())
    records.insert(records.begin(), {"HYT00", 0,
                                     "The database did not answer within " +
                                         std::to_string(commandTimeout_ + kAnswerGraceSeconds) +
                                         " seconds; the connection was closed."});
  DatabaseError error(context, std::move(records));
  if (error.Kind() == Fault::None && Dead()) error.SetKind(Fault::ConnectionLost);
  return error;
}

Statement::Statement(const Connection& connection) : connection_(&connection), connectionLife_(connection.Life()) {
  if (!connection.IsOpen()) throw DatabaseError("The database connection is not open", {});
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, connection.Handle(), &stmt_);
  if (!SQL_SUCCEEDED(rc)) throw connection.Failure("Cannot allocate an ODBC statement", SQL_HANDLE_DBC, connection.Handle());
  // A driver that cannot keep a time-out says so in a warning; the watch still applies.
  if (connection.CommandTimeout() > 0)
    SQLSetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(connection.CommandTimeout())), 0);
}

Statement::~Statement() {
  if (stmt_ != SQL_NULL_HSTMT && !connectionLife_.expired()) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
}

void Statement::Check(SQLRETURN rc, const char* context) const {
  if (SQL_SUCCEEDED(rc)) return;
  if (rc == SQL_INVALID_HANDLE || connectionLife_.expired()) db::Check(rc, SQL_HANDLE_STMT, stmt_, context);
  throw connection_->Failure(context, SQL_HANDLE_STMT, stmt_);
}

void Statement::CloseCursor() noexcept {
  if (!connectionLife_.expired()) SQLFreeStmt(stmt_, SQL_CLOSE);
}

}  // namespace ktx::db
