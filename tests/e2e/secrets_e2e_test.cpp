// The real executable: where the password comes from, that it never shows in the process's
// command line, and the encryption of the database connection against a PostgreSQL server
// with TLS on (started here, with a throwaway CA) and the test server without it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>

#include "../reliability/ReliabilityTest.h"
#include "support/E2eSandbox.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

namespace ktx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every display variable is unset for the child, so the executable has no display to open a window
// on; each Run in this suite passes it.
const EnvOverrides kNoDisplay = {
    {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}};

// Goes through unsigned char because std::tolower on a negative char is undefined; lowering the
// whole text lets one search for "secret" also catch "SECRET" or "Secret".
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

class Secrets : public ::testing::Test {
 protected:
  // An unreachable test database fails the test rather than skipping it. The data is then cleared
  // and the reliability settings written, so each test starts from the same tables and ini.
  void SetUp() override {
    ASSERT_TRUE(database.Available()) << database.WhyUnavailable();
    database.ResetData();
    sandbox.WriteIni(ReliabilitySettings(sandbox.DefaultIni()));
  }
  // Runs the sandbox executable in the sandbox folder with a 30-second limit and no display,
  // feeding `input` to standard input. The "standard input, empty" case shows that an empty
  // `input` reaches the program as an empty standard input.
  ProgramResult Run(const std::vector<std::string>& args, const std::string& input = {}) const {
    return RunProgram(sandbox.Executable().string(), args, sandbox.Folder().string(), 30s, kNoDisplay, input);
  }

  TestDatabase database;
  // Declared after database on purpose: members are built in declaration order, and the sandbox
  // takes the database in its initializer.
  E2eSandbox sandbox{KTX_IMPORT_EXECUTABLE, database};
};

// The data file MISSING_1.csv never exists. Exit -3 with only its "does not exist" message shows
// the password was read and the sign-in passed. Exit -2 with a Login message shows where the
// password was refused. The CR LF case shows that only the first line counts, without its CR.
TEST_F(Secrets, ThePasswordComesFromTheArgumentStandardInputOrAFileOfItsOwner) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    fs::perms fileMode;  // of the password file pw, which holds "secret"
    int exitCode;
    std::string error;  // a text on standard error; "" for the data file's "does not exist" alone
  } cases[] = {
      {"argument", {"MISSING_1.csv", "operator", "secret"}, "", fs::perms::owner_read, -3, ""},
      {"standard input", {"MISSING_1.csv", "operator", "-"}, "secret\n", fs::perms::owner_read, -3, ""},
      {"standard input, CR LF", {"MISSING_1.csv", "operator", "-"}, "secret\r\nmore\n", fs::perms::owner_read, -3, ""},
      {"standard input, wrong", {"MISSING_1.csv", "operator", "-"}, "wrong\n", fs::perms::owner_read, -2,
       "Login: Error! Invalid login.\n"},
      {"standard input, empty", {"MISSING_1.csv", "operator", "-"}, "", fs::perms::owner_read, -2,
       "Login: Standard input holds no password on its first line.\n"},
      {"file first", {"--password-file", "pw", "MISSING_1.csv", "operator"}, "", fs::perms::owner_read, -3, ""},
      {"file last", {"MISSING_1.csv", "operator", "--password-file=pw"}, "",
       fs::perms::owner_read | fs::perms::owner_write, -3, ""},
      {"file readable by the group", {"--password-file", "pw", "MISSING_1.csv", "operator"}, "",
       fs::perms::owner_read | fs::perms::group_read, -2,
       "Login: The password file pw may be read by its group or others (mode 0440); allow its owner alone to read "
       "it (chmod 600 pw).\n"},
      {"file readable by others", {"--password-file", "pw", "MISSING_1.csv", "operator"}, "",
       fs::perms::owner_read | fs::perms::others_read, -2, "(mode 0404)"},
      {"no file", {"--password-file", "absent", "MISSING_1.csv", "operator"}, "", fs::perms::owner_read, -2,
       "Login: Cannot read the password file absent: No such file or directory\n"},
      {"file and argument", {"--password-file", "pw", "MISSING_1.csv", "operator", "secret"}, "",
       fs::perms::owner_read, -2, "Login: The password is given twice"},
  };
  // "secret\n" ends in a newline, and the file cases still sign in, so the file reader drops it
  // just as standard input does.
  const fs::path pw = sandbox.WriteFile("pw", "secret\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The mode is set for every case, even those that never read pw. This stops the group- or
    // other-readable mode of one case from carrying into the next.
    fs::permissions(pw, c.fileMode);
    const ProgramResult r = Run(c.args, c.input);
    EXPECT_EQ(r.SignedExitCode(), c.exitCode) << r.Describe();
    // For -3 the whole standard error must equal the one message, so any extra line about the
    // password fails the case. The refusals only need their text somewhere in it.
    if (c.exitCode == -3) {
      EXPECT_EQ(r.stderrText, "Import: " + (sandbox.Folder() / "MISSING_1.csv").string() + " file does not exist.\n");
    } else {
      EXPECT_NE(r.stderrText.find(c.error), std::string::npos) << r.stderrText;
    }
  }
}

