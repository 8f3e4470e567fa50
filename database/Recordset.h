#pragma once
// A copy of one result set: column names and every row's values as text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/Connection.h"

namespace ktx::db {

class Statement;  // OdbcHandles.h

using FieldValue = std::optional<std::string>;  // nullopt is SQL NULL

class Recordset {
 public:
  Recordset() = default;
  Recordset(std::vector<std::string> columns, std::vector<std::vector<FieldValue>> rows)
      : columns_(std::move(columns)), rows_(std::move(rows)) {}

  const std::vector<std::string>& Columns() const { return columns_; }
  std::size_t RowCount() const { return rows_.size(); }
  // Column lookup without regard to letter case; -1 when there is none.
  int ColumnIndex(std::string_view name) const;
  bool HasColumn(std::string_view name) const { return ColumnIndex(name) >= 0; }

  bool Eof() const { return current_ >= rows_.size(); }
  void MoveNext() { if (!Eof()) ++current_; }
  // The current row's value of a column; throws std::out_of_range at the end of the set
  // or for an unknown column.
  const FieldValue& Field(std::string_view name) const;

 private:
  std::vector<std::string> columns_;
  std::vector<std::vector<FieldValue>> rows_;
  std::size_t current_ = 0;
};

// Reads the statement's current result set, at most maxRows rows. A statement
// without a result set (no columns) gives an empty Recordset without columns.
// The columns are described afresh for every result set (local to the driver, no round
// trip), so each is read by its own names whatever order an earlier one had.
Recordset ReadResultSet(const Statement& statement, std::size_t maxRows = SIZE_MAX);

// Runs an SQL text, with optional text parameters bound to its markers, and returns a
// copy of the last result set that it produced, positioned on its first row.
// Throws DatabaseError.
Recordset OpenRecordset(const Connection& connection, const std::string& sql,
                        const std::vector<FieldValue>& textParameters = {});

}  // namespace ktx::db
