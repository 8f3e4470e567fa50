#include "database/UploadCommand.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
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
  preparedArray_.reset();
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

void UploadCommand::CheckValue(const Parameter& parameter, const ParameterValue& value) const {
  // PostgreSQL text cannot hold NUL, and its driver would send a value cut at the first
  // one: such a row fails instead.
  const auto* text = std::get_if<std::string>(&value);
  if (text && parameter.direction != kOutput && connection_->DbmsName() == "PostgreSQL" &&
      text->find('\0') != std::string::npos)
    throw DatabaseError("The value for " + parameter.name + " holds a NUL character, which PostgreSQL cannot store.",
                        {});
}

Statement& UploadCommand::PreparedStatement(std::unique_ptr<Statement>& statement) {
  if (statement && !statement->Usable()) statement.reset();  // the connection was closed meanwhile
  if (!statement) {
    auto prepared = std::make_unique<Statement>(*connection_);
    std::string text = CallText();
    prepared->Check(SQLPrepare(prepared->Handle(), reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS),
                    "Cannot prepare the call of the upload procedure");
    statement = std::move(prepared);
  }
  return *statement;
}

Recordset UploadCommand::Execute() {
  if (!connection_ || parameters_.empty()) throw DatabaseError("The upload procedure has not been prepared", {});
  const Connection::WatchedCall watch(*connection_);
  if (!prepared_ || !prepared_->Usable()) bindings_ = std::vector<Binding>(parameters_.size());
  PreparedStatement(prepared_);
  for (const Parameter& p : parameters_) CheckValue(p, p.value);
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

namespace {

// How an input value binds, as Binding::Bind binds it: its C type, its SQL type, and the
// column size before text lengths are counted in.
struct ArrayKind {
  SQLSMALLINT cType = SQL_C_CHAR, sqlType = SQL_VARCHAR;
  SQLULEN size = 0;
  bool operator==(const ArrayKind&) const = default;
};

ArrayKind KindOf(const Parameter& p, const ParameterValue& value) {
  ArrayKind kind{SQL_C_CHAR, p.sqlType, p.columnSize};
  if (std::holds_alternative<double>(value)) {
    kind.cType = SQL_C_DOUBLE;
  } else if (std::holds_alternative<bool>(value)) {
    kind.cType = SQL_C_BIT;
  } else if (std::holds_alternative<Date>(value)) {
    kind.cType = SQL_C_TYPE_DATE;
    if (!IsDateType(p.sqlType)) kind.sqlType = SQL_TYPE_DATE, kind.size = 10;
    if (kind.size == 0) kind.size = 10;
  } else if (std::holds_alternative<Timestamp>(value)) {
    kind.cType = SQL_C_TYPE_TIMESTAMP;
    if (!IsDateType(p.sqlType)) kind.sqlType = SQL_TYPE_TIMESTAMP, kind.size = 19;
    if (kind.size == 0) kind.size = 19;
  } else if (std::holds_alternative<std::string>(value) && IsDateType(p.sqlType)) {
    kind.sqlType = SQL_VARCHAR, kind.size = 0;  // text for the server to read as a date
  }
  return kind;
}

// One parameter's values for every call of an array, side by side (column-wise binding).
struct ArrayColumn {
  std::vector<unsigned char> data;
  std::vector<SQLLEN> indicators;
};

template <typename T>
void Put(ArrayColumn& column, std::size_t row, const T& value) {
  std::memcpy(column.data.data() + row * sizeof(T), &value, sizeof(T));
}

}  // namespace

bool UploadCommand::TakesArrays() const {
  if (parameters_.empty() || parameters_.front().reportedByServer) return false;
  return std::all_of(parameters_.begin() + 1, parameters_.end(),
                     [](const Parameter& p) { return p.direction == kInput; });
}

bool UploadCommand::BindAlike(const ParameterSet& a, const ParameterSet& b) const {
  for (std::size_t i = 1; i < parameters_.size(); ++i)
    if (KindOf(parameters_[i], a.at(i)) != KindOf(parameters_[i], b.at(i))) return false;
  return true;
}

std::optional<std::vector<Recordset>> UploadCommand::ExecuteArray(const std::vector<ParameterSet>& sets) {
  if (!connection_ || parameters_.empty()) throw DatabaseError("The upload procedure has not been prepared", {});
  if (!TakesArrays()) throw DatabaseError("The upload procedure cannot be called with parameter arrays", {});
  if (sets.empty()) return std::vector<Recordset>{};
  const std::size_t count = sets.size();
  for (const ParameterSet& set : sets) {
    if (set.size() != parameters_.size() || !BindAlike(sets.front(), set))
      throw std::invalid_argument("The calls of one parameter array must bind alike");
    for (std::size_t i = 1; i < parameters_.size(); ++i) CheckValue(parameters_[i], set[i]);
  }

  const Connection::WatchedCall watch(*connection_);
  Statement& statement = PreparedStatement(preparedArray_);
  const SQLHSTMT handle = statement.Handle();
  std::vector<SQLUSMALLINT> statuses(count, SQL_PARAM_UNUSED);
  SQLULEN processed = 0;
  statement.Check(
      SQLSetStmtAttr(handle, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN), 0),
      "Cannot bind the parameter arrays of the upload procedure");
  statement.Check(SQLSetStmtAttr(handle, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(count), 0),
                  "Cannot bind the parameter arrays of the upload procedure");
  statement.Check(SQLSetStmtAttr(handle, SQL_ATTR_PARAM_STATUS_PTR, statuses.data(), 0),
                  "Cannot bind the parameter arrays of the upload procedure");
  statement.Check(SQLSetStmtAttr(handle, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0),
                  "Cannot bind the parameter arrays of the upload procedure");

  // Every value in the form Binding::Bind gives it; text side by side in slots as wide as
  // the longest value.
  std::vector<ArrayColumn> columns(parameters_.size());
  for (std::size_t i = 1; i < parameters_.size(); ++i) {
    const Parameter& p = parameters_[i];
    ArrayColumn& column = columns[i];
    const ArrayKind kind = KindOf(p, sets.front()[i]);
    column.indicators.assign(count, 0);
    SQLULEN size = kind.size;
    SQLLEN width = 0;
    switch (kind.cType) {
      case SQL_C_CHAR: {
        std::vector<std::string> texts(count);
        std::size_t longest = 0;
        for (std::size_t row = 0; row < count; ++row) {
          const ParameterValue& value = sets[row][i];
          if (const auto* text = std::get_if<std::string>(&value)) texts[row] = *text;
          else if (!std::holds_alternative<std::monostate>(value)) texts[row] = AsText(value);
          longest = std::max(longest, texts[row].size());
        }
        width = static_cast<SQLLEN>(std::max(longest + 1, kInitialTextCapacity));
        column.data.assign(count * static_cast<std::size_t>(width), 0);
        for (std::size_t row = 0; row < count; ++row) {
          std::memcpy(column.data.data() + row * static_cast<std::size_t>(width), texts[row].data(), texts[row].size());
          column.indicators[row] = std::holds_alternative<std::monostate>(sets[row][i])
                                       ? SQL_NULL_DATA
                                       : static_cast<SQLLEN>(texts[row].size());
        }
        if (IsCharacterType(kind.sqlType) || size == 0) size = std::max<SQLULEN>(size, static_cast<SQLULEN>(width - 1));
        break;
      }
      case SQL_C_DOUBLE:
        column.data.resize(count * sizeof(double));
        for (std::size_t row = 0; row < count; ++row) Put(column, row, std::get<double>(sets[row][i]));
        break;
      case SQL_C_BIT:
        column.data.resize(count);
        for (std::size_t row = 0; row < count; ++row) column.data[row] = std::get<bool>(sets[row][i]) ? 1 : 0;
        break;
      case SQL_C_TYPE_DATE:
        column.data.resize(count * sizeof(SQL_DATE_STRUCT));
        for (std::size_t row = 0; row < count; ++row) {
          const Date& d = std::get<Date>(sets[row][i]);
          Put(column, row,
              SQL_DATE_STRUCT{static_cast<SQLSMALLINT>(d.year), static_cast<SQLUSMALLINT>(d.month),
                              static_cast<SQLUSMALLINT>(d.day)});
        }
        break;
      case SQL_C_TYPE_TIMESTAMP:
        column.data.resize(count * sizeof(SQL_TIMESTAMP_STRUCT));
        for (std::size_t row = 0; row < count; ++row) {
          const Timestamp& t = std::get<Timestamp>(sets[row][i]);
          Put(column, row,
              SQL_TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(t.year), static_cast<SQLUSMALLINT>(t.month),
                                   static_cast<SQLUSMALLINT>(t.day), static_cast<SQLUSMALLINT>(t.hour),
                                   static_cast<SQLUSMALLINT>(t.minute), static_cast<SQLUSMALLINT>(t.second), 0});
        }
        break;
    }
    if (size == 0) size = 1;
    statement.Check(SQLBindParameter(handle, static_cast<SQLUSMALLINT>(i), SQL_PARAM_INPUT, kind.cType, kind.sqlType,
                                     size, p.decimalDigits, column.data.data(), width, column.indicators.data()),
                    "Cannot bind a parameter of the upload procedure");
  }

  struct Reset {  // the statement's arrays point into this function's buffers
    Statement& statement;
    ~Reset() {
      statement.CloseCursor();
      SQLFreeStmt(statement.Handle(), SQL_RESET_PARAMS);
      SQLSetStmtAttr(statement.Handle(), SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
      SQLSetStmtAttr(statement.Handle(), SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
    }
  } reset{statement};

  SQLRETURN rc = SQLExecute(handle);
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
    throw connection_->Failure("The upload procedure failed", SQL_HANDLE_STMT, handle);
  if (processed != count) return std::nullopt;
  for (SQLUSMALLINT status : statuses)
    if (status == SQL_PARAM_ERROR) throw connection_->Failure("The upload procedure failed", SQL_HANDLE_STMT, handle);
  if (rc == SQL_NO_DATA) return std::nullopt;

  // One result set per call, in order; a set without columns, one set too few or one too
  // many leaves no way to tell which answer is whose.
  std::vector<Recordset> answers;
  answers.reserve(count);
  for (std::size_t row = 0; row < count; ++row) {
    if (row > 0) {
      rc = SQLMoreResults(handle);
      if (rc == SQL_NO_DATA) return std::nullopt;
      statement.Check(rc, "The upload procedure failed");
    }
    Recordset answer = ReadResultSet(statement, 1);
    if (answer.Columns().empty()) return std::nullopt;
    answers.push_back(std::move(answer));
  }
  rc = SQLMoreResults(handle);
  if (rc != SQL_NO_DATA) {
    statement.Check(rc, "The upload procedure failed");
    return std::nullopt;
  }
  return answers;
}

}  // namespace ktx::db
