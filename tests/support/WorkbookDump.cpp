#include "support/WorkbookDump.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace ktx::test {
namespace fs = std::filesystem;

std::string Describe(const XlrdCell& cell) {
  std::ostringstream text;
  text.precision(17);
  text << "ctype " << cell.ctype << " ";
  if (cell.ctype == 1) text << '"' << cell.text << '"';
  else text << cell.number;
  return text.str();
}

namespace {

std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

}  // namespace

XlrdBook ReadWithXlrd(const fs::path& path) {
  const std::string command =
      "/usr/bin/python3 '" KTX_SOURCE_DIR "/tests/support/dump_workbook.py' '" + path.string() + "' 2>&1";
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string output;
  std::array<char, 65536> buffer{};
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0;) output.append(buffer.data(), n);
  XlrdBook book;
  std::istringstream lines(output);
  std::string line;
  if (!std::getline(lines, line) || line.rfind("datemode\t", 0) != 0) {
    ADD_FAILURE() << "xlrd cannot read " << path << ":\n" << output;
    return book;
  }
  book.datemode = std::stoi(line.substr(9));
  while (std::getline(lines, line)) {
    const auto fields = SplitTabs(line);
    if (fields.size() != 5) {
      ADD_FAILURE() << "unexpected xlrd output: " << line;
      continue;
    }
    XlrdCell cell{std::stoi(fields[3]), {}, 0};
    if (cell.ctype == 1) cell.text = Unescape(fields[4]);
    else if (cell.ctype != 6) cell.number = std::strtod(fields[4].c_str(), nullptr);
    book.cells[{Unescape(fields[0]), static_cast<std::uint32_t>(std::stoul(fields[1])),
                static_cast<std::uint16_t>(std::stoul(fields[2]))}] = cell;
  }
  return book;
}

}  // namespace ktx::test
