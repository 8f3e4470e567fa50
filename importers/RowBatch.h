#pragma once
// Rows submitted many at a time: each row's parameter values are collected as the row is
// read, then the batch goes to the database in one exchange where the driver allows,
// and every row gets the outcome it would get from a call of its own.

#include <cstddef>
#include <string>
#include <vector>

#include "importers/RowSubmission.h"
#include "database/UploadCommand.h"

namespace ktx::importers {

// [DATABASE] BATCH SIZE: rows per batch. Without a valid value (a whole number from 1 on),
// 64 for TYPE POSTGRESQL and 1 (one call per round trip) for every other type.
std::size_t BatchSizeSetting(const std::string& settingsFile, const std::string& databaseType);

class RowBatch {
 public:
  RowBatch(db::UploadCommand& command, std::string userId, std::size_t size);

  // Takes the next row as the command's parameters now hold it (set by the importer as
  // SubmitRow sets them), "@maker" set to the operator.
  void Add();
  std::size_t Size() const { return rows_.size(); }
  bool Full() const { return rows_.size() >= size_; }
  std::size_t Capacity() const { return size_; }

  // Submits the rows taken since the last submission and returns their outcomes, in
  // order. When a lost connection or a call without answer ends the import, the list
  // ends with the rows that were in flight then (each with that failure); the rows after
  // them were not sent and have no outcome.
  //
  // A batch whose array fails is replayed one call per row: on PostgreSQL the failed
  // array took no effect. A batch whose answers cannot be told apart is replayed too,
  // and every later batch goes one call per row.
  std::vector<RowOutcome> Submit();

 private:
  // Sends rows [first, end) one call each; false when one of them ended the import.
  bool SubmitOneByOne(std::size_t first, std::size_t end, std::vector<RowOutcome>& outcomes);

  db::UploadCommand& command_;
  std::string userId_;
  std::size_t size_;
  int maker_;
  bool arrays_;
  std::vector<db::UploadCommand::ParameterSet> rows_;
};

// The failure of a row that was in flight in an array when the connection was lost or
// the database did not answer: it may or may not have been applied.
RowOutcome InFlightFailure(const db::DatabaseError& error, std::size_t rowsInFlight);

}  // namespace ktx::importers
