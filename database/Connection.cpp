#include "Connection.h"

#include <atomic>

#include "DatabaseError.h"
#include "OdbcHandles.h"

namespace ktx::db {

namespace {
std::atomic<std::size_t> liveHandles{0};
}  // namespace

void detail::NoteAllocated() noexcept { ++liveHandles; }
void detail::NoteFreed() noexcept { --liveHandles; }
std::size_t LiveOdbcHandles() { return liveHandles; }

SetEnvAttrFunction setEnvAttr = SQLSetEnvAttr;

Connection::Connection() : handles_(std::make_unique<Handles>()) {
  handles_->env = EnvironmentHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, "Cannot allocate an ODBC environment");
  const SQLRETURN rc = setEnvAttr(handles_->env.Get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  db::Check(rc, SQL_HANDLE_ENV, handles_->env.Get(), "Cannot select ODBC 3");
}

Connection::~Connection() { Close(); }

void Connection::Open(const std::string& connectionString, int loginTimeoutSeconds) {
  Close();
  ConnectionHandle dbc(SQL_HANDLE_ENV, handles_->env.Get(), "Cannot allocate an ODBC connection");
  SQLSetConnectAttr(dbc.Get(), SQL_ATTR_LOGIN_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeoutSeconds)), 0);
  SQLSetConnectAttr(dbc.Get(), SQL_ATTR_CONNECTION_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeoutSeconds)), 0);
  SQLSMALLINT outLength = 0;
  const SQLRETURN rc = SQLDriverConnect(dbc.Get(), nullptr,
                                        reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectionString.c_str())),
                                        SQL_NTS, nullptr, 0, &outLength, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    throw DatabaseError("The database connection could not be opened", ReadDiagnostics(SQL_HANDLE_DBC, dbc.Get()));
  }
  handles_->dbc = std::move(dbc);
  open_ = true;
  life_ = std::make_shared<int>(0);
  char name[256] = {};
  SQLSMALLINT nameLength = 0;
  if (SQL_SUCCEEDED(SQLGetInfo(handles_->dbc.Get(), SQL_DBMS_NAME, name, sizeof name, &nameLength))) dbmsName_ = name;
}

void Connection::Close() noexcept {
  if (!handles_->dbc) return;
  life_.reset();
  if (open_) SQLDisconnect(handles_->dbc.Get());  // frees every statement of the connection
  handles_->dbc.Free();
  open_ = false;
  dbmsName_.clear();
}

bool Connection::IsSqlServer() const { return dbmsName_ == "Microsoft SQL Server"; }

Statement::Statement(const Connection& connection) : connectionLife_(connection.Life()) {
  if (!connection.IsOpen()) throw DatabaseError("The database connection is not open", {});
  stmt_ = StatementHandle(SQL_HANDLE_DBC, DbcHandle(connection), "Cannot allocate an ODBC statement");
}

Statement::~Statement() {
  if (connectionLife_.expired()) stmt_.Forget();  // freed with its connection
}

void Statement::Check(SQLRETURN rc, const char* context) const {
  db::Check(rc, SQL_HANDLE_STMT, stmt_.Get(), context);
}

void Statement::CloseCursor() noexcept {
  if (!connectionLife_.expired()) SQLFreeStmt(stmt_.Get(), SQL_CLOSE);
}

}  // namespace ktx::db
