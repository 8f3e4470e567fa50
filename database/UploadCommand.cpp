#include "database/UploadCommand.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <type_traits>

#include "database/DatabaseError.h"
#include "database/OdbcHandles.h"

namespace ktx::db {

static_assert(std::is_same_v<OdbcCode, SQLSMALLINT> && std::is_same_v<std::size_t, SQLULEN>);
static_assert(kSqlVarchar == SQL_VARCHAR && kSqlParamInput == SQL_PARAM_INPUT);

namespace {

int DirectionOf(SQLSMALLINT columnType) {
  switch (columnType) {
    case SQL_PARAM_OUTPUT: return kOutput;
    case SQL_PARAM_INPUT_OUTPUT: return kInputOutput;
    case SQL_RETURN_VALUE: return kReturnValue;
    default: return kInput;  // SQL_PARAM_INPUT and SQL_PARAM_TYPE_UNKNOWN
  }
}

long ToLong(const FieldValue& value) { return value ? std::strtol(value->c_str(), nullptr, 10) : 0; }

bool IsCharacterType(SQLSMALLINT type) {
  switch (type) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR:
    case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR:
      return true;
    default:
      return false;
  }
}

bool IsDateType(SQLSMALLINT type) {
  return type == SQL_TYPE_DATE || type == SQL_TYPE_TIMESTAMP || type == SQL_DATE || type == SQL_TIMESTAMP;
}

std::string AsText(const ParameterValue& value) {
  char text[64] = {};
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  if (const auto* d = std::get_if<double>(&value)) std::snprintf(text, sizeof text, "%.17g", *d);
  if (const auto* b = std::get_if<bool>(&value)) return *b ? "1" : "0";
  if (const auto* dt = std::get_if<Date>(&value)) std::snprintf(text, sizeof text, "%04d-%02d-%02d", dt->year, dt->month, dt->day);
  if (const auto* ts = std::get_if<Timestamp>(&value))
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", ts->year, ts->month, ts->day, ts->hour,
                  ts->minute, ts->second);
  return text;
}

constexpr std::size_t kOutputBufferSize = 8001;
constexpr std::size_t kInitialTextCapacity = 256;

}  // namespace

// Where one parameter's value lives for the driver. It stays bound from one row to the
// next: a new row only rewrites the buffer, and the parameter is bound again only when
// its C type, SQL type, size or buffer changes.
struct UploadCommand::Binding {
  SQLLEN indicator = 0;
  double number = 0;
  unsigned char bit = 0;
  SQL_DATE_STRUCT date{};
  SQL_TIMESTAMP_STRUCT timestamp{};
  std::string text;  // text values; output values are written back here

  struct Signature {
    SQLSMALLINT ioType = 0, cType = 0, sqlType = 0;
    SQLULEN size = 0;
    SQLPOINTER data = nullptr;
    SQLLEN bufferLength = 0;
    bool operator==(const Signature&) const = default;
  };
  std::optional<Signature> bound;

  void Bind(const Statement& statement, SQLUSMALLINT position, const Parameter& p);
};