TEST_F(Secrets, TheCommandLineOfARunningImportHoldsNoPassword) {
  // A slow import (50 ms a row) runs long enough to read its command line midway. Each
  // run has a file of its own: a stopped run leaves its unfinished result file behind.
  for (const char* name : {"SLOW_1", "SLOW_2", "SLOW_3", "SLOW_4"}) WriteRowsFile(sandbox.Folder(), name, FileKind::Csv, 200);
  const fs::path pw = sandbox.WriteFile("pw", "secret\n");
  fs::permissions(pw, fs::perms::owner_read);
  struct Case {
    std::vector<std::string> args;
    std::string input;
  } cases[] = {
      {{"SLOW_1.csv", "operator", "secret"}, ""},
      {{"SLOW_2.csv", "operator", "-"}, "secret\n"},
      {{"--password-file", "pw", "SLOW_3.csv", "operator"}, ""},
      {{"--summary", "SLOW_4.csv", "operator", "secret"}, ""},  // an option before the data file
  };
  for (const auto& c : cases) {
    // The first argument differs in each case (SLOW_1.csv, SLOW_2.csv, --password-file,
    // --summary), so it names the case.
    SCOPED_TRACE(c.args[0]);
    // The data is cleared before each run, so the count of two calls below starts from zero for
    // this run.
    database.ResetData();
    RunningProgram program(sandbox.Executable().string(), c.args, sandbox.Folder().string(), kNoDisplay, c.input);
    // Waits until the import has made two database calls, so the process is mid-run and its /proc
    // entry exists. The stopped program's description is only built when the wait fails.
    ASSERT_TRUE(WaitForCalls(database, 2, 30s)) << program.Wait(1s).Describe();
    // /proc/<pid>/cmdline holds the arguments separated by NUL bytes, which is what any other
    // local process can read.
    const std::string cmdline = ReadFileBytes("/proc/" + std::to_string(program.Pid()) + "/cmdline");
    // Finding the data file's name proves the read returned the real arguments, so an empty or
    // unreadable cmdline cannot pass the password check below.
    EXPECT_NE(cmdline.find("SLOW_"), std::string::npos) << cmdline;
    EXPECT_EQ(Lower(cmdline).find("secret"), std::string::npos) << cmdline;
  }
}

// A second PostgreSQL server, with TLS on, for the whole suite.
class Encryption : public Secrets {
 protected:
  // The TLS cluster is started once for the whole suite. Its port, password and two CA file paths
  // are then read back from the env file the script leaves in the folder. A failed start is stored
  // in startError_ and not asserted here, so every test of the suite fails in SetUp with the
  // script's output.
  static void SetUpTestSuite() {
    folder_ = new TempFolder("ktx-tls-");  // the cluster's own folder: the script opens it to the server
    const std::string dir = folder_->Path().string();
    const ProgramResult started = RunProgram(
        "/bin/bash", {KTX_SOURCE_DIR "/scripts/pg-cluster.sh", "start", "--tls", dir, KTX_SOURCE_DIR "/db/test-fixtures.sql"},
        "", 120s);
    if (started.exitCode != 0) {
      startError_ = started.Describe();
      return;
    }
    // The folder arrives as $1 ("-" fills $0), so its path is never spliced into the script text.
    // The four values are printed one per line, in the order the getline calls below take them.
    const ProgramResult env = RunProgram(
        "/bin/bash",
        {"-c", "source \"$1/env\" && printf '%s\\n' \"$KTX_PG_PORT\" \"$KTX_PG_PASSWORD\" \"$KTX_PG_CA_FILE\" "
               "\"$KTX_PG_OTHER_CA_FILE\"",
         "-", dir},
        "", 10s);
    std::istringstream lines(env.stdoutText);
    std::getline(lines, tlsPort_);
    std::getline(lines, tlsPassword_);
    std::getline(lines, caFile_);
    std::getline(lines, otherCaFile_);
  }
  // folder_ is set before the start is tried, so the stop runs even after a failed start. The
  // cluster is stopped before its folder is deleted.
  static void TearDownTestSuite() {
    RunProgram("/bin/bash", {KTX_SOURCE_DIR "/scripts/pg-cluster.sh", "stop", folder_->Path().string()}, "",
               60s);
    delete folder_;
  }
  // The base SetUp runs first, which checks and resets the test database and writes the default
  // ini. Only then does a failed cluster start fail the test.
  void SetUp() override {
    Secrets::SetUp();
    ASSERT_TRUE(startError_.empty()) << startError_;
  }

