#pragma once
// The tests' workbooks, written by tests/support/make_workbook.py (xlwt for .xls, openpyxl
// for .xlsx, by the path's extension).

#include <filesystem>
#include <optional>
#include <string>

namespace ktx::test {

// Writes the workbook of one kind make_workbook.py knows to `out` (ROWS for the kinds
// that take it); a fatal test failure when the script fails.
void MakeWorkbook(const std::string& kind, const std::filesystem::path& out, std::optional<int> rows = std::nullopt);

}  // namespace ktx::test