void UploadCommand::Binding::Bind(const Statement& statement, SQLUSMALLINT position, const Parameter& p) {
  Signature want;
  want.ioType = p.direction == kOutput        ? SQL_PARAM_OUTPUT
                : p.direction == kInputOutput ? SQL_PARAM_INPUT_OUTPUT
                                              : SQL_PARAM_INPUT;
  want.sqlType = p.sqlType;
  want.size = p.columnSize;
  const bool isNull = std::holds_alternative<std::monostate>(p.value);

  if (want.ioType != SQL_PARAM_INPUT || isNull || std::holds_alternative<std::string>(p.value)) {
    // Text, Null, and everything the driver writes back: characters in our own buffer.
    const std::string* given = std::get_if<std::string>(&p.value);
    const std::string converted = given || want.ioType == SQL_PARAM_OUTPUT || isNull ? std::string() : AsText(p.value);
    const std::string& value = given && want.ioType != SQL_PARAM_OUTPUT ? *given : converted;
    const std::size_t needed = want.ioType == SQL_PARAM_INPUT ? value.size() + 1 : kOutputBufferSize;
    if (text.capacity() < needed || text.capacity() < kInitialTextCapacity)
      text.reserve(std::max({needed, kInitialTextCapacity, 2 * text.capacity()}));
    text.assign(value);
    text.resize(text.capacity());  // the whole buffer belongs to the driver
    indicator = isNull ? SQL_NULL_DATA : static_cast<SQLLEN>(value.size());
    want.cType = SQL_C_CHAR;
    want.data = text.data();
    want.bufferLength = static_cast<SQLLEN>(text.size());
    // Text for a date parameter goes as text for the server to read: the driver would
    // turn text it cannot read as a date (empty text) into 0000-00-00 and the server's
    // message would name a value the file never held.
    if (given && IsDateType(p.sqlType)) want.sqlType = SQL_VARCHAR, want.size = 0;
    if (IsCharacterType(want.sqlType) || want.size == 0) want.size = std::max<SQLULEN>(want.size, text.size() - 1);
  } else if (const double* d = std::get_if<double>(&p.value)) {
    number = *d;
    indicator = 0;
    want.cType = SQL_C_DOUBLE;
    want.data = &number;
  } else if (const bool* flag = std::get_if<bool>(&p.value)) {
    bit = *flag ? 1 : 0;
    indicator = 0;
    want.cType = SQL_C_BIT;
    want.data = &bit;
  } else if (const Date* dt = std::get_if<Date>(&p.value)) {
    date = {static_cast<SQLSMALLINT>(dt->year), static_cast<SQLUSMALLINT>(dt->month), static_cast<SQLUSMALLINT>(dt->day)};
    indicator = 0;
    want.cType = SQL_C_TYPE_DATE;
    want.data = &date;
    // A date for a parameter of another type is sent as a date for the server to convert.
    if (!IsDateType(p.sqlType)) want.sqlType = SQL_TYPE_DATE, want.size = 10;
    if (want.size == 0) want.size = 10;
  } else if (const Timestamp* ts = std::get_if<Timestamp>(&p.value)) {
    timestamp = {static_cast<SQLSMALLINT>(ts->year), static_cast<SQLUSMALLINT>(ts->month),
                 static_cast<SQLUSMALLINT>(ts->day), static_cast<SQLUSMALLINT>(ts->hour),
                 static_cast<SQLUSMALLINT>(ts->minute), static_cast<SQLUSMALLINT>(ts->second), 0};
    indicator = 0;
    want.cType = SQL_C_TYPE_TIMESTAMP;
    want.data = &timestamp;
    if (!IsDateType(p.sqlType)) want.sqlType = SQL_TYPE_TIMESTAMP, want.size = 19;
    if (want.size == 0) want.size = 19;
  }
  if (want.size == 0) want.size = 1;
  if (bound == want) return;
  statement.Check(SQLBindParameter(statement.Handle(), position, want.ioType, want.cType, want.sqlType, want.size,
                                   p.decimalDigits, want.data, want.bufferLength, &indicator),
                  "Cannot bind a parameter of the upload procedure");
  bound = want;
}

namespace {
}  // namespace

std::vector<Parameter> NormaliseParameterList(const std::vector<ProcedureColumn>& columns) {
  std::vector<Parameter> list;
  bool hasReturnValue = false;
  for (const auto& c : columns) {
    if (c.columnType == SQL_RESULT_COL) continue;
    Parameter p;
    p.name = c.name.starts_with('@') ? c.name : "@" + c.name;
    p.direction = DirectionOf(c.columnType);
    p.sqlType = c.dataType;
    p.columnSize = c.columnSize;
    p.decimalDigits = c.decimalDigits;
    if (p.direction == kReturnValue) {
      if (hasReturnValue) continue;
      hasReturnValue = true;
      list.insert(list.begin(), std::move(p));
    } else {
      list.push_back(std::move(p));
    }
  }
  if (!hasReturnValue) {
    Parameter returnValue;
    returnValue.name = "@RETURN_VALUE";
    returnValue.direction = kReturnValue;
    returnValue.sqlType = SQL_INTEGER;
    returnValue.reportedByServer = false;
    list.insert(list.begin(), std::move(returnValue));
  }
  return list;
}

UploadCommand::UploadCommand() = default;
UploadCommand::~UploadCommand() = default;

