/*
 * Wraps the ODBC environment and connection handles, counts live handles, and pairs each open
 * connection with a CallWatch over the sockets the driver opened. Open finds those sockets by
 * comparing the socket lists taken before and after the connect. WatchedCall arms the watch for
 * the outermost of nested calls, and Failure and Dead fold a fired watch into errors and liveness.
 * Statements hold a weak pointer to life_, which Close resets before disconnecting, so a statement
 * outliving its connection neither uses nor frees its handle.
 */
#include "database/Connection.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <type_traits>

#include "database/CallWatch.h"
#include "database/DatabaseError.h"
#include "database/OdbcHandles.h"

namespace ktx::db {

namespace {
std::atomic<std::size_t> liveHandles{0};
}  // namespace

void detail::NoteAllocated() noexcept { ++liveHandles; }
void detail::NoteFreed() noexcept { --liveHandles; }
std::size_t LiveOdbcHandles() { return liveHandles; }

// The constructor calls through this replaceable pointer rather than SQLSetEnvAttr directly.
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
  // The same seconds bound the login and, as the connection time-out, other requests on the
  // connection that are not queries.
  SQLSetConnectAttr(dbc.Get(), SQL_ATTR_LOGIN_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeoutSeconds)), 0);
  SQLSetConnectAttr(dbc.Get(), SQL_ATTR_CONNECTION_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeoutSeconds)), 0);
  SQLSMALLINT outLength = 0;
  // Taken before the connect, so that sockets missing from this list but present afterwards are
  // the ones the connect opened.
  const std::vector<SocketId> before = NetworkSockets();
  const SQLRETURN rc = SQLDriverConnect(dbc.Get(), nullptr,
                                        reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectionString.c_str())),
                                        SQL_NTS, nullptr, 0, &outLength, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    throw DatabaseError("The database connection could not be opened", ReadDiagnostics(SQL_HANDLE_DBC, dbc.Get()));
  }
  // The handle is kept only on success; on failure the exception leaves with dbc still local.
  handles_->dbc = std::move(dbc);
  open_ = true;
  // A fresh token per open, so statements from an earlier open see theirs expired.
  life_ = std::make_shared<int>(0);
  // The sockets the driver opened are the connection's.
  std::vector<SocketId> opened;
  for (const SocketId& socket : NetworkSockets())
    if (std::find(before.begin(), before.end(), socket) == before.end()) opened.push_back(socket);
  watch_ = std::make_unique<CallWatch>();
  watch_->SetSockets(std::move(opened));
  char name[256] = {};
  SQLSMALLINT nameLength = 0;
  // If SQLGetInfo fails, dbmsName_ stays empty, which Close cleared, so IsSqlServer is false.
  if (SQL_SUCCEEDED(SQLGetInfo(handles_->dbc.Get(), SQL_DBMS_NAME, name, sizeof name, &nameLength))) dbmsName_ = name;
}

void Connection::Close() noexcept {
  if (!handles_->dbc) return;
  // Statements see expiry first; resetting the watch joins its thread before the disconnect, so no
  // shutdown can reach a descriptor the disconnect releases.
  life_.reset();
  watch_.reset();
  if (open_) SQLDisconnect(handles_->dbc.Get());  // frees every statement of the connection
  handles_->dbc.Free();
  open_ = false;
  dbmsName_.clear();
}

bool Connection::IsSqlServer() const { return dbmsName_ == "Microsoft SQL Server"; }

Connection::WatchedCall::WatchedCall(const Connection& connection) : connection_(connection) {
  // Only the step from depth 0 to 1 arms the watch; with commandTimeout_ 30 it arms 33 seconds.
  // The depth counts even without a watch, so the destructor stays balanced.
  if (connection_.watchDepth_++ == 0 && connection_.watch_ && connection_.commandTimeout_ > 0)
    connection_.watch_->Arm(std::chrono::seconds(connection_.commandTimeout_ + kAnswerGraceSeconds));
}

Connection::WatchedCall::~WatchedCall() {
  if (--connection_.watchDepth_ == 0 && connection_.watch_) connection_.watch_->Disarm();
}

bool Connection::Dead() const {
  // A fired watch means dead whatever the driver reports, and is checked before the open test.
  if (watch_ && watch_->Fired()) return true;
  if (!handles_->dbc || !open_) return false;
  SQLUINTEGER dead = SQL_CD_FALSE;
  return SQL_SUCCEEDED(SQLGetConnectAttr(handles_->dbc.Get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) && dead == SQL_CD_TRUE;
}

static_assert(std::is_same_v<SQLSMALLINT, short> && std::is_same_v<SQLHANDLE, void*>,
              "Connection::Failure names the ODBC handle types by their plain types");

DatabaseError Connection::Failure(const std::string& context, short handleType, void* handle) const {
  auto records = ReadDiagnostics(handleType, handle);
  // The added HYT00 record comes first, so the kind is TimedOut and Number, reading its native 0,
  // gives -1.
  if (watch_ && watch_->Fired())
    records.insert(records.begin(), {"HYT00", 0,
                                     "The database did not answer within " +
                                         std::to_string(commandTimeout_ + kAnswerGraceSeconds) +
                                         " seconds; the connection was closed."});
  DatabaseError error(context, std::move(records));
  // Only when the SQLSTATEs name no fault does a dead connection make it ConnectionLost.
  if (error.Kind() == Fault::None && Dead()) error.SetKind(Fault::ConnectionLost);
  return error;
}

Statement::Statement(const Connection& connection) : connection_(&connection), connectionLife_(connection.Life()) {
  if (!connection.IsOpen()) throw DatabaseError("The database connection is not open", {});
  stmt_ = StatementHandle(SQL_HANDLE_DBC, DbcHandle(connection), "Cannot allocate an ODBC statement");
  // A driver that cannot keep a time-out says so in a warning; the watch still applies.
  if (connection.CommandTimeout() > 0)
    SQLSetStmtAttr(stmt_.Get(), SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(connection.CommandTimeout())), 0);
}

Statement::~Statement() {
  // The disconnect already freed this statement, so its handle is forgotten rather than freed
  // twice.
  if (connectionLife_.expired()) stmt_.Forget();  // freed with its connection
}

void Statement::Check(SQLRETURN rc, const char* context) const {
  if (SQL_SUCCEEDED(rc)) return;
  // For an invalid handle or an expired connection, db::Check throws with the statement's own
  // diagnostics, so the line below is not reached.
  if (rc == SQL_INVALID_HANDLE || connectionLife_.expired()) db::Check(rc, SQL_HANDLE_STMT, stmt_.Get(), context);
  throw connection_->Failure(context, SQL_HANDLE_STMT, stmt_.Get());
}

void Statement::CloseCursor() noexcept {
  // Once the connection has closed, the statement handle is gone, so nothing is closed.
  if (!connectionLife_.expired()) SQLFreeStmt(stmt_.Get(), SQL_CLOSE);
}

}  // namespace ktx::db
