// The database goes away or stops answering in the middle of an import, and the program
// itself is killed in the middle of one: the import ends by itself after the row that
// found out, every row before keeps its outcome, nothing hangs, no file is damaged.

#include <signal.h>
#include <stdlib.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "ReliabilityTest.h"

namespace ktx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRows = 200;  // 10 s of KI_UPLOAD_SLOW: far longer than the tests let it run
constexpr FileKind kKinds[] = {FileKind::Csv, FileKind::Txt, FileKind::Xls};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A PostgreSQL cluster of the test's own (scripts/pg-cluster.sh), so that stopping its
// server leaves the shared test database alone.
class ThrowawayCluster {
 public:
  ThrowawayCluster() {
    char folder[] = "/tmp/ktx-rel-pg.XXXXXX";
    if (::mkdtemp(folder) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    dir_ = folder;
    Script({"start", dir_, KTX_SOURCE_DIR "/db/test-fixtures.sql"});
    std::ifstream env(dir_ + "/env");
    for (std::string line; std::getline(env, line);) {
      const auto equals = line.find('=');
      std::string value;  // written with printf %q: a backslash quotes the next character
      for (std::size_t i = equals + 1; i < line.size(); ++i) value += line[i] == '\\' ? line[++i] : line[i];
      variables_[line.substr(7, equals - 7)] = value;  // after "export "
    }
  }
  ~ThrowawayCluster() { Script({"stop", dir_}); }

  IniFile Settings() const {
    IniFile ini;
    ini["DATABASE"] = {{"TYPE", "POSTGRESQL"},
                       {"SERVER", Var("KTX_PG_HOST") + "," + Var("KTX_PG_PORT")},
                       {"DATABASE", Var("KTX_PG_DB")},
                       {"USER ID", Var("KTX_PG_USER")},
                       {"PASSWORD", Var("KTX_PG_PASSWORD")}};
    return ini;
  }
  // The server ends at once, as on a crash or power loss.
  void Crash() const { PgCtl({"stop", "-m", "immediate"}); }
  void Restart() const { PgCtl({"start", "-w", "-l", dir_ + "/server.log", "-o", "-p " + Var("KTX_PG_PORT")}); }
  std::string Psql(const std::string& sql) const {
    const ProgramResult r = RunProgram(Var("KTX_PG_BIN") + "/psql",
                                       {"-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", dir_, "-p",
                                        Var("KTX_PG_PORT"), "-U", "postgres", "-d", Var("KTX_PG_DB"), "-c", sql},
                                       "", 60s);
    if (r.exitCode != 0) throw std::runtime_error("psql: " + r.Describe());
    return r.stdoutText.substr(0, r.stdoutText.find('\n'));
  }

 private:
  std::string Var(const std::string& name) const { return variables_.at(name); }
  void Script(const std::vector<std::string>& args) const {
    const ProgramResult r = RunProgram(KTX_SOURCE_DIR "/scripts/pg-cluster.sh", args, "", 120s);
    if (r.exitCode != 0) throw std::runtime_error("pg-cluster.sh: " + r.Describe());
  }
  // pg_ctl as the owner of the cluster: the postgres user when the tests run as root.
  void PgCtl(std::vector<std::string> args) const {
    args.insert(args.begin() + 1, {"-D", dir_ + "/data"});
    std::string exe = Var("KTX_PG_BIN") + "/pg_ctl";
    if (::geteuid() == 0) {
      args.insert(args.begin(), {"-u", "postgres", "--", exe});
      exe = "/usr/sbin/runuser";
    }
    const ProgramResult r = RunProgram(exe, args, "/", 120s);
    if (r.exitCode != 0) throw std::runtime_error("pg_ctl: " + r.Describe());
  }

  std::string dir_;
  std::map<std::string, std::string> variables_;
};

// A backend stopped with SIGSTOP: it keeps its connection open and answers nothing, as
// a frozen server host does. Continued when the test no longer needs it frozen.
class FrozenBackend {
 public:
  explicit FrozenBackend(const TestDatabase& database) : database_(database) {}
  ~FrozenBackend() { Thaw(); }
  void Freeze() {
    const std::string pid = database_.Psql("SELECT pid FROM pg_stat_activity WHERE usename = '" + database_.User() +
                                           "' AND backend_type = 'client backend'");
    ASSERT_FALSE(pid.empty() || pid.find('\n') != std::string::npos) << "backends: " << pid;
    pid_ = std::stoi(pid);
    ASSERT_EQ(::kill(pid_, SIGSTOP), 0);
  }
  void Thaw() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    pid_ = -1;
  }

