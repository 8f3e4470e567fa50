#pragma once
// Helpers of the .xlsx codec's tests: where the fixtures are, cells as short text, and
// running the Python scripts that read workbooks with openpyxl and compare packages.

#include "xlsx/Workbook.h"

#include <string>
#include <vector>

namespace ktx::xlsx::test {

// A workbook made by make_fixtures.py when the tests were built.
std::string Generated(const std::string& name);
// A committed workbook from another producer (tests/xlsx/fixtures).
std::string Fixture(const std::string& name);

// "N:12.5", "D:2007-11-06 13:45:30", "T:text", "B:1", "E:#N/A", "" for an empty cell.
std::string Describe(const CellValue& cell);
// Every cell of the sheet's used range, row by row: "A1=T:CODE B1=N:2" and so on, one line
// per row, empty cells left out.
std::string Dump(const Worksheet& sheet);

// Runs /usr/bin/python3 with a script of tests/xlsx and the arguments; returns its
// standard output, failing the test when it fails.
std::string Python(const std::string& script, const std::vector<std::string>& arguments);

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

}  // namespace ktx::xlsx::test