  // Static, so the cluster and its folder outlive the per-test fixture objects; the suite owns the
  // folder and frees it in TearDownTestSuite.
  static inline TempFolder* folder_ = nullptr;
  static inline std::string startError_, tlsPort_, tlsPassword_, caFile_, otherCaFile_;
};

TEST_F(Encryption, EachSettingAgainstServersWithAndWithoutTls) {
  enum Server { kTls, kPlain };
  enum Ca { kNone, kRight, kOther };
  struct Case {
    Server server;
    const char* encrypt;  // nullptr: no ENCRYPT key (prefer)
    Ca ca;
    int exitCode;
    const char* error;
  } cases[] = {
      {kTls, "verify", kRight, -3, ""},
      {kTls, "verify", kOther, -1, "SSL error: certificate verify failed"},
      {kTls, "verify", kNone, -1, "SSL error: certificate verify failed"},  // the system's CAs do not know it
      {kPlain, "require", kNone, -1, "server does not support SSL, but SSL was required"},
      {kPlain, "verify", kRight, -1, "server does not support SSL, but SSL was required"},
      {kTls, "REQUIRE", kNone, -3, ""},
      {kTls, nullptr, kNone, -3, ""},
      {kPlain, nullptr, kNone, -3, ""},
      {kTls, "prefer", kNone, -3, ""},
      {kPlain, "no", kNone, -3, ""},
      {kPlain, "yes", kNone, -1, "[DATABASE] ENCRYPT is \"yes\"; it must be no, prefer, require or verify."},
  };
  for (const auto& c : cases) {
    // Rebuilt from the defaults in every case, so an ENCRYPT or CA FILE of one case never carries
    // into the next. Left unchanged, SERVER and PASSWORD point at the test database, the server
    // without TLS.
    IniFile ini = ReliabilitySettings(sandbox.DefaultIni());
    if (c.server == kTls) {
      // SERVER takes host and port joined by a comma; only the port differs from the test
      // database.
      SetIniValue(ini, "DATABASE", "SERVER", database.Host() + "," + tlsPort_);
      SetIniValue(ini, "DATABASE", "PASSWORD", tlsPassword_);
    }
    // The value is written as given. The cases show "REQUIRE" accepted in capitals, and a value
    // outside no, prefer, require and verify ending in -1 with its own message.
    if (c.encrypt) SetIniValue(ini, "DATABASE", "ENCRYPT", c.encrypt);
    // kRight names the cluster's CA and kOther the second CA the script wrote; kNone leaves the
    // key out.
    if (c.ca != kNone) SetIniValue(ini, "DATABASE", "CA FILE", c.ca == kRight ? caFile_ : otherCaFile_);
    sandbox.WriteIni(ini);
    SCOPED_TRACE(std::string(c.server == kTls ? "TLS server, " : "plain server, ") + (c.encrypt ? c.encrypt : "-"));
    // The same sign-in runs in every case. -3 means the connection and sign-in succeeded, and -1
    // means the connection failed, with the TLS reason checked below.
    const ProgramResult r = Run({"MISSING_1.csv", "operator", "secret"});
    EXPECT_EQ(r.SignedExitCode(), c.exitCode) << r.Describe();
    if (c.exitCode == -1) {
      EXPECT_NE(r.stderrText.find("Database Connection Error: Cannot connect to "), std::string::npos) << r.stderrText;
      EXPECT_NE(r.stderrText.find(c.error), std::string::npos) << r.stderrText;
    }
  }
}

}  // namespace
}  // namespace ktx::test