 private:
  const TestDatabase& database_;
  pid_t pid_ = -1;
};

class ConnectionFaults : public ReliabilityE2e {
 protected:
  static constexpr int kCommandTimeout = 1;

  void SetUp() override {
    ReliabilityE2e::SetUp();
    sandbox.WriteIni(WithCommandTimeout(ReliabilitySettings(sandbox.DefaultIni())));
  }

  static IniFile WithCommandTimeout(IniFile ini) {
    SetIniValue(ini, "DATABASE", "COMMAND TIMEOUT", std::to_string(kCommandTimeout));
    return ini;
  }

  // Imports a file of each kind named PREFIX_1; once `before` rows are in, `cut` takes the
  // database away. The run must end by itself with -34 (well within the harness's kill
  // time-out) after the row the cut hit: the rows before it accepted, that row failed
  // with `words` in its message, every later row exactly as it was in the file. `calls`
  // counts the rows the database took; `after` runs once the program has ended.
  void ExpectEndedEarly(const std::string& prefix, int before, const std::function<void()>& cut,
                        const std::string& words, const std::function<int()>& calls,
                        const std::function<void()>& reset, const std::function<void()>& after = {}) {
    for (const FileKind kind : kKinds) {
      SCOPED_TRACE(ExtensionOf(kind));
      reset();
      const fs::path file = WriteRowsFile(sandbox.Folder(), prefix + "_1", kind, kRows);
      const std::string original = ReadFileBytes(file);
      RunningProgram program = StartImport(file.string());
      ASSERT_TRUE(WaitForCallsWith(calls, before, 30s)) << program.Wait(1s).Describe();
      cut();
      const ProgramResult r = program.Wait(60s);
      if (after) after();
      ASSERT_TRUE(r.Exited() && !r.timedOut) << r.Describe();
      EXPECT_EQ(r.SignedExitCode(), -34) << r.Describe();

      const std::vector<RowResult> rows = ReadResults(file, kind);
      ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRows));
      int accepted = 0;  // the rows before the cut
      while (accepted < kRows && rows[accepted].status == "0") ++accepted;
      ASSERT_LT(accepted, kRows);
      EXPECT_NE(rows[accepted].status, "");
      EXPECT_NE(Lower(rows[accepted].message).find(words), std::string::npos) << rows[accepted].message;
      for (int i = 0; i < kRows; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "R%04d", i + 1);
        EXPECT_EQ(rows[i].code, code);
        if (i > accepted) {
          EXPECT_TRUE(rows[i].status.empty() && rows[i].message.empty()) << code;
        }
      }
      // The warning names the row; a text file keeps the later lines byte for byte.
      const int failedLine = accepted + (kind == FileKind::Txt ? 1 : 2);
      const std::string where = (kind == FileKind::Xls ? "row " : "line ") + std::to_string(failedLine);
      EXPECT_NE(r.stderrText.find("ended early at " + where + ":"), std::string::npos) << r.stderrText;
      if (kind != FileKind::Xls) {
        std::size_t from = 0;
        for (int line = 0; line < failedLine; ++line) from = original.find("\r\n", from) + 2;
        EXPECT_TRUE(ReadFileBytes(file).ends_with(original.substr(from)));
      }
      // Every row the database took is marked accepted; only a row whose answer was lost
      // on the way back may count as failed although it was taken.
      const int taken = calls();
      EXPECT_GE(taken, before);
      EXPECT_TRUE(accepted == taken || accepted + 1 == taken) << accepted << " accepted, " << taken << " taken";
      fs::remove(file);
    }
  }

  void ExpectEndedEarly(const std::string& prefix, int before, const std::function<void()>& cut,
                        const std::string& words, const std::function<void()>& after = {}) {
    ExpectEndedEarly(prefix, before, cut, words, [&] { return CallCount(); }, [&] { database.ResetData(); }, after);
  }

  static bool WaitForCallsWith(const std::function<int()>& calls, int atLeast, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (calls() < atLeast) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
};

