#pragma once
// ODBC inside the database layer: the only header that includes the ODBC headers, for the
// layer's own .cpp files and tests. Other layers see Connection, Recordset and
// UploadCommand, none of which names an ODBC type.
//
// Every handle is owned from the moment it is allocated and freed when its owner goes,
// however the code between leaves.

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "database/Connection.h"
#include "database/DatabaseError.h"

namespace ktx::db {

// Every diagnostic record of a handle.
std::vector<DiagnosticRecord> ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// Throws DatabaseError when rc is not a success code.
void Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char* context);

// How many handles of this program are allocated and not yet freed.
std::size_t LiveOdbcHandles();

namespace detail {
void NoteAllocated() noexcept;
void NoteFreed() noexcept;
}  // namespace detail

// One ODBC handle of the given type (SQL_HANDLE_ENV, SQL_HANDLE_DBC, SQL_HANDLE_STMT).
template <SQLSMALLINT kType>
class OdbcHandle {
 public:
  OdbcHandle() = default;
  // Allocates a handle under parent (SQL_NULL_HANDLE for an environment); throws
  // DatabaseError with the parent's diagnostics when that fails.
  OdbcHandle(SQLSMALLINT parentType, SQLHANDLE parent, const char* context) {
    SQLHANDLE handle = SQL_NULL_HANDLE;
    const SQLRETURN rc = SQLAllocHandle(kType, parent, &handle);
    if (!SQL_SUCCEEDED(rc)) {
      if (parent == SQL_NULL_HANDLE) throw DatabaseError(context, {});
      Check(rc, parentType, parent, context);
    }
    handle_ = handle;
    detail::NoteAllocated();
  }
  ~OdbcHandle() { Free(); }
  OdbcHandle(OdbcHandle&& other) noexcept : handle_(std::exchange(other.handle_, SQLHANDLE{})) {}
  OdbcHandle& operator=(OdbcHandle&& other) noexcept {
    if (this != &other) {
      Free();
      handle_ = std::exchange(other.handle_, SQLHANDLE{});
    }
    return *this;
  }

  SQLHANDLE Get() const { return handle_; }
  explicit operator bool() const { return handle_ != SQL_NULL_HANDLE; }

  void Free() noexcept {
    if (handle_ == SQL_NULL_HANDLE) return;
    SQLFreeHandle(kType, handle_);
    Forget();
  }
  // Lets go of a handle that its parent has freed already (a statement of a connection
  // that was closed).
  void Forget() noexcept {
    if (handle_ == SQL_NULL_HANDLE) return;
    handle_ = SQL_NULL_HANDLE;
    detail::NoteFreed();
  }

 private:
  SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

using EnvironmentHandle = OdbcHandle<SQL_HANDLE_ENV>;
using ConnectionHandle = OdbcHandle<SQL_HANDLE_DBC>;
using StatementHandle = OdbcHandle<SQL_HANDLE_STMT>;

// What Connection holds.
struct Connection::Handles {
  EnvironmentHandle env;
  ConnectionHandle dbc;
};

// The connection handle of a connection (SQL_NULL_HDBC when it is not open).
inline SQLHDBC DbcHandle(const Connection& connection) { return connection.OdbcHandles().dbc.Get(); }

// Selects the ODBC version on a new environment: SQLSetEnvAttr, replaced by tests that
// make it fail.
using SetEnvAttrFunction = SQLRETURN (*)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
extern SetEnvAttrFunction setEnvAttr;

// A statement handle on an open connection, freed on destruction.
class Statement {
 public:
  explicit Statement(const Connection& connection);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  SQLHSTMT Handle() const { return stmt_.Get(); }
  // Throws DatabaseError with this statement's diagnostics when rc is not a success
  // (Connection::Failure).
  void Check(SQLRETURN rc, const char* context) const;
  // False once its connection has been closed (which freed the statement).
  bool Usable() const { return !connectionLife_.expired(); }
  // Discards any pending results so that the statement can be executed again.
  void CloseCursor() noexcept;

 private:
  StatementHandle stmt_;
  const Connection* connection_;
  std::weak_ptr<const void> connectionLife_;
};

}  // namespace ktx::db
