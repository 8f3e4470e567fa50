#include <gtest/gtest.h>

#include "startup/CommandLine.h"
#include "startup/Main.h"

namespace ktx::startup {
namespace {

TEST(CommandLine, Tokens) {
  struct Case {
    std::vector<std::string> args;
    std::string path, user, password;
    bool unattended, debug;
  } cases[] = {
      {{}, "", "", "", false, false},
      {{"/in/CLIENT_1.csv"}, "/in/CLIENT_1.csv", "", "", false, false},
      {{"a b/Client 1.csv", "op", "pw"}, "a b/Client 1.csv", "OP", "PW", true, false},  // blanks stay inside a token
      {{"f.csv", "op", "pw", "extra"}, "f.csv", "OP", "PW", true, false},
      {{"f.csv", "", "op"}, "f.csv", "", "OP", true, false},   // an empty token moves the user ID along
      {{"", "op", "pw"}, "", "OP", "PW", true, false},
      {{"f.csv", "op", ""}, "f.csv", "OP", "", false, false},
      {{"/DEBUG"}, "", kDebugUserID, kDebugPassword, false, true},
      {{"/Debug", "x", "y"}, "", kDebugUserID, kDebugPassword, false, true},
      {{"f.csv", "ö'neil", "pä\\ss"}, "f.csv", "Ö'NEIL", "PÄ\\SS", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.DataFilePath, c.path);
    EXPECT_EQ(line.UserID, c.user);
    EXPECT_EQ(line.Password, c.password);
    EXPECT_EQ(line.Unattended, c.unattended) << c.path;
    EXPECT_EQ(line.Debug, c.debug);
  }
}

// The options come before the data file; later on the same words are tokens.
TEST(CommandLine, OptionsComeFirst) {
  struct Case {
    std::vector<std::string> args;
    std::string path, user;
    bool summary, check;
  } cases[] = {
      {{"--summary", "f.csv", "op", "pw"}, "f.csv", "OP", true, false},
      {{"--check", "--summary", "f.csv", "op", "pw"}, "f.csv", "OP", true, true},
      {{"f.csv", "--check", "pw"}, "f.csv", "--CHECK", false, false},
  };
  for (const auto& c : cases) {
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.DataFilePath, c.path);
    EXPECT_EQ(line.UserID, c.user);
    EXPECT_EQ(line.Summary, c.summary) << c.args[0];
    EXPECT_EQ(line.Check, c.check) << c.args[0];
    EXPECT_TRUE(line.Unattended);
  }
}

TEST(CommandLine, SettingsFileIsNamedAfterTheProgram) {
  EXPECT_EQ(SettingsFilePath("/opt/ktx/KTX_Import"), "/opt/ktx/KTX_Import.INI");
  EXPECT_EQ(SettingsFilePath("/opt/ktx/Import.bin"), "/opt/ktx/Import.INI");
}

}  // namespace
}  // namespace ktx::startup
