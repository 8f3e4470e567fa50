// The real executable, each case in a folder of its own with its own settings file:
// how unattended runs end during start-up.

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "support/E2eSandbox.h"
#include "support/RunProgram.h"

namespace ktx::test {
namespace {

using namespace std::chrono_literals;

// SetUp neither resets the data nor writes a settings file. The tests that need other settings
// write or remove the file themselves.
class StartupE2e : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(database.Available()) << database.WhyUnavailable(); }
  TestDatabase database;
  E2eSandbox sandbox{KTX_IMPORT_EXECUTABLE, database};
};

// The cases show the start-up order: sign-in (-2) before the permission check (-4), and both
// before the data file (-3). Quotes and a backslash are matched as written: pa'ss\word signs
// o'neil in, while the doubled pa''ss, a trailing ' -- on the user ID and x' or '1'='1 as the
// password are all refused.
TEST_F(StartupE2e, UnattendedExitCodes) {
  sandbox.WriteFile("CLIENT_1.dat", "x");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {{"CLIENT_1.dat", "operator", "wrong"}, -2},
      {{"MISSING_1.csv", "operator", "wrong"}, -2},   // the sign-in comes before the file
      {{"CLIENT_1.dat", "viewer", "secret"}, -4},
      {{"CLIENT_1.dat", "shouter", "secret"}, -4},    // MNUIMPORT is not mnuImport
      {{"MISSING_1.csv", "operator", "secret"}, -3},
      {{"MISSING_1.csv", "o'neil", "pa'ss\\word"}, -3},  // apostrophes and a backslash sign in
      {{"MISSING_1.csv", "o'neil", "pa''ss\\word"}, -2},
      {{"MISSING_1.csv", "operator' --", "secret"}, -2},
      {{"MISSING_1.csv", "operator", "x' or '1'='1"}, -2},
      {{"CLIENT_1.dat", "operator", "secret"}, 0},    // resolved; no importer reads .dat files
      {{"CLIENT_1.dat", "", "operator"}, -2},         // FILE "" USER: nobody to ask for the user ID
  };
  for (const auto& c : cases) {
    // All three arguments go into the trace because several cases share the first one.
    SCOPED_TRACE(::testing::Message() << c.args[0] << " " << c.args[1] << " " << c.args[2]);
    const ProgramResult r = sandbox.Run(c.args, 30s);
    EXPECT_EQ(r.SignedExitCode(), c.exitCode) << r.stderrText;
  }
}

TEST_F(StartupE2e, RefusalsAreExplainedOnStandardError) {
  EXPECT_EQ(sandbox.Run({"x.csv", "operator", "wrong"}).stderrText, "Login: Error! Invalid login.\n");
  EXPECT_EQ(sandbox.Run({"x.csv", "viewer", "secret"}).stderrText,
            "Login Permissions: Error! User VIEWER is not authorised to perform File Import.\n");
}

// The run starts in another folder with only the bare name. Exit 0 shows the name was found in the
// executable's folder, because the working folder has no such file.
TEST_F(StartupE2e, ABareFileNameIsLookedForBesideTheProgram) {
  sandbox.WriteFile("CLIENT_2.dat", "x");
  TempFolder elsewhere;
  const ProgramResult r = RunProgram(sandbox.Executable().string(), {"CLIENT_2.dat", "operator", "secret"},
                                     elsewhere.Path().string(), 30s, {{"DISPLAY", std::nullopt}});
  EXPECT_EQ(r.SignedExitCode(), 0) << r.stderrText;
}

// The test expects nothing to answer on port 1 of the local host. The 12-second bound is measured
// over the whole run, so start-up and the connection attempt must both end well inside the
// 30-second run limit.
TEST_F(StartupE2e, UnreachableServerEndsWithinTheTimeOut) {
  IniFile ini = sandbox.DefaultIni();
  SetIniValue(ini, "DATABASE", "SERVER", "127.0.0.1,1");
  sandbox.WriteIni(ini);
  const auto start = std::chrono::steady_clock::now();
  const ProgramResult r = sandbox.Run({"x.csv", "operator", "secret"}, 30s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 12s);
  EXPECT_EQ(r.SignedExitCode(), -1);
  EXPECT_NE(r.stderrText.find("Database Connection Error: Cannot connect to 127.0.0.1,1 database server.\n\nError # "),
            std::string::npos)
      << r.stderrText;
  EXPECT_NE(r.stderrText.find("Database Login: Error! Cannot connect to ktx database.\nPlease check KTX_Import.INI "
                              "file parameters."),
            std::string::npos)
      << r.stderrText;
}

