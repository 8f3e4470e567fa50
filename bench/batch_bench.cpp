// Batched submission against one call per round trip, in one run: the bare loop of
// prepared calls (one per row), and the import of a CSV, a fixed-width file and a workbook
// at BATCH SIZE 1 and at the default, each on loopback and through a proxy on loopback
// that delays each direction by 1 ms. Rows per second and each import's peak memory.
//
//   batch_bench EXECUTABLE WORKBOOK ROWS       WORKBOOK: ROWS rows CODE,NAME,QTY,KI_SQLSTATUS
//   batch_bench --reference CONNECTION ROWS    the bare loop alone (run by the above)
//   batch_bench --arrays CONNECTION ROWS       the bare loop with arrays of 64 (likewise)
// Needs the KTX_PG_* environment of scripts/pg-cluster.sh (with db/test-fixtures.sql).
// Every figure is a whole process (start, connection, preparation and rows), the best of
// three runs; one call per row through the proxy is run once.

#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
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
#include "DelayProxy.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

using bench::Braced;
using bench::Check;
using bench::DelayProxy;
using bench::Env;
using bench::Run;
using bench::RunProcess;
using bench::SequentialLoop;

// The best (shortest) of `rounds` runs; the peak memory is the largest seen.
Run Best(int rounds, const std::vector<std::string>& command) {
  Run best{1e9, 0, 0};
  for (int round = 0; round < rounds; ++round) {
    const Run run = RunProcess(command);
    if (run.status != 0) return run;
    best = {std::min(best.seconds, run.seconds), std::max(best.peakKiB, run.peakKiB), 0};
  }
  return best;
}

// The bare loop with parameter arrays: `batch` calls per exchange, column-wise text
// arrays, each call's answer read from its own result set. The ceiling of the import's
// batched submission.
void ArrayLoop(const std::string& connectionString, long rows, long batch) {
  bench::PreparedNoop call(connectionString);
  const SQLHSTMT stmt = call.stmt;
  constexpr std::size_t kWidth = 64;
  std::vector<char> values[4];
  std::vector<SQLLEN> lengths[4];
  for (int p = 0; p < 4; ++p) {
    values[p].assign(static_cast<std::size_t>(batch) * kWidth, 0);
    lengths[p].assign(static_cast<std::size_t>(batch), 0);
  }
  for (long first = 0; first < rows; first += batch) {
    const long count = std::min(batch, rows - first);
    for (long r = 0; r < count; ++r) {
      const long i = first + r;
      const std::string texts[4] = {"C" + std::to_string(i), "Name of row " + std::to_string(i),
                                    std::to_string(i % 1000), "OPERATOR"};
      for (int p = 0; p < 4; ++p) {
        std::copy(texts[p].begin(), texts[p].end(), values[p].begin() + r * static_cast<long>(kWidth));
        lengths[p][static_cast<std::size_t>(r)] = static_cast<SQLLEN>(texts[p].size());
      }
    }
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(count), 0);
    for (int p = 0; p < 4; ++p)
      SQLBindParameter(stmt, p + 1, SQL_PARAM_INPUT, SQL_C_CHAR, p == 2 ? SQL_NUMERIC : SQL_VARCHAR, kWidth - 1, 0,
                       values[p].data(), kWidth, lengths[p].data());
    Check(SQLExecute(stmt), SQL_HANDLE_STMT, stmt, "execute");
    for (long r = 0; r < count; ++r) {
      char status[32];
      SQLLEN got;
      if (r > 0) SQLMoreResults(stmt);
      if (SQLFetch(stmt) == SQL_SUCCESS) SQLGetData(stmt, 1, SQL_C_CHAR, status, sizeof status, &got);
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
}

void WriteCsv(const fs::path& path, long rows) {
  std::ofstream out(path, std::ios::binary);
  out << "CODE,NAME,QTY,KI_SQLSTATUS\r\n";
  for (long i = 0; i < rows; ++i) out << "C" << i << ",Name of row " << i << "," << (i % 1000) << ",\r\n";
}

// CODE 1-8, NAME 9-28, QTY 29-32, KI_SQLSTATUS 33-36.
void WriteFixedWidth(const fs::path& path, long rows) {
  std::ofstream out(path, std::ios::binary);
  char line[64];
  for (long i = 0; i < rows; ++i) {
    const std::string name = "Name of row " + std::to_string(i);
    std::snprintf(line, sizeof line, "%-8s%-20s%-4ld%-4s\r\n", ("C" + std::to_string(i)).c_str(), name.c_str(),
                  i % 1000, "");
    out << line;
  }
}

}  // namespace

