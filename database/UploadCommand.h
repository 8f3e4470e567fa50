#pragma once
// The upload procedure call: its parameter list as the database describes it, and one
// prepared statement executed once per row.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/Connection.h"
#include "database/ParameterValue.h"
#include "database/Recordset.h"

namespace ktx::db {

class Statement;  // OdbcHandles.h

enum ParameterDirection : int { kInput = 1, kOutput = 2, kInputOutput = 3, kReturnValue = 4 };

// ODBC's codes as the driver reports them (UploadCommand.cpp checks them against the ODBC
// headers, which stay inside this layer).
using OdbcCode = std::int16_t;                  // SQLSMALLINT
inline constexpr OdbcCode kSqlVarchar = 12;     // SQL_VARCHAR
inline constexpr OdbcCode kSqlParamInput = 1;   // SQL_PARAM_INPUT

struct Parameter {
  std::string name;          // with a leading "@", e.g. "@maker"
  int direction = kInput;    // ParameterDirection
  OdbcCode sqlType = kSqlVarchar;
  std::size_t columnSize = 0;
  OdbcCode decimalDigits = 0;
  bool reportedByServer = true;  // false for a return value the driver does not report
  ParameterValue value;
};

// One row of SQLProcedureColumns: name, COLUMN_TYPE (ODBC code), DATA_TYPE, size, digits.
struct ProcedureColumn {
  std::string name;
  OdbcCode columnType = kSqlParamInput;
  OdbcCode dataType = kSqlVarchar;
  std::size_t columnSize = 0;
  OdbcCode decimalDigits = 0;
};

// The parameter list in the same form on every server: the return value at position 0
// (made up when the driver reports none), then the parameters in declaration order,
// every name with a leading "@"; result-set columns are left out.
std::vector<Parameter> NormaliseParameterList(const std::vector<ProcedureColumn>& columns);

class UploadCommand {
 public:
  UploadCommand();
  ~UploadCommand();
  UploadCommand(const UploadCommand&) = delete;
  UploadCommand& operator=(const UploadCommand&) = delete;

  // Reads the procedure's parameter list from the database. The call itself is
  // prepared when it is first executed. Throws DatabaseError.
  void Prepare(const Connection& connection, const std::string& procedureName);

  const std::string& ProcedureName() const { return procedureName_; }
  std::vector<Parameter>& Parameters() { return parameters_; }
  const std::vector<Parameter>& Parameters() const { return parameters_; }
  // Position of the parameter with exactly this name, or -1.
  int Find(const std::string& name) const;

  // Executes the call with the parameters' current values and returns the first row of
  // its first result set (a Recordset without columns when it returned none).
  // Throws DatabaseError when the call fails.
  Recordset Execute();

  // The values of every parameter, by position (the return value's included): one call.
  using ParameterSet = std::vector<ParameterValue>;

  // True when calls can go as parameter arrays: the driver reports no return value and
  // every parameter is input only (nothing to write back per call).
  bool TakesArrays() const;
  // True when two calls' values bind alike (the same C and SQL type for every parameter),
  // so that they can go in one array.
  bool BindAlike(const ParameterSet& a, const ParameterSet& b) const;
  // Executes the call once for each set of values, all of them in one exchange with the
  // server, and returns each call's answer as Execute does, in order. Every set must
  // BindAlike the first (else std::invalid_argument). Returns nothing when the answers do not come as exactly one
  // result set per call (they cannot be told apart); throws DatabaseError when the
  // array failed: on PostgreSQL then none of its calls took effect.
  std::optional<std::vector<Recordset>> ExecuteArray(const std::vector<ParameterSet>& sets);

 private:
  std::string CallText() const;
  // Throws DatabaseError for a value the server cannot take as given.
  void CheckValue(const Parameter& parameter, const ParameterValue& value) const;
  Statement& PreparedStatement(std::unique_ptr<Statement>& statement);

  const Connection* connection_ = nullptr;
  std::string procedureName_;
  std::vector<Parameter> parameters_;
  std::unique_ptr<Statement> prepared_;
  struct Binding;
  std::vector<Binding> bindings_;  // one per parameter, kept from row to row
  std::unique_ptr<Statement> preparedArray_;  // the same call, executed with arrays
};

}  // namespace ktx::db
