// Fuzzes the .xlsx codec: any bytes end in a WorkbookError or in a workbook whose every
// cell reads, which takes writes, saves, and reads back what was written.

#include "xlsx/Workbook.h"

#include "WorkbookRoundTrip.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {

using namespace ktx::xlsx;
using ktx::fuzz::Check;
using ktx::fuzz::Expected;

// Reads every cell of the sheet's data and writes three cells as the importer would.
Expected ReadAndWrite(Worksheet& sheet) {
  const std::uint32_t rows = std::min<std::uint32_t>(sheet.RecordCount(), 5000);
  const std::uint16_t cols = std::min<std::uint16_t>(sheet.ColumnCount(), 100);
  ktx::fuzz::ReadThrough(sheet, rows, cols);
  Expected expected;
  const auto set = [&](std::uint32_t row, std::uint16_t col, std::variant<double, std::string> value) {
    try {
      ktx::fuzz::Write(sheet, row, col, value);
      expected[{row, col}] = std::move(value);
    } catch (const WorkbookError&) {  // a cell anchoring a shared or array formula
    }
  };
  set(1, 0, 42.0);
  set(2, 1, std::string("fuzz \xE2\x9C\x93 _x0041_\r"));
  set(rows + 1, cols, std::string("appended"));
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    Workbook workbook = Workbook::FromMemory(std::vector<std::uint8_t>(data, data + size));
    ktx::fuzz::Written written;
    for (const std::string& name : workbook.WorksheetNames()) {
      Worksheet* sheet = workbook.FindWorksheet(name);
      Check(sheet != nullptr);
      if (sheet->Name() == name) written.emplace_back(name, ReadAndWrite(*sheet));  // the first of equal names
    }
    Workbook reread = Workbook::FromMemory(workbook.SaveToMemory());
    ktx::fuzz::CheckWritten(reread, written);
  } catch (const WorkbookError&) {
  }
  return 0;
}
