// Fuzzes the workbook codec: any bytes end in a WorkbookError or in a workbook whose every
// cell reads, which takes writes, saves, and reads back what was written.

#include "xls/Workbook.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {

using namespace ktx::xls;
using Expected = std::map<std::pair<std::uint32_t, std::uint16_t>, std::variant<double, std::string>>;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Reads every cell of the sheet's data and writes three cells as the importer would.
Expected ReadAndWrite(Worksheet& sheet) {
  const std::uint32_t rows = sheet.RecordCount();
  const std::uint16_t cols = sheet.ColumnCount();
  for (std::uint32_t row = 0; row <= rows; ++row) {
    for (std::uint16_t col = 0; col < cols; ++col) (void)sheet.Cell(row, col);
  }
  for (std::uint16_t col = 0; col < cols; ++col) Check(!sheet.Heading(col).empty());
  Expected expected;
  const auto set = [&](std::uint32_t row, std::uint16_t col, std::variant<double, std::string> value) {
    if (const auto* text = std::get_if<std::string>(&value)) sheet.SetText(row, col, *text);
    else sheet.SetNumber(row, col, std::get<double>(value));
    expected[{row, col}] = std::move(value);
  };
  set(1, 0, 42.0);
  set(2, 1, std::string("fuzz \xE2\x9C\x93"));
  set(std::min<std::uint32_t>(rows + 1, 65535), std::min<std::uint16_t>(cols, 255), std::string("appended"));
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    Workbook workbook = Workbook::FromMemory(std::vector<std::uint8_t>(data, data + size));
    std::vector<std::pair<std::string, Expected>> written;
    std::set<const Worksheet*> seen;
    for (const std::string& name : workbook.WorksheetNames()) {
      Worksheet* sheet = workbook.FindWorksheet(name);
      Check(sheet != nullptr);
      if (seen.insert(sheet).second) written.emplace_back(name, ReadAndWrite(*sheet));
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
