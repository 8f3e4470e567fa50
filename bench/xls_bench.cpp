// The workbook codec against xlrd on a 65,536-row, 20-column workbook.
//   xls_bench [WORKDIR]      (a WORKDIR given is kept, with the workbooks in it)
// A child process makes the workbook (xlwt writes the headings and the date cells, our writer
// the other cells), so that the measured process holds only what the importer would: (a) our
// reader reading every value, writing three result columns for every row and saving; then
// (b) /usr/bin/python3 with xlrd merely reading every value. Prints both times, the ratio and
// our peak resident memory.

#include "xls/Workbook.h"

#include "WorkbookBench.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using ktx::bench::ImportWithOurCodec;
using ktx::bench::Phases;
using ktx::bench::Run;
using ktx::bench::RunReference;
using ktx::xls::Workbook;

constexpr std::uint32_t kRows = 65536;  // the heading row and 65,535 data rows
constexpr std::uint16_t kColumns = 20;
constexpr std::uint16_t kDateColumns[] = {4, 5};

void WriteTemplate(const fs::path& path) {
  const std::string script = R"(
import datetime, sys, xlwt
book = xlwt.Workbook()
sheet = book.add_sheet("DATA")
day = xlwt.easyxf(num_format_str="YYYY-MM-DD")
for col in range(20):
    sheet.write(0, col, "Field%d" % col)
for col, name in enumerate(["KI_SQLSTATUS", "KI_SQLMSG", "KI_SQLMSG_OK"], start=20):
    sheet.write(0, col, name)
start = datetime.date(2000, 1, 1)
for row in range(1, 65536):
    sheet.write(row, 4, start + datetime.timedelta(days=row % 9000), day)
    sheet.write(row, 5, start + datetime.timedelta(days=row % 400), day)
book.save(sys.argv[1])
)";
  const fs::path scriptPath = path.parent_path() / "template.py";
  std::FILE* file = std::fopen(scriptPath.c_str(), "w");
  if (file == nullptr) throw std::runtime_error("cannot write " + scriptPath.string());
  std::fputs(script.c_str(), file);
  std::fclose(file);
  Run("/usr/bin/python3 '" + scriptPath.string() + "' '" + path.string() + "' 2>&1");
}

// Fills the data cells with our writer: codes, names from a small pool, integers, decimals.
void FillWorkbook(const fs::path& from, const fs::path& to) {
  Workbook workbook = Workbook::Open(from.string());
  ktx::xls::Worksheet* sheet = workbook.FindWorksheet("DATA");
  for (std::uint32_t row = 1; row < kRows; ++row) {
    for (std::uint16_t col = 0; col < kColumns; ++col) {
      if (col == kDateColumns[0] || col == kDateColumns[1]) continue;
      switch (col % 4) {
        case 0: sheet->SetText(row, col, "C" + std::to_string(row * 31 + col)); break;
        case 1: sheet->SetText(row, col, "Name " + std::to_string((row + col) % 1000)); break;
        case 2: sheet->SetNumber(row, col, static_cast<double>(row % 5000)); break;
        default: sheet->SetNumber(row, col, row * 0.25 + col); break;
      }
    }
  }
  workbook.Save(to.string());
}

double ReadWithXlrd(const fs::path& path, std::size_t& values) {
  const std::string script =
      "import sys, time, xlrd\n"
      "start = time.perf_counter()\n"
      "book = xlrd.open_workbook(sys.argv[1])\n"
      "n = 0\n"
      "for sheet in book.sheets():\n"
      "    for r in range(sheet.nrows):\n"
      "        for c in range(sheet.ncols):\n"
      "            if sheet.cell_value(r, c) != '': n += 1\n"
      "print(time.perf_counter() - start, n)\n";
  return RunReference("/usr/bin/python3 -c \"" + script + "\" '" + path.string() + "'", values);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const bool keep = argc > 1;
    const fs::path dir = keep ? fs::path(argv[1]) : fs::temp_directory_path() / ("ktx-xls-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path input = dir / "bench.xls";
    const fs::path output = dir / "bench-results.xls";
    fs::remove(input);
    fs::remove(output);

    std::cout << "Making a " << kRows << "-row, " << kColumns << "-column workbook in " << dir << " ..." << std::endl;
    const pid_t child = ::fork();
    if (child == 0) {
      try {
        WriteTemplate(dir / "template.xls");
        FillWorkbook(dir / "template.xls", input);
        std::_Exit(0);
      } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        std::_Exit(1);
      }
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      throw std::runtime_error("making the workbook failed");
    }
    std::cout << "workbook: " << fs::file_size(input) / 1024 << " KiB" << std::endl;

    std::size_t ours = 0, theirs = 0;
    const Phases phases = ImportWithOurCodec<Workbook>(input, output, kColumns, ours);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const double xlrdTime = ReadWithXlrd(input, theirs);

    std::printf("(a) our codec: read %zu values, wrote %u x 3 result cells, saved: %.3f s\n", ours, kRows - 1,
                phases.Total());
    std::printf("    open %.3f s, read values %.3f s, write cells %.3f s, save (with fsync) %.3f s\n", phases.open,
                phases.read, phases.write, phases.save);
    std::printf("(b) xlrd:      read %zu values: %.3f s\n", theirs, xlrdTime);
    std::printf("ratio xlrd / ours: %.1fx (goal: at least 10x); reading alone (open and read): %.1fx\n",
                xlrdTime / phases.Total(), xlrdTime / (phases.open + phases.read));
    std::printf("our peak resident memory: %.1f MiB\n", usage.ru_maxrss / 1024.0);
    if (!keep) fs::remove_all(dir);
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "xls_bench: " << error.what() << '\n';
    return 1;
  }
}
