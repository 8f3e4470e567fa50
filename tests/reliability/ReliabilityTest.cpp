#include "ReliabilityTest.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>
#include <thread>

#include "support/WorkbookDump.h"

namespace ktx::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {


// The fields of one CSV line: "" inside quotes is one quote.
std::vector<std::string> SplitCsv(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

const char* ExtensionOf(FileKind kind) {
  switch (kind) {
    case FileKind::Csv: return "csv";
    case FileKind::Txt: return "txt";
    case FileKind::Xls: return "xls";
  }
  return "";
}

IniFile ReliabilitySettings(const IniFile& withDatabase) {
  IniFile ini;
  ini["DATABASE"] = withDatabase.at("DATABASE");
  for (const char* prefix : {"ECHO", "SLOW", "REFUSE", "HANG"}) {
    SetIniValue(ini, "SP", prefix, std::string("KI_UPLOAD_") + prefix);
    const std::string section = std::string("TXT_") + prefix;
    SetIniValue(ini, section, "CODE", "1,5,A");
    SetIniValue(ini, section, "KI_SQLSTATUS", "7,4,A");
    SetIniValue(ini, section, "KI_SQLMSG", "12,200,A");
  }
  return ini;
}

fs::path WriteRowsFile(const fs::path& folder, const std::string& name, FileKind kind, int rows) {
  const fs::path path = folder / (name + "." + ExtensionOf(kind));
  if (kind == FileKind::Xls) {
    MakeWorkbook("rows", path, rows);
    return path;
  }
  std::ostringstream text;
  if (kind == FileKind::Csv) text << "CODE,KI_SQLSTATUS,KI_SQLMSG\r\n";
  for (int row = 1; row <= rows; ++row) {
    char code[16];
    std::snprintf(code, sizeof code, "R%04d", row);
    text << code << "\r\n";
  }
  WriteFileBytes(path, text.str());
  return path;
}

std::vector<RowResult> ReadResults(const fs::path& file, FileKind kind) {
  std::vector<RowResult> rows;
  if (kind == FileKind::Xls) {
    // The DATA sheet's rows after the headings: code, status and message.
    const XlrdBook book = ReadWithXlrd(file);
    std::uint32_t rowCount = 0;
    for (const auto& [key, cell] : book.cells)
      if (std::get<0>(key) == "DATA") rowCount = std::max(rowCount, std::get<1>(key) + 1);
    const auto text = [&](std::uint32_t row, std::uint16_t col) -> std::string {
      const auto it = book.cells.find({"DATA", row, col});
      if (it == book.cells.end() || it->second.ctype == 6) return "";
      if (it->second.ctype == 1) return it->second.text;
      const double number = it->second.number;
      if (std::trunc(number) == number) return std::to_string(static_cast<long long>(number));
      char shortest[32];
      return std::string(shortest, std::to_chars(shortest, shortest + sizeof shortest, number).ptr);
    };
    for (std::uint32_t row = 1; row < rowCount; ++row) rows.push_back({text(row, 0), text(row, 1), text(row, 2)});
    return rows;
  }
  const std::vector<std::string> lines = Lines(ReadFileBytes(file));
  // A CSV file's columns as its headings name them (past the end when missing).
  std::vector<std::size_t> columns;
  if (kind == FileKind::Csv && !lines.empty()) {
    const std::vector<std::string> headings = SplitCsv(lines[0]);
    for (const char* name : {"CODE", "KI_SQLSTATUS", "KI_SQLMSG"})
      columns.push_back(std::find(headings.begin(), headings.end(), name) - headings.begin());
  }
  for (std::size_t i = kind == FileKind::Csv ? 1 : 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (kind == FileKind::Csv) {
      const std::vector<std::string> fields = SplitCsv(line);
      const auto field = [&](std::size_t c) { return columns[c] < fields.size() ? fields[columns[c]] : ""; };
      rows.push_back({field(0), field(1), field(2)});
    } else {
      rows.push_back({line.substr(0, 5), Trim(line.size() > 6 ? line.substr(6, 4) : ""),
                      Trim(line.size() > 11 ? line.substr(11) : "")});
    }
  }
  return rows;
}

std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool WaitForCalls(const TestDatabase& database, int calls, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::stoi(database.Psql("SELECT count(*) FROM echo_calls")) < calls) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

void ReliabilityE2e::SetUp() {
  ASSERT_TRUE(database.Available()) << database.WhyUnavailable();
  database.ResetData();
  sandbox.WriteIni(ReliabilitySettings(sandbox.DefaultIni()));
}

ProgramResult ReliabilityE2e::Import(const std::string& file, std::chrono::milliseconds timeout) {
  return sandbox.Run({file, "operator", "secret"}, timeout, {{"LC_ALL", "C"}});
}

RunningProgram ReliabilityE2e::StartImport(const std::string& file) {
  return sandbox.Start({file, "operator", "secret"}, {{"LC_ALL", "C"}});
}

int ReliabilityE2e::CallCount() const { return std::stoi(database.Psql("SELECT count(*) FROM echo_calls")); }

}  // namespace ktx::test