// The faults that end an import early on the shared test server: the session ended,
// the server frozen (the driver's own time-out cannot end that call: the program cuts
// the connection), and a procedure that outlasts the command time-out.
TEST_F(ConnectionFaults, LostConnectionOrSilentServerEndsTheImportAfterThatRow) {
  FrozenBackend frozen(database);
  const struct {
    const char* name;
    const char* prefix;
    int before;  // rows in before the cut
    std::function<void()> cut;
    const char* words;  // in the failed row's message
  } cases[] = {
      {"session terminated", "SLOW", 3, [&] { EXPECT_GE(database.TerminateAppConnections(), 1); }, "connection"},
      {"backend frozen", "SLOW", 3, [&] { frozen.Freeze(); }, "did not answer within"},
      {"procedure outlasts the time-out", "HANG", 2, [] {}, "statement timeout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectEndedEarly(c.prefix, c.before, c.cut, c.words, [&] { frozen.Thaw(); });
  }
}

TEST_F(ConnectionFaults, ServerStopsMidImport) {
  ThrowawayCluster cluster;
  // Commits reach the log before they are answered, so a crash loses none the program saw.
  cluster.Psql("ALTER SYSTEM SET synchronous_commit = on");
  cluster.Psql("SELECT pg_reload_conf()");
  sandbox.WriteIni(WithCommandTimeout(ReliabilitySettings(cluster.Settings())));
  bool down = false;
  ExpectEndedEarly(
      "SLOW", 3,
      [&] {
        cluster.Crash();
        down = true;
      },
      "connection",
      [&] {
        if (down) {  // the rows the server took before it went down are counted once it is back
          cluster.Restart();
          down = false;
        }
        return std::stoi(cluster.Psql("SELECT count(*) FROM echo_calls"));
      },
      [&] { cluster.Psql("SELECT reset_test_data()"); });
}

TEST_F(ConnectionFaults, KilledProgramLeavesTheDataFileAsItWas) {
  for (const FileKind kind : kKinds) {
    SCOPED_TRACE(ExtensionOf(kind));
    database.ResetData();
    const fs::path file = WriteRowsFile(sandbox.Folder(), "SLOW_1", kind, kRows);
    const std::string before = ReadFileBytes(file);
    RunningProgram program = StartImport(file.string());
    ASSERT_TRUE(WaitForCalls(database, 3, 30s)) << program.Wait(1s).Describe();
    program.Signal(SIGKILL);
    const ProgramResult r = program.Wait(30s);
    EXPECT_EQ(r.termSignal, SIGKILL) << r.Describe();

    EXPECT_EQ(ReadFileBytes(file), before);
    // A partial result file may stay, under a name of its own.
    const std::string name = file.filename().string();
    for (const std::string& other : FolderNames(sandbox.Folder())) {
      if (other == name || other == "KTX_Import" || other == "KTX_Import.INI") continue;
      EXPECT_TRUE(other.starts_with(name + "_") || other.starts_with("." + name + ".")) << other;
      fs::remove(sandbox.Folder() / other);
    }
    fs::remove(file);
  }
}

}  // namespace
}  // namespace ktx::test