// With the settings file removed, nothing points at the test database. The run ends in the
// connection error (-1), and the messages name the built-in server and database.
TEST_F(StartupE2e, WithoutSettingsFileEveryDefaultApplies) {
  std::filesystem::remove(sandbox.IniPath());
  const ProgramResult r = sandbox.Run({"x.csv", "operator", "secret"}, 30s);
  EXPECT_EQ(r.SignedExitCode(), -1);
  // The default server and database name, reached through the "SQL Server" driver.
  EXPECT_NE(r.stderrText.find("Cannot connect to 284.2.2.8 database server."), std::string::npos) << r.stderrText;
  EXPECT_NE(r.stderrText.find("Error! Cannot connect to morvanektx database."), std::string::npos) << r.stderrText;
}

TEST_F(StartupE2e, AnUnreadableSettingsFileIsNamedWithTheReasonAndTheDefaultsApply) {
  // The file is readable by root only; the program runs as another user. Run by another
  // user already, the test takes the read right from that user instead.
  std::vector<std::string> command = {sandbox.Executable().string()};
  // Root reads files whatever their mode, so the program is run as nobody through setpriv instead.
  // The folder gets execute rights for others and the executable read and execute rights for
  // others, so nobody can reach the program and start it.
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || !std::filesystem::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no way to run as nobody";
    command = {"/usr/bin/setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
               "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups", "--", sandbox.Executable().string()};
    std::filesystem::permissions(sandbox.Folder(), std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
    std::filesystem::permissions(sandbox.Executable(), std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
  }
  // The whole mode is replaced with 0600, removing any group and other rights the file had.
  std::filesystem::permissions(sandbox.IniPath(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // command[0] is the program actually started. The rest (setpriv's options and the executable, or
  // nothing) lead the argument list, so both branches share one RunProgram call.
  const std::vector<std::string> args = {command.begin() + 1, command.end()};
  std::vector<std::string> full = args;
  for (const char* a : {"x.csv", "operator", "secret"}) full.emplace_back(a);
  const ProgramResult r =
      RunProgram(command[0], full, sandbox.Folder().string(), 30s, {{"DISPLAY", std::nullopt}});
  EXPECT_EQ(r.SignedExitCode(), -1) << r.Describe();
  // rfind with position 0 only matches at the start, so the settings warning must be the first
  // thing on standard error.
  EXPECT_EQ(r.stderrText.rfind("Settings: Cannot read the settings file " + sandbox.IniPath().string() +
                                   ": Permission denied; built-in defaults are used\n",
                               0),
            0u)
      << r.stderrText;
  EXPECT_NE(r.stderrText.find("Cannot connect to 284.2.2.8 database server."), std::string::npos) << r.stderrText;
}

TEST_F(StartupE2e, HelpVersionAndNoDisplay) {
  ProgramResult r = sandbox.Run({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.stdoutText.find("Usage: KTX_Import"), std::string::npos);
  r = sandbox.Run({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  // rfind with position 0 checks that the version output begins with the program name.
  EXPECT_EQ(r.stdoutText.rfind("KTX_Import ", 0), 0u);
  // An interactive run needs a display; without one it says so instead of failing inside Qt.
  r = sandbox.Run({});
  EXPECT_NE(r.exitCode, 0);
  // Requires a normal exit with a non-zero code, not an end by a signal.
  EXPECT_TRUE(r.Exited());
  EXPECT_NE(r.stderrText.find("no display"), std::string::npos) << r.stderrText;
}

}  // namespace
}  // namespace ktx::test
