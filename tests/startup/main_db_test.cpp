// The start-up sequence against the real test database, with a recording stand-in for
// the windows: which dialog opens, which warnings are shown, what the main window gets.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "startup/Main.h"
#include "support/E2eSandbox.h"
#include "support/TempFolder.h"
#include "support/TestDatabase.h"

namespace ktx::startup {
namespace {

class RecordingUi : public StartupUi {
 public:
  void ShowWarning(const std::string& message, const std::string& title) override {
    warnings.push_back(title + ": " + message);
  }
  std::optional<Credentials> RunSignInDialog(const Credentials& initial) override {
    dialogOpenedWith = initial;
    return dialogAnswer;
  }
  int RunMainWindow(importers::RunState& state) override {
    mainWindow = Shown{state.UserID, state.DataFilePath, state.DataFolder, state.DataFileName, state.Unattended};
    return 0;
  }

  struct Shown {
    std::string user, path, folder, name;
    bool unattended;
  };
  std::vector<std::string> warnings;
  std::optional<Credentials> dialogOpenedWith;
  std::optional<Credentials> dialogAnswer;
  std::optional<Shown> mainWindow;
};

class StartupTest : public ::testing::Test {
 protected:
  test::IniFile DatabaseSettings() const {
    test::IniFile ini;
    test::SetIniValue(ini, "DATABASE", "TYPE", "POSTGRESQL");
    test::SetIniValue(ini, "DATABASE", "SERVER", database.Host() + "," + database.Port());
    test::SetIniValue(ini, "DATABASE", "DATABASE", database.Database());
    test::SetIniValue(ini, "DATABASE", "USER ID", database.User());
    test::SetIniValue(ini, "DATABASE", "PASSWORD", database.Password());
    return ini;
  }
  void SetUp() override {
    ASSERT_TRUE(database.Available()) << database.WhyUnavailable();
    test::WriteFileBytes(folder.Path() / "KTX_Import.INI", test::FormatIni(DatabaseSettings()));
  }
  int Run(const std::vector<std::string>& args) { return Main(args, (folder.Path() / "KTX_Import").string(), ui); }

  test::TestDatabase database;
  test::TempFolder folder;
  RecordingUi ui;
};

TEST_F(StartupTest, NoArgumentsAsksForTheSignIn) {
  ui.dialogAnswer = Credentials{"OPERATOR", "SECRET"};
  EXPECT_EQ(Run({}), 0);
  ASSERT_TRUE(ui.dialogOpenedWith);
  EXPECT_EQ(ui.dialogOpenedWith->UserID, "");
  ASSERT_TRUE(ui.mainWindow);
  EXPECT_EQ(ui.mainWindow->user, "OPERATOR");
  EXPECT_EQ(ui.mainWindow->name, "");
  EXPECT_EQ(ui.mainWindow->folder, folder.Path().string());
  EXPECT_FALSE(ui.mainWindow->unattended);
  EXPECT_TRUE(ui.warnings.empty());
}

TEST_F(StartupTest, DebugSwitchSignsInWithoutTheDialog) {
  EXPECT_EQ(Run({"/debug", "IGNORED", "ALSO"}), 0);
  EXPECT_FALSE(ui.dialogOpenedWith);
  ASSERT_TRUE(ui.mainWindow);
  EXPECT_EQ(ui.mainWindow->user, "VORUVIV3");
  EXPECT_EQ(ui.mainWindow->path, "");
  EXPECT_FALSE(ui.mainWindow->unattended);
}

TEST_F(StartupTest, AUserIdAloneOpensTheDialogFilledWithIt) {
  ui.dialogAnswer = Credentials{"OPERATOR", "SECRET"};
  EXPECT_EQ(Run({"CLIENT_1.csv", "operator"}), 0);
  ASSERT_TRUE(ui.dialogOpenedWith);
  EXPECT_EQ(ui.dialogOpenedWith->UserID, "OPERATOR");
  EXPECT_EQ(ui.dialogOpenedWith->Password, "");
  // A bare name is looked for beside the program; a missing file still reaches the window.
  ASSERT_TRUE(ui.mainWindow);
  EXPECT_EQ(ui.mainWindow->path, (folder.Path() / "CLIENT_1.csv").string());
  EXPECT_EQ(ui.mainWindow->name, "CLIENT_1.csv");
}

TEST_F(StartupTest, CancelEndsSilently) {
  ui.dialogAnswer = std::nullopt;
  EXPECT_EQ(Run({}), 0);
  EXPECT_TRUE(ui.warnings.empty());
  EXPECT_FALSE(ui.mainWindow);
}

TEST_F(StartupTest, InteractiveRefusalsShowTheirWarning) {
  struct Case {
    std::vector<std::string> args;
    std::string warning;
  } cases[] = {
      {{"x.csv", "OPERATOR"}, "Login: Error! Invalid login."},   // the dialog answers with a wrong password
      {{"x.csv", "VIEWER"}, "Login Permissions: Error! User VIEWER is not authorised to perform File Import."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RecordingUi fresh;
    fresh.dialogAnswer = Credentials{c.args[1], c.args[1] == "VIEWER" ? "SECRET" : "WRONG"};
    EXPECT_EQ(Main(c.args, (folder.Path() / "KTX_Import").string(), fresh), 0);
    EXPECT_EQ(fresh.warnings, std::vector<std::string>{c.warning});
    EXPECT_FALSE(fresh.mainWindow);
  }
}

TEST_F(StartupTest, TwoBlanksInARowMakeAnUnattendedRunThatWouldAskForTheUser) {
  // FILE "" USER: the user ID lands in the password's place.
  ui.dialogAnswer = Credentials{"OPERATOR", "SECRET"};
  EXPECT_EQ(Run({"x.csv", "", "operator"}), kNoDataFile);  // unattended: the missing file ends it
  ASSERT_TRUE(ui.dialogOpenedWith);
  EXPECT_EQ(ui.dialogOpenedWith->Password, "OPERATOR");
}

TEST_F(StartupTest, AnUnreadableSettingsFileIsReportedBeforeTheDefaultsAreTried) {
  const std::filesystem::path ini = folder.Path() / "KTX_Import.INI";
  std::filesystem::remove(ini);
  EXPECT_EQ(Run({"x.csv", "OPERATOR", "SECRET"}), kCannotConnect);  // a missing file: defaults, no word
  ASSERT_FALSE(ui.warnings.empty());
  EXPECT_EQ(ui.warnings[0].rfind("Database Connection Error: ", 0), 0u) << ui.warnings[0];

  std::filesystem::create_directory(ini);  // a folder in the file's place
  RecordingUi fresh;
  EXPECT_EQ(Main({"x.csv", "OPERATOR", "SECRET"}, (folder.Path() / "KTX_Import").string(), fresh), kCannotConnect);
  ASSERT_EQ(fresh.warnings.size(), 3u);
  EXPECT_EQ(fresh.warnings[0], "Settings: Cannot read the settings file " + ini.string() +
                                   ": Is a directory; built-in defaults are used");
  EXPECT_NE(fresh.warnings[1].find("Cannot connect to 284.2.2.8 database server."), std::string::npos);
}

}  // namespace
}  // namespace ktx::startup
