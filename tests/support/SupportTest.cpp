#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "support/E2eSandbox.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"
#include "support/TestDatabase.h"

namespace ktx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ProgramResult Shell(const std::string& script, std::chrono::milliseconds timeout = 10s) {
  return RunProgram("/bin/sh", {"-c", script}, {}, timeout);
}

TEST(RunProgramTest, ReportsHowTheProgramEnded) {
  struct Case {
    const char* script;
    int exitCode;
    int signedExitCode;
    int termSignal;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {"printf 'a\\nb'", 0, 0, 0, "a\nb", ""},
      {"echo oops >&2; exit 3", 3, 3, 0, "", "oops\n"},
      {"exit 254", 254, -2, 0, "", ""},
      {"echo partial; kill -TERM $$", -1, -1, SIGTERM, "partial\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const ProgramResult r = Shell(c.script);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.Exited(), c.termSignal == 0);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.SignedExitCode(), c.signedExitCode);
    EXPECT_EQ(r.termSignal, c.termSignal);
    EXPECT_EQ(r.stdoutText, c.out);
    EXPECT_EQ(r.stderrText, c.err);
  }
}

// True once the process has ended (gone, or a zombie nobody reaped yet).
// SIGKILL takes effect asynchronously, so this waits a while for it.
bool ProcessEnds(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  do {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    if (!(stat >> pidText >> name >> state) || state == "Z") return true;
    std::this_thread::sleep_for(10ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

TEST(RunProgramTest, TimeoutKillsTheProgramAndWhatItStarted) {
  // The shell prints its background child's pid and waits; both must go.
  const ProgramResult r = Shell("sleep 30 & echo $!; wait", 300ms);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.termSignal, SIGKILL);
  ASSERT_FALSE(r.stdoutText.empty());
  EXPECT_TRUE(ProcessEnds(std::stoi(r.stdoutText)));
}

TEST(RunProgramTest, PassesInputEnvironmentAndFolder) {
  TempFolder folder;
  setenv("KTX_SUPPORT_TEST_DROPPED", "still here", 1);
  const std::string input("binary\0\r\n\xff", 11);
  const ProgramResult r = RunProgram(
      "/bin/sh", {"-c", "cat; printf '|%s|%s|' \"$KTX_SUPPORT_TEST_SET\" \"${KTX_SUPPORT_TEST_DROPPED-unset}\"; pwd"},
      folder.Path().string(), 10s, {{"KTX_SUPPORT_TEST_SET", "a;b c"}, {"KTX_SUPPORT_TEST_DROPPED", std::nullopt}},
      input);
  ASSERT_TRUE(r.Exited() && r.exitCode == 0) << r.Describe();
  EXPECT_EQ(r.stdoutText, input + "|a;b c|unset|" + fs::canonical(folder.Path()).string() + "\n");
}

TEST(RunProgramTest, StartFailuresThrowWithTheReason) {
  TempFolder folder;
  const auto missing = (folder.Path() / "missing").string();
  EXPECT_THROW(RunProgram(missing, {}, {}, 10s), std::system_error);
  try {
    RunProgram("/bin/true", {}, missing, 10s);
    ADD_FAILURE() << "a missing working folder was accepted";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }
}

TEST(RunProgramTest, BackgroundProgramCanBeSignalled) {
  RunningProgram program("/bin/sleep", {"30"}, {});
  EXPECT_FALSE(program.Finished());
  program.Signal(SIGTERM);
  const ProgramResult r = program.Wait(10s);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.termSignal, SIGTERM);
  EXPECT_TRUE(program.Finished());
}

TEST(TempFolderTest, RoundTripsBytesAndRemovesEverything) {
  fs::path kept;
  {
    TempFolder folder;
    kept = folder.Path();
    const std::string bytes("\0\r\n\x80\xff end", 9);
    const fs::path file = folder.WriteFile("deep/er/data.bin", bytes);
    EXPECT_EQ(ReadFileBytes(file), bytes);
    EXPECT_EQ(folder.ReadFile("deep/er/data.bin"), bytes);
    // A folder without write permission must not survive cleanup.
    fs::permissions(folder.Path() / "deep/er", fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(folder.Path() / "deep", fs::perms::owner_read | fs::perms::owner_exec);

    TempFolder moved = std::move(folder);
    EXPECT_EQ(moved.Path(), kept);
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(TempFolderTest, FileErrorsNameTheFileAndCause) {
  TempFolder folder;
  try {
    ReadFileBytes(folder.Path() / "absent.txt");
    ADD_FAILURE() << "reading a missing file succeeded";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    EXPECT_NE(std::string(e.what()).find("absent.txt"), std::string::npos) << e.what();
  }
  EXPECT_THROW(WriteFileBytes(folder.Path() / "no/such/folder.txt", "x"), std::system_error);
}

TEST(OdbcQuotingTest, BracesOnlyWhatTheDriverWouldSplit) {
  const std::pair<const char*, const char*> cases[] = {
      {"ktx_app", "ktx_app"},      {"", ""},
      {"k;t}x{pw", "{k;t}}x{pw}"}, {"}", "{}}}"},
      {"{a}", "{{a}}}"},           {" lead", "{ lead}"},
      {"trail ", "{trail }"},      {"in side", "in side"},
  };
  for (const auto& [value, quoted] : cases) EXPECT_EQ(QuoteOdbcValue(value), quoted) << value;
}

TEST(E2eSandboxTest, RunsTheCopyBesideItsSettingsWithoutADisplay) {
  setenv("DISPLAY", ":99", 1);
  E2eSandbox sandbox("/bin/sh");
  EXPECT_EQ(sandbox.IniPath(), sandbox.Folder() / "sh.INI");
  IniFile ini = sandbox.DefaultIni();
  SetIniValue(ini, "DATABASE", "PASSWORD", "changed");
  SetIniValue(ini, "TXT_CLIENT", "CLIENT_CODE", "1,10,A");
  sandbox.WriteIni(ini);
  sandbox.WriteFile("in.csv", "x");

  const ProgramResult r = sandbox.Run({"-c", "echo \"$0|${DISPLAY-none}|$(pwd)\"; cat sh.INI in.csv"});
  ASSERT_TRUE(r.Exited() && r.exitCode == 0) << r.Describe();
  const TestDatabase db;
  EXPECT_EQ(r.stdoutText, sandbox.Executable().string() + "|none|" + fs::canonical(sandbox.Folder()).string() +
                              "\n[DATABASE]\r\nTYPE=POSTGRESQL\r\nSERVER=" + db.Host() + "," + db.Port() +
                              "\r\nDATABASE=" + db.Database() + "\r\nUSER ID=" + db.User() +
                              "\r\nPASSWORD=changed\r\n[TXT_CLIENT]\r\nCLIENT_CODE=1,10,A\r\nx");
}

}  // namespace
}  // namespace ktx::test