int main(int argc, char* argv[]) try {
  if (argc < 4) {
    std::cerr << "usage: batch_bench EXECUTABLE WORKBOOK ROWS | batch_bench --reference CONNECTION ROWS\n";
    return 2;
  }
  if (std::string(argv[1]) == "--reference") {
    SequentialLoop(argv[2], std::atol(argv[3]));
    return 0;
  }
  if (std::string(argv[1]) == "--arrays") {
    ArrayLoop(argv[2], std::atol(argv[3]), 64);
    return 0;
  }
  const std::string host = Env("KTX_PG_HOST"), port = Env("KTX_PG_PORT"), db = Env("KTX_PG_DB"),
                    user = Env("KTX_PG_USER"), password = Env("KTX_PG_PASSWORD");
  const fs::path executable = fs::absolute(argv[1]);
  const fs::path workbook = fs::absolute(argv[2]);
  const long rows = std::atol(argv[3]);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  if (host != "127.0.0.1" && host != "localhost") throw std::runtime_error("the proxy serves loopback only");
  DelayProxy proxy(std::stoi(port), 1ms);

  const fs::path folder = fs::temp_directory_path() / ("ktx-batch-bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  fs::copy_file(executable, folder / "KTX_Import", fs::copy_options::overwrite_existing);

  struct Network {
    const char* name;
    int port;
  } networks[] = {{"loopback", std::stoi(port)}, {"1 ms proxy", proxy.Port()}};
  std::printf("%ld rows, procedure KI_UPLOAD_NOOP (does nothing); rows/s of the whole process\n", rows);
  std::printf("%-11s %-30s %9s %10s %7s %10s\n", "network", "run", "seconds", "rows/s", "x loop", "peak KiB");
  for (const Network& network : networks) {
    const std::string server = "127.0.0.1," + std::to_string(network.port);
    const std::string connection = "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + std::to_string(network.port) +
                                   ";Database=" + db + ";UID=" + user + ";PWD=" + Braced(password) + ";";
    // Best of three, but one call per row through the proxy takes a minute: once.
    const bool slow = network.port == proxy.Port();
    const Run loop = Best(slow ? 1 : 3, {self, "--reference", connection, std::to_string(rows)});
    if (loop.status != 0) throw std::runtime_error("the sequential loop failed");
    const double loopRate = rows / loop.seconds;
    std::printf("%-11s %-30s %9.2f %10.0f %7.2f %10ld\n", network.name, "sequential prepared loop", loop.seconds,
                loopRate, 1.0, loop.peakKiB);
    const Run arrays = Best(3, {self, "--arrays", connection, std::to_string(rows)});
    if (arrays.status != 0) throw std::runtime_error("the array loop failed");
    std::printf("%-11s %-30s %9.2f %10.0f %7.2f %10ld\n", network.name, "bare array loop, 64", arrays.seconds,
                rows / arrays.seconds, (rows / arrays.seconds) / loopRate, arrays.peakKiB);
    for (const char* kind : {"csv", "txt", "xls"}) {
      for (const char* batch : {"1", ""}) {
        std::ofstream(folder / "KTX_Import.INI")
            << "[DATABASE]\r\nTYPE=POSTGRESQL\r\nSERVER=" << server << "\r\nDATABASE=" << db << "\r\nUSER ID=" << user
            << "\r\nPASSWORD=" << password << "\r\nCOMMAND TIMEOUT=0\r\n"
            << (*batch ? std::string("BATCH SIZE=") + batch + "\r\n" : std::string())
            << "[SP]\r\nNOOP=KI_UPLOAD_NOOP\r\n[TXT_NOOP]\r\nCODE=1,8,A\r\nNAME=9,20,A\r\nQTY=29,4,N\r\n"
               "KI_SQLSTATUS=33,4,A\r\n";
        const fs::path file = folder / (std::string("NOOP_bench.") + kind);
        Run run{1e9, 0, 0};
        for (int round = 0; round < (slow && *batch ? 1 : 3); ++round) {
          if (kind == std::string("csv")) WriteCsv(file, rows);
          else if (kind == std::string("txt")) WriteFixedWidth(file, rows);
          else fs::copy_file(workbook, file, fs::copy_options::overwrite_existing);
          const Run once = RunProcess({(folder / "KTX_Import").string(), file.string(), "operator", "secret"});
          run = {std::min(run.seconds, once.seconds), std::max(run.peakKiB, once.peakKiB), once.status};
          if (once.status != 0) break;
        }
        if (run.status != 0)
          throw std::runtime_error(std::string("the import of ") + kind + " ended with " + std::to_string(run.status));
        const std::string what = std::string(kind) + ", BATCH SIZE " + (*batch ? batch : "default (64)");
        std::printf("%-11s %-30s %9.2f %10.0f %7.2f %10ld\n", network.name, what.c_str(), run.seconds,
                    rows / run.seconds, (rows / run.seconds) / loopRate, run.peakKiB);
        std::fflush(stdout);
        fs::remove(file);
      }
    }
  }
  fs::remove_all(folder);
  return 0;
} catch (const std::exception& e) {
  std::cerr << "batch_bench: " << e.what() << "\n";
  return 1;
}
