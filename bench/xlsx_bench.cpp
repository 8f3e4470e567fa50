// The .xlsx codec against openpyxl on a 65,536-row, 20-column workbook.
//   xlsx_bench [WORKDIR]      (a WORKDIR given is kept, with the workbooks in it)
// openpyxl (write-only mode) makes the workbook as Excel would store it: text in shared
// strings, dates as numbers with a date style. Then, in one run: (a) our codec reading
// every value, writing three result columns for every row and saving (with fsync), as the
// importer does; (b) /usr/bin/python3 with openpyxl in read-only mode merely reading every
// value. Prints both times, the ratio and our peak resident memory.

#include "xlsx/Workbook.h"

#include "WorkbookBench.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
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
using ktx::xlsx::Workbook;

constexpr std::uint32_t kRows = 65536;  // the heading row and 65,535 data rows
constexpr std::uint16_t kColumns = 20;

std::string WriteScript(const fs::path& dir, const std::string& name, const std::string& text) {
  const fs::path path = dir / name;
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) throw std::runtime_error("cannot write " + path.string());
  std::fputs(text.c_str(), file);
  std::fclose(file);
  return path.string();
}

// Codes, names from a small pool, integers, decimals; columns 4 and 5 dates.
void MakeWorkbook(const fs::path& path) {
  const std::string script = WriteScript(path.parent_path(), "make.py", R"(
import datetime, sys, openpyxl
from openpyxl.cell import WriteOnlyCell
book = openpyxl.Workbook(write_only=True)
sheet = book.create_sheet("DATA")
sheet.append(["Field%d" % c for c in range(20)] + ["KI_SQLSTATUS", "KI_SQLMSG", "KI_SQLMSG_OK"])
start = datetime.date(2000, 1, 1)
def day(value):
    cell = WriteOnlyCell(sheet, value=value)
    cell.number_format = "yyyy-mm-dd"
    return cell
for row in range(1, 65536):
    values = []
    for col in range(20):
        if col == 4: values.append(day(start + datetime.timedelta(days=row % 9000)))
        elif col == 5: values.append(day(start + datetime.timedelta(days=row % 400)))
        elif col % 4 == 0: values.append("C%d" % (row * 31 + col))
        elif col % 4 == 1: values.append("Name %d" % ((row + col) % 1000))
        elif col % 4 == 2: values.append(row % 5000)
        else: values.append(row * 0.25 + col)
    sheet.append(values)
book.save(sys.argv[1])
)");
  Run("/usr/bin/python3 '" + script + "' '" + path.string() + "' 2>&1");
}

double ReadWithOpenpyxl(const fs::path& path, std::size_t& values) {
  const std::string script = WriteScript(path.parent_path(), "read.py",
                                         "import sys, time, openpyxl\n"
                                         "start = time.perf_counter()\n"
                                         "book = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
                                         "n = 0\n"
                                         "for sheet in book.worksheets:\n"
                                         "    for row in sheet.iter_rows(values_only=True):\n"
                                         "        for value in row:\n"
                                         "            if value is not None: n += 1\n"
                                         "print(time.perf_counter() - start, n)\n");
  return RunReference("/usr/bin/python3 '" + script + "' '" + path.string() + "'", values);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const bool keep = argc > 1;
    const fs::path dir = keep ? fs::path(argv[1]) : fs::temp_directory_path() / ("ktx-xlsx-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path input = dir / "bench.xlsx";
    const fs::path output = dir / "bench-results.xlsx";
    fs::remove(output);
    if (!fs::exists(input)) {
      std::cout << "Making a " << kRows << "-row, " << kColumns << "-column workbook with openpyxl in " << dir << " ..."
                << std::endl;
      MakeWorkbook(input);
    }
    std::cout << "workbook: " << fs::file_size(input) / 1024 << " KiB" << std::endl;

    std::size_t ours = 0, theirs = 0;
    const Phases phases = ImportWithOurCodec<Workbook>(input, output, kColumns, ours);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const double openpyxlTime = ReadWithOpenpyxl(input, theirs);

    std::printf("(a) our codec: read %zu values, wrote %u x 3 result cells, saved: %.3f s\n", ours, kRows - 1,
                phases.Total());
    std::printf("    open (and parse the sheet) %.3f s, read values %.3f s, write cells %.3f s, save (with fsync) %.3f s\n",
                phases.open, phases.read, phases.write, phases.save);
    std::printf("(b) openpyxl read-only: read %zu values: %.3f s\n", theirs, openpyxlTime);
    std::printf("ratio openpyxl / ours: %.1fx (goal: at least 10x); reading alone (open and read): %.1fx\n",
                openpyxlTime / phases.Total(), openpyxlTime / (phases.open + phases.read));
    std::printf("our peak resident memory: %.1f MiB\n", usage.ru_maxrss / 1024.0);
    if (!keep) fs::remove_all(dir);
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "xlsx_bench: " << error.what() << '\n';
    return 1;
  }
}
