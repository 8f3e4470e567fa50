#include "XlsxTestSupport.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace ktx::xlsx::test {

std::string Generated(const std::string& name) { return std::string(KTX_XLSX_GENERATED) + "/" + name; }
std::string Fixture(const std::string& name) { return std::string(KTX_XLSX_FIXTURES) + "/" + name; }

std::string Describe(const CellValue& cell) {
  char text[64];
  switch (cell.type) {
    case CellType::Empty: return "";
    case CellType::Number: {
      const auto end = std::to_chars(text, text + sizeof text, cell.number).ptr;  // shortest round trip
      return "N:" + std::string(text, end);
    }
    case CellType::Date: {
      const DateTime& d = cell.date;
      std::snprintf(text, sizeof text, "D:%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute,
                    d.second);
      return text;
    }
    case CellType::Text: return "T:" + cell.text;
    case CellType::Boolean: return cell.boolean ? "B:1" : "B:0";
    case CellType::Error: return "E:" + cell.text;
  }
  return "?";
}

std::string Dump(const Worksheet& sheet) {
  std::string out;
  for (std::uint32_t row = 0; row <= sheet.RecordCount(); ++row) {
    std::string line;
    for (std::uint16_t col = 0; col < sheet.ColumnCount(); ++col) {
      const std::string cell = Describe(sheet.Cell(row, col));
      if (cell.empty()) continue;
      std::string name;
      for (unsigned n = col + 1u; n > 0; n = (n - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
      line += (line.empty() ? "" : " ") + name + std::to_string(row + 1) + "=" + cell;
    }
    out += line + "\n";
  }
  return out;
}

std::string Python(const std::string& script, const std::vector<std::string>& arguments) {
  std::string command = "/usr/bin/python3 '" + std::string(KTX_XLSX_SCRIPTS) + "/" + script + "'";
  for (const auto& argument : arguments) command += " '" + argument + "'";
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << command << "\n" << output;
  return output;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace ktx::xlsx::test
