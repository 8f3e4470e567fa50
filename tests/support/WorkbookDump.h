#pragma once
// Workbooks as xlrd (an independent reader) sees them, through tests/support/dump_workbook.py.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>

namespace ktx::test {

// A cell in xlrd's terms: ctype 1 text, 2 number, 3 date, 4 boolean, 5 error, 6 blank.
struct XlrdCell {
  int ctype = 0;
  std::string text;   // text
  double number = 0;  // number, date serial, boolean 0/1, error code
  friend bool operator==(const XlrdCell&, const XlrdCell&) = default;
};
using CellKey = std::tuple<std::string, std::uint32_t, std::uint16_t>;  // sheet, row, column
struct XlrdBook {
  int datemode = 0;
  std::map<CellKey, XlrdCell> cells;
};
std::string Describe(const XlrdCell& cell);

// Every cell of the workbook, blank ones included. Runs /usr/bin/python3 with xlrd; fails
// the test when xlrd cannot read the workbook.
XlrdBook ReadWithXlrd(const std::filesystem::path& path);

}  // namespace ktx::test