void UploadCommand::Prepare(const Connection& connection, const std::string& procedureName) {
  prepared_.reset();
  bindings_.clear();
  parameters_.clear();
  connection_ = &connection;
  procedureName_ = procedureName;

  // The name is a search pattern for the driver: escape its wildcards, and keep only
  // the rows of the procedure itself.
  std::string schema, name = procedureName;
  if (const auto dot = name.rfind('.'); dot != std::string::npos) {
    schema = name.substr(0, dot);
    name = name.substr(dot + 1);
  }
  char escape[8] = {};
  SQLSMALLINT escapeLength = 0;
  SQLGetInfo(DbcHandle(connection), SQL_SEARCH_PATTERN_ESCAPE, escape, sizeof escape, &escapeLength);
  std::string pattern;
  for (char c : name) {
    if ((c == '_' || c == '%') && escape[0] != '\0') pattern += escape;
    pattern += c;
  }

  const Connection::WatchedCall watch(connection);
  if (connection.DbmsName() == "PostgreSQL") {
    // psqlODBC crashes in its catalog functions once the server has ended the session;
    // a plain statement first turns a lost connection into an ordinary error.
    Statement probe(connection);
    probe.Check(SQLExecDirect(probe.Handle(), reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT 1")), SQL_NTS),
                "The database connection was lost");
  }

  Statement statement(connection);
  auto* schemaArg = schema.empty() ? nullptr : reinterpret_cast<SQLCHAR*>(schema.data());
  statement.Check(SQLProcedureColumns(statement.Handle(), nullptr, 0, schemaArg,
                                      schema.empty() ? 0 : SQL_NTS, reinterpret_cast<SQLCHAR*>(pattern.data()),
                                      SQL_NTS, nullptr, 0),
                  "Cannot read the parameters of the upload procedure");
  Recordset rows = ReadResultSet(statement);
  std::vector<ProcedureColumn> columns;
  for (; !rows.Eof(); rows.MoveNext()) {
    const std::string reported = rows.Field("PROCEDURE_NAME").value_or("");
    // SQL Server reports "name;1" for a procedure's first version.
    const std::string bare = reported.substr(0, reported.find(';'));
    if (bare.size() != name.size() ||
        !std::equal(bare.begin(), bare.end(), name.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                std::tolower(static_cast<unsigned char>(b)); }))
      continue;
    ProcedureColumn c;
    c.name = rows.Field("COLUMN_NAME").value_or("");
    c.columnType = static_cast<SQLSMALLINT>(ToLong(rows.Field("COLUMN_TYPE")));
    c.dataType = static_cast<SQLSMALLINT>(ToLong(rows.Field("DATA_TYPE")));
    c.columnSize = static_cast<SQLULEN>(std::max(0L, ToLong(rows.Field("COLUMN_SIZE"))));
    c.decimalDigits = static_cast<SQLSMALLINT>(ToLong(rows.Field("DECIMAL_DIGITS")));
    columns.push_back(std::move(c));
  }
  if (columns.empty()) return;  // no such procedure: an empty list
  parameters_ = NormaliseParameterList(columns);
}

int UploadCommand::Find(const std::string& name) const {
  for (std::size_t i = 0; i < parameters_.size(); ++i)
    if (parameters_[i].name == name) return static_cast<int>(i);
  return -1;
}

std::string UploadCommand::CallText() const {
  const bool realReturn = !parameters_.empty() && parameters_.front().reportedByServer;
  std::string text = realReturn ? "{? = call " : "{call ";
  text += procedureName_ + "(";
  for (std::size_t i = 1; i < parameters_.size(); ++i) text += i == 1 ? "?" : ", ?";
  return text + ")}";
}

Recordset UploadCommand::Execute() {
  if (!connection_ || parameters_.empty()) throw DatabaseError("The upload procedure has not been prepared", {});
  if (prepared_ && !prepared_->Usable()) prepared_.reset();  // the connection was closed meanwhile
  const Connection::WatchedCall watch(*connection_);
  if (!prepared_) {
    auto statement = std::make_unique<Statement>(*connection_);
    std::string text = CallText();
    statement->Check(SQLPrepare(statement->Handle(), reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS),
                     "Cannot prepare the call of the upload procedure");
    prepared_ = std::move(statement);
    bindings_ = std::vector<Binding>(parameters_.size());
  }
  if (connection_->DbmsName() == "PostgreSQL") {
    // PostgreSQL text cannot hold NUL, and its driver would send a value cut at the
    // first one: such a row fails instead.
    for (const Parameter& p : parameters_) {
      const auto* text = std::get_if<std::string>(&p.value);
      if (text && p.direction != kOutput && text->find('\0') != std::string::npos)
        throw DatabaseError("The value for " + p.name + " holds a NUL character, which PostgreSQL cannot store.", {});
    }
  }
  const Statement& statement = *prepared_;
  const bool realReturn = parameters_.front().reportedByServer;
  SQLUSMALLINT number = 1;
  for (std::size_t i = realReturn ? 0 : 1; i < parameters_.size(); ++i, ++number) {
    Binding& binding = bindings_[i];
    if (i == 0) {
      // The return value: an integer written by the call.
      if (!binding.bound) {
        statement.Check(SQLBindParameter(statement.Handle(), number, SQL_PARAM_OUTPUT, SQL_C_DOUBLE, SQL_INTEGER, 0, 0,
                                         &binding.number, 0, &binding.indicator),
                        "Cannot bind the return value of the upload procedure");
        binding.bound = Binding::Signature{};
      }
      continue;
    }
    binding.Bind(statement, number, parameters_[i]);
  }

  SQLRETURN rc = SQLExecute(statement.Handle());
  if (rc == SQL_NO_DATA) {
    prepared_->CloseCursor();
    return {};
  }
  if (!SQL_SUCCEEDED(rc)) {
    DatabaseError error = connection_->Failure("The upload procedure failed", SQL_HANDLE_STMT, statement.Handle());
    prepared_->CloseCursor();
    throw error;
  }
  Recordset answer;
  try {
    for (;;) {
      answer = ReadResultSet(statement, 1);
      if (!answer.Columns().empty()) break;
      rc = SQLMoreResults(statement.Handle());
      if (rc == SQL_NO_DATA) break;
      statement.Check(rc, "The upload procedure failed");
    }
  } catch (...) {
    prepared_->CloseCursor();
    throw;
  }
  prepared_->CloseCursor();
  return answer;
}

}  // namespace ktx::db
