#pragma once
// Runs an importer in-process against the test database, with a console that records
// what the importer shows and can press Stop after a given row.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "importers/ImportConsole.h"
#include "database/UploadCommand.h"
#include "support/Mount.h"
#include "support/OpenTestConnection.h"
#include "support/TempFolder.h"
#include "support/TestDatabase.h"

namespace ktx::importers {

class RecordingConsole : public ImportConsole {
 public:
  void SetCaption(const std::string& caption) override { captions.push_back(caption); }
  void SetProgressRange(int, int maximum) override { progressMaximum = maximum; }
  void SetProgressValue(int value) override { progressValue = value; }
  void ProcessEvents() override { ++rowsDone; }
  bool StopRequested() const override { return stopAfterRow > 0 && rowsDone >= stopAfterRow; }
  void ShowWarning(const std::string& message, const std::string& title) override {
    warnings.push_back(title + ": " + message);
  }

  std::vector<std::string> captions;
  std::vector<std::string> warnings;
  int progressMaximum = -1;
  int progressValue = 0;
  int rowsDone = 0;
  int stopAfterRow = 0;  // 0: never
};

// The time of every message the importers write in these tests, in the C locale and UTC.
inline constexpr std::time_t kTestTime = 1194363012;
inline constexpr const char* kTestStamp = "2007-11-06 15:30:12 : ";

class ImporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LC_ALL", "C", 1);  // the ISO date and time before each message
    setenv("TZ", "UTC0", 1);
    tzset();
    ASSERT_TRUE(test::OpenTestConnection(database, connection));
    database.ResetData();
  }

  ImportContext Context(const std::string& procedure, const std::string& outputDirectory = "",
                        const std::string& prefix = "ECHO") {
    command.Prepare(connection, procedure);
    return ImportContext{console, command, "OPERATOR", prefix, outputDirectory, iniPath(), "DATA",
                         [] { return kTestTime; }};
  }
  std::string iniPath() const { return (folder.Path() / "KTX_Import.INI").string(); }
  std::string Path(const std::string& name) const { return (folder.Path() / name).string(); }
  // The files of the folder, by name.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TestDatabase database;
  db::Connection connection;
  db::UploadCommand command;
  RecordingConsole console;
  test::TempFolder folder;
};

}  // namespace ktx::importers
