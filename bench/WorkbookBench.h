#pragma once
// What the two workbook benchmarks share: running the reference reader, and doing with our
// codec what the importer does, timed by phase.

#include "xls/CellValue.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace ktx::bench {

// Runs a shell command and returns what it printed; throws when it fails.
inline std::string Run(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  if (::pclose(pipe) != 0) throw std::runtime_error(command + " failed:\n" + output);
  return output;
}

// Runs a reference reader that prints its time in seconds and the number of values it
// read; returns the seconds and sets values.
inline double RunReference(const std::string& command, std::size_t& values) {
  const std::string output = Run(command);
  std::size_t end = 0;
  const double seconds = std::stod(output, &end);
  values = std::stoul(output.substr(end));
  return seconds;
}

struct Phases {
  double open = 0, read = 0, write = 0, save = 0;
  double Total() const { return open + read + write + save; }
};

// What the importer does: open the workbook and find its DATA worksheet, read the first
// `columns` values of every row, write the three result cells (columns 20 to 22), save.
template <class Workbook>
Phases ImportWithOurCodec(const std::filesystem::path& from, const std::filesystem::path& to, std::uint16_t columns,
                          std::size_t& values) {
  using Clock = std::chrono::steady_clock;
  Phases phases;
  auto start = Clock::now();
  const auto lap = [&](double& phase) {
    const auto now = Clock::now();
    phase += std::chrono::duration<double>(now - start).count();
    start = now;
  };
  Workbook workbook = Workbook::Open(from.string());
  auto* sheet = workbook.FindWorksheet("DATA");
  lap(phases.open);
  const std::uint32_t records = sheet->RecordCount();
  const std::uint16_t headings = sheet->ColumnCount();
  std::size_t texts = 0;
  for (std::uint16_t col = 0; col < headings; ++col) texts += sheet->Heading(col).size();
  for (std::uint32_t row = 1; row <= records; ++row) {
    for (std::uint16_t col = 0; col < columns; ++col) {
      const xls::CellValue cell = sheet->Cell(row, col);
      values += cell.type != xls::CellType::Empty;
      texts += cell.text.size();
    }
    lap(phases.read);
    const bool refused = row % 17 == 0;
    sheet->SetNumber(row, 20, refused ? 7 : 0);
    sheet->SetText(row, 21, "2024-03-01 12:00:00 " + std::string(refused ? "No such client " : "Inserted ") + std::to_string(row));
    sheet->SetText(row, 22, refused ? "" : "OK");
    lap(phases.write);
  }
  workbook.Save(to.string());
  lap(phases.save);
  if (texts == 0) throw std::runtime_error("no text read");
  return phases;
}

}  // namespace ktx::bench
