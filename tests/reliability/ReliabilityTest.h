#pragma once
// What the reliability tests share: a sandbox with the program and settings that know the
// test procedures, data files of the three kinds, and reading the outcome back.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/E2eSandbox.h"
#include "support/TestWorkbooks.h"

namespace ktx::test {

enum class FileKind { Csv, Txt, Xls };

const char* ExtensionOf(FileKind kind);  // "csv", "txt", "xls"

// Settings the tests start from: the database section given, the procedures ECHO, SLOW,
// REFUSE and HANG, and their fixed-width definitions TXT_ECHO, TXT_SLOW, ... (CODE in
// columns 1 to 5, the status in 7 to 10, the message from 12 on).
IniFile ReliabilitySettings(const IniFile& withDatabase);

// A data file of `rows` rows whose codes are R0001, R0002, ...: a CSV or text file with
// result columns, or a workbook (made by tests/support/make_workbook.py). Returns its
// full path.
std::filesystem::path WriteRowsFile(const std::filesystem::path& folder, const std::string& name, FileKind kind,
                                    int rows);

// One row's outcome as the result file or worksheet holds it.
struct RowResult {
  std::string code;
  std::string status;   // "" when the row has none
  std::string message;
};
// Every row of a processed data file, in file order.
std::vector<RowResult> ReadResults(const std::filesystem::path& file, FileKind kind);

// The names in a folder, sorted.
std::vector<std::string> FolderNames(const std::filesystem::path& folder);

// Waits until the call log holds at least `calls` rows; false when `timeout` passes first.
bool WaitForCalls(const TestDatabase& database, int calls, std::chrono::milliseconds timeout);

class ReliabilityE2e : public ::testing::Test {
 protected:
  void SetUp() override;

  // An unattended import of `file` as OPERATOR.
  ProgramResult Import(const std::string& file, std::chrono::milliseconds timeout = std::chrono::seconds(120));
  RunningProgram StartImport(const std::string& file);
  int CallCount() const;

  TestDatabase database;
  E2eSandbox sandbox{KTX_IMPORT_EXECUTABLE, database};
};

}  // namespace ktx::test
