// Fuzzes the .xlsx codec: any bytes end in a WorkbookError or in a workbook whose every
// cell reads, which takes writes, saves, and reads back what was written.

#include "xlsx/Workbook.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {

using namespace ktx::xlsx;
using Expected = std::map<std::pair<std::uint32_t, std::uint16_t>, std::variant<double, std::string>>;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Reads every cell of the sheet's data and writes three cells as the importer would.
Expected ReadAndWrite(Worksheet& sheet) {
  const std::uint32_t rows = std::min<std::uint32_t>(sheet.RecordCount(), 5000);
  const std::uint16_t cols = std::min<std::uint16_t>(sheet.ColumnCount(), 100);
  for (std::uint32_t row = 0; row <= rows; ++row) {
    for (std::uint16_t col = 0; col < cols; ++col) (void)sheet.Cell(row, col);
  }
  for (std::uint16_t col = 0; col < cols; ++col) Check(!sheet.Heading(col).empty());
  Expected expected;
  const auto set = [&](std::uint32_t row, std::uint16_t col, std::variant<double, std::string> value) {
    try {
      if (const auto* text = std::get_if<std::string>(&value)) sheet.SetText(row, col, *text);
      else sheet.SetNumber(row, col, std::get<double>(value));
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
    std::vector<std::pair<std::string, Expected>> written;
    for (const std::string& name : workbook.WorksheetNames()) {
      Worksheet* sheet = workbook.FindWorksheet(name);
      Check(sheet != nullptr);
      if (sheet->Name() == name) written.emplace_back(name, ReadAndWrite(*sheet));  // the first of equal names
    }
    Workbook reread = Workbook::FromMemory(workbook.SaveToMemory());
    for (const auto& [name, cells] : written) {
      const Worksheet* sheet = reread.FindWorksheet(name);
      Check(sheet != nullptr);
      for (const auto& [at, value] : cells) {
        const CellValue cell = sheet->Cell(at.first, at.second);
        if (const auto* text = std::get_if<std::string>(&value)) {
          Check(cell.type == CellType::Text && cell.text == *text);
        } else {
          Check((cell.type == CellType::Number || cell.type == CellType::Date) && cell.number == std::get<double>(value));
        }
      }
    }
  } catch (const WorkbookError&) {
  }
  return 0;
}
