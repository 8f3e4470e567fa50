// Fuzzes the workbook codec: any bytes end in a WorkbookError or in a workbook whose every
// cell reads, which takes writes, saves, and reads back what was written.

#include "xls/Workbook.h"

#include "WorkbookRoundTrip.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {

using namespace ktx::xls;
using ktx::fuzz::Check;
using ktx::fuzz::Expected;

// Reads every cell of the sheet's data and writes three cells as the importer would.
Expected ReadAndWrite(Worksheet& sheet) {
  const std::uint32_t rows = sheet.RecordCount();
  const std::uint16_t cols = sheet.ColumnCount();
  ktx::fuzz::ReadThrough(sheet, rows, cols);
  Expected expected;
  const auto set = [&](std::uint32_t row, std::uint16_t col, std::variant<double, std::string> value) {
    ktx::fuzz::Write(sheet, row, col, value);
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
    ktx::fuzz::Written written;
    std::set<const Worksheet*> seen;
    for (const std::string& name : workbook.WorksheetNames()) {
      Worksheet* sheet = workbook.FindWorksheet(name);
      Check(sheet != nullptr);
      if (seen.insert(sheet).second) written.emplace_back(name, ReadAndWrite(*sheet));
    }
    Workbook reread = Workbook::FromMemory(workbook.SaveToMemory());
    ktx::fuzz::CheckWritten(reread, written);
  } catch (const WorkbookError&) {
  }
  return 0;
}
