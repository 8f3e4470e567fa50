#include "database/Recordset.h"

#include <cstdint>
#include <stdexcept>
#include <strings.h>

#include "database/DatabaseError.h"
#include "database/OdbcHandles.h"

namespace ktx::db {

int Recordset::ColumnIndex(std::string_view name) const {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i].size() == name.size() &&
        strncasecmp(columns_[i].data(), name.data(), name.size()) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

const FieldValue& Recordset::Field(std::string_view name) const {
  const int index = ColumnIndex(name);
  if (index < 0) throw std::out_of_range("The result has no column " + std::string(name));
  if (Eof()) throw std::out_of_range("The result has no row");
  return rows_[current_][static_cast<std::size_t>(index)];
}

namespace {

FieldValue ReadText(const Statement& statement, SQLUSMALLINT column) {
  std::string value;
  char buffer[4096];
  for (;;) {
    SQLLEN indicator = 0;
    SQLRETURN rc = SQLGetData(statement.Handle(), column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
    if (rc == SQL_NO_DATA) break;
    statement.Check(rc, "Cannot read a result value");
    if (indicator == SQL_NULL_DATA) return std::nullopt;
    const std::size_t room = sizeof buffer - 1;
    if (indicator == SQL_NO_TOTAL || static_cast<std::size_t>(indicator) > room) {
      value.append(buffer, room);
      if (rc == SQL_SUCCESS) break;  // no more pieces
    } else {
      value.append(buffer, static_cast<std::size_t>(indicator));
      break;
    }
  }
  return value;
}

}  // namespace

Recordset ReadResultSet(const Statement& statement, std::size_t maxRows) {
  SQLSMALLINT columnCount = 0;
  statement.Check(SQLNumResultCols(statement.Handle(), &columnCount), "Cannot read the result's columns");
  if (columnCount <= 0) return {};
  // The names are read for every answer (the driver describes them without a round
  // trip): a procedure may answer in different column orders from one call to the next.
  std::vector<std::string> columns;
  columns.reserve(static_cast<std::size_t>(columnCount));
  for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columnCount); ++c) {
    SQLCHAR name[256] = {};
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    statement.Check(SQLDescribeCol(statement.Handle(), c, name, sizeof name, &nameLength, &type, &size, &digits,
                                   &nullable),
                    "Cannot read the result's columns");
    columns.emplace_back(reinterpret_cast<const char*>(name));
  }
  std::vector<std::vector<FieldValue>> rows;
  while (rows.size() < maxRows) {
    SQLRETURN rc = SQLFetch(statement.Handle());
    if (rc == SQL_NO_DATA) break;
    statement.Check(rc, "Cannot fetch a result row");
    std::vector<FieldValue> row;
    row.reserve(columns.size());
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columnCount); ++c) row.push_back(ReadText(statement, c));
    rows.push_back(std::move(row));
  }
  return Recordset(std::move(columns), std::move(rows));
}

Recordset OpenRecordset(const Connection& connection, const std::string& sql,
                        const std::vector<FieldValue>& textParameters) {
  const Connection::WatchedCall watch(connection);
  Statement statement(connection);
  std::vector<SQLLEN> indicators(textParameters.size());
  for (std::size_t i = 0; i < textParameters.size(); ++i) {
    const auto& p = textParameters[i];
    indicators[i] = p ? static_cast<SQLLEN>(p->size()) : SQL_NULL_DATA;
    const SQLULEN size = p && !p->empty() ? p->size() : 1;
    statement.Check(SQLBindParameter(statement.Handle(), static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                                     SQL_C_CHAR, SQL_VARCHAR, size, 0,
                                     p ? const_cast<char*>(p->data()) : nullptr,
                                     static_cast<SQLLEN>(size), &indicators[i]),
                    "Cannot bind a parameter");
  }
  SQLRETURN rc = SQLExecDirect(statement.Handle(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())),
                               SQL_NTS);
  if (rc == SQL_NO_DATA) return {};
  statement.Check(rc, "The database could not run the statement");
  Recordset last;
  for (;;) {
    Recordset current = ReadResultSet(statement);
    if (!current.Columns().empty()) last = std::move(current);
    rc = SQLMoreResults(statement.Handle());
    if (rc == SQL_NO_DATA) break;
    statement.Check(rc, "The database could not run the statement");
  }
  return last;
}

}  // namespace ktx::db
