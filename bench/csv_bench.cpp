// Throughput of an unattended CSV import against a minimal loop of prepared ODBC calls of
// the same procedure with the same values, in one run; and the import's peak memory.
//
//   csv_bench EXECUTABLE ROWS [BIG_ROWS]          the comparison
//   csv_bench --reference ROWS                     the reference loop alone (run by the above)
// Needs the KTX_PG_* environment of scripts/pg-cluster.sh (with db/test-fixtures.sql).
// Both sides are timed as whole processes: start, connection, preparation and rows.

#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Braced;
using bench::Check;
using bench::Env;
using bench::Run;
using bench::RunProcess;
using bench::SequentialLoop;

// With result columns the import also writes, flushes and renames the processed copy.
void WriteCsv(const fs::path& path, long rows, bool resultColumns) {
  std::ofstream out(path, std::ios::binary);
  out << (resultColumns ? "CODE,NAME,QTY,KI_SQLSTATUS,KI_SQLMSG\r\n" : "CODE,NAME,QTY\r\n");
  for (long i = 0; i < rows; ++i) out << "C" << i << ",Name of row " << i << "," << (i % 1000) << "\r\n";
}

}  // namespace

int main(int argc, char* argv[]) try {
  if (argc < 3) {
    std::cerr << "usage: csv_bench EXECUTABLE ROWS [BIG_ROWS] | csv_bench --reference ROWS\n";
    return 2;
  }
  const std::string host = Env("KTX_PG_HOST"), port = Env("KTX_PG_PORT"), db = Env("KTX_PG_DB"),
                    user = Env("KTX_PG_USER"), password = Env("KTX_PG_PASSWORD");
  const std::string connectionString = "Driver={PostgreSQL Unicode};Server=" + host + ";Port=" + port +
                                       ";Database=" + db + ";UID=" + user + ";PWD=" + Braced(password) + ";";
  if (std::string(argv[1]) == "--reference") {
    SequentialLoop(connectionString, std::atol(argv[2]));
    return 0;
  }
  const fs::path executable = fs::absolute(argv[1]);
  const long rows = std::atol(argv[2]);
  const long bigRows = argc > 3 ? std::atol(argv[3]) : 0;
  const std::string self = fs::read_symlink("/proc/self/exe").string();

  const fs::path folder = fs::temp_directory_path() / ("ktx-csv-bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  fs::copy_file(executable, folder / "KTX_Import", fs::copy_options::overwrite_existing);
  std::ofstream(folder / "KTX_Import.INI") << "[DATABASE]\r\nTYPE=POSTGRESQL\r\nSERVER=" << host << "," << port
                                           << "\r\nDATABASE=" << db << "\r\nUSER ID=" << user
                                           << "\r\nPASSWORD=" << password << "\r\n[SP]\r\nNOOP=KI_UPLOAD_NOOP\r\n";

  // Best of five alternating rounds of each: the import with and without result columns,
  // and the reference loop.
  double bestImport[2] = {1e9, 1e9}, bestLoop = 1e9;
  for (int round = 0; round < 5; ++round) {
    for (int withResults = 0; withResults < 2; ++withResults) {
      WriteCsv(folder / "NOOP_bench.csv", rows, withResults);
      const Run run = RunProcess({(folder / "KTX_Import").string(), (folder / "NOOP_bench.csv").string(), "operator", "secret"});
      if (run.status != 0) throw std::runtime_error("the import ended with " + std::to_string(run.status));
      bestImport[withResults] = std::min(bestImport[withResults], run.seconds);
    }
    const Run reference = RunProcess({self, "--reference", std::to_string(rows)});
    if (reference.status != 0) throw std::runtime_error("the reference loop failed");
    bestLoop = std::min(bestLoop, reference.seconds);
  }
  std::printf("rows                          %ld\n", rows);
  std::printf("minimal ODBC loop             %.3f s  %6.0f rows/s\n", bestLoop, rows / bestLoop);
  std::printf("import, no result columns     %.3f s  %6.0f rows/s  ratio %.3f\n", bestImport[0], rows / bestImport[0],
              bestLoop / bestImport[0]);
  std::printf("import, with result file      %.3f s  %6.0f rows/s  ratio %.3f\n", bestImport[1], rows / bestImport[1],
              bestLoop / bestImport[1]);

  if (bigRows > 0) {
    WriteCsv(folder / "NOOP_big.csv", bigRows, true);
    const Run big = RunProcess({(folder / "KTX_Import").string(), (folder / "NOOP_big.csv").string(), "operator", "secret"});
    std::printf("big file             %ld lines, %.1f s, peak resident %ld KiB, exit %d\n", bigRows, big.seconds,
                big.peakKiB, big.status);
  }
  fs::remove_all(folder);
  return 0;
} catch (const std::exception& e) {
  std::cerr << "csv_bench: " << e.what() << "\n";
  return 1;
}
