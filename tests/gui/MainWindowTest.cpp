// The main window over the real run control: resolution messages, the file box, the
// file-open dialog, and imports of CSV files into the test database with Stop and
// closing in the middle.

#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DataFileLock.h"
#include "GuiTestApp.h"
#include "RunControl.h"
#include "frmMain.h"
#include "support/TempFolder.h"
#include "support/TestDatabase.h"

namespace ktx::console {
namespace {

namespace fs = std::filesystem;

struct Warning {
  std::string message;
  std::string title;
};

// What the window looked like at one moment of an import.
struct Snapshot {
  bool barVisible = false;
  int barValue = 0;
  int barMaximum = 0;
  bool importEnabled = false;
  bool browseEnabled = false;
  bool fileBoxEnabled = false;
  bool stopEnabled = false;
};

// Five rows for KI_UPLOAD_ECHO; ECHO files resolve to it through the settings file.
constexpr const char* kEchoRows = "code\r\nR1\r\nR2\r\nR3\r\nR4\r\nR5\r\n";

class MainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::GuiApplication(); }

  void SetUp() override {
    state.ProgramFolder = folder.Path().string();
    state.INIFileName = folder.WriteFile("KTX_Import.INI", "[SP]\r\nECHO=KI_UPLOAD_ECHO\r\n").string();
    state.FilePrefixDelimiter = "_";
    state.UserID = "OPERATOR";
  }

  void TearDown() override {
    window.reset();
    control.reset();
  }

  // Opens the connection to the test database and empties its call log.
  void Connect() {
    ASSERT_TRUE(database.Available()) << database.WhyUnavailable();
    database.ResetData();
    state.objConnection.Open(database.OdbcConnectionString(), 10);
  }

  std::string InDir() const { return (folder.Path() / "in").string(); }
  std::string InFolder(const std::string& name) const { return (folder.Path() / "in" / name).string(); }
  std::string WriteData(const std::string& name, const std::string& bytes) {
    return folder.WriteFile(fs::path("in") / name, bytes).string();
  }

  // Shows the window as start-up does, with `path` as the selection ("" for none), and
  // lets its first activation run.
  void Open(const std::string& path) {
    window.reset();
    state.DataFilePath = path;
    state.DataFolder = path.empty() ? state.ProgramFolder : fs::path(path).parent_path().string();
    state.DataFileName = fs::path(path).filename().string();
    control = std::make_unique<RunControl>(state);
    window = std::make_unique<frmMain>(*control, [this](const std::string& message, const std::string& title) {
      warnings.push_back({message, title});
    });
    windowsEndBox = window->showEndOfRun;
    window->showEndOfRun = [this](const std::string& text) {
      endBoxes.push_back(text);
      atEndBox = Snap();
    };
    window->chooseFile = [this](const std::string& folder) {
      chooserFolders.push_back(folder);
      auto answer = chooserAnswers.empty() ? std::nullopt : chooserAnswers.front();
      if (!chooserAnswers.empty()) chooserAnswers.erase(chooserAnswers.begin());
      return answer;
    };
    QObject::connect(window.get(), &frmMain::unloaded, [this] { ++unloads; });
    window->show();
    if (state.Unattended) return;  // the window closes itself
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QCoreApplication::processEvents();
  }

  template <class T>
  T* Control(const char* name) const {
    T* control = window->findChild<T*>(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  QPushButton* Button(const char* name) const { return Control<QPushButton>(name); }
  QLineEdit* FileBox() const { return Control<QLineEdit>("txtFileName"); }
  QProgressBar* Bar() const { return Control<QProgressBar>("ProgressBar1"); }

  Snapshot Snap() const {
    return {Bar()->isVisible(),           Bar()->value(),
            Bar()->maximum(),             Button("cmdImport")->isEnabled(),
            Button("cmdBrowse")->isEnabled(), FileBox()->isEnabled(),
            Button("cmdStop")->isEnabled()};
  }

  // Runs `act` from the event loop that the importer pumps after the row that shows
  // as progress `row`, the way an operator's click arrives.
  void AfterRow(int row, std::function<void()> act) {
    auto done = std::make_shared<bool>(false);
    QObject::connect(Bar(), &QProgressBar::valueChanged, window.get(), [this, row, act, done](int value) {
      if (*done || value != row) return;
      *done = true;
      QMetaObject::invokeMethod(window.get(), act, Qt::QueuedConnection);
    });
  }

  std::string Calls() const { return database.Psql("SELECT string_agg(code || ':' || maker, ' ' ORDER BY call_no) FROM echo_calls"); }

  test::TempFolder folder;
  test::TestDatabase database;
  importers::RunState state;
  std::unique_ptr<RunControl> control;
  std::unique_ptr<frmMain> window;
  std::vector<Warning> warnings;
  std::vector<std::string> endBoxes;
  std::optional<Snapshot> atEndBox;
  std::function<void(const std::string&)> windowsEndBox;  // the window's own end box
  std::vector<std::string> chooserFolders;
  std::vector<std::optional<std::string>> chooserAnswers;
  int unloads = 0;
};

TEST_F(MainWindowTest, FirstActivationShowsTheResolutionMessageOnce) {
  struct Case {
    const char* name;
    std::string file;  // "" for no selection
    bool exists;
    std::string message;  // the start of the warning; "" for none
  };
  const Case cases[] = {
      {"nothing selected", "", false, ""},
      {"missing file", "CLIENT_1.csv", false, InFolder("CLIENT_1.csv") + " file does not exist."},
      {"empty prefix", "_STOCK.csv", true, "_STOCK.csv file does not have a valid prefix identifier."},
      {"unknown prefix", "ORDER_1.csv", true, "No stored procedure is defined for ORDER_1.csv file's prefix."},
      // Without a connection the parameter list cannot be read; the database's reason follows.
      {"no connection", "CLIENT_1.csv", true,
       "Stored procedure is not compiled in the database.\r\n\r\nError # "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    warnings.clear();
    fs::remove_all(folder.Path() / "in");
    if (c.exists) WriteData(c.file, "CODE\r\nA\r\n");
    Open(c.file.empty() ? "" : InFolder(c.file));
    if (c.message.empty()) {
      EXPECT_TRUE(warnings.empty());
    } else {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0].message.substr(0, c.message.size()), c.message) << warnings[0].message;
      EXPECT_EQ(warnings[0].title, "Import");
    }
    EXPECT_FALSE(Button("cmdImport")->isEnabled());
    EXPECT_EQ(FileBox()->text().toStdString(), c.file);

    window->hide();
    window->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(warnings.size(), c.message.empty() ? 0u : 1u) << "activation ran again";
  }
}

TEST_F(MainWindowTest, LeavingTheFileBoxTakesWhatWasTyped) {
  const std::string start = InFolder("CLIENT_1.csv");
  const std::string other = (folder.Path() / "other").string();
  struct Case {
    std::string typed;
    std::string selection;  // the full path every operation uses
    std::string dataFolder;
    std::string toolTip;
  };
  const Case cases[] = {
      {"STOCK_2.csv", InFolder("STOCK_2.csv"), InDir(), InFolder("STOCK_2.csv")},
      {other + "/STOCK_2.csv", other + "/STOCK_2.csv", other, other + "/STOCK_2.csv"},
      {InFolder("STOCK_3.csv"), InFolder("STOCK_3.csv"), InDir(), InFolder("STOCK_3.csv")},
      {"", start, InDir(), ""},  // an emptied box keeps the selection
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("typed: " + c.typed);
    Open(start);
    QLineEdit* box = FileBox();
    box->setFocus();
    box->selectAll();
    if (c.typed.empty())
      QTest::keyClick(box, Qt::Key_Delete);
    else
      QTest::keyClicks(box, QString::fromStdString(c.typed));
    QTest::keyClick(box, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), box) << "the focus is never held back";

    EXPECT_EQ(control->CurrentSelection().Tag, c.selection);
    EXPECT_EQ(state.DataFolder, c.dataFolder);
    EXPECT_EQ(box->toolTip().toStdString(), c.toolTip);
    EXPECT_EQ(box->text().toStdString(), c.typed);
  }
}

TEST_F(MainWindowTest, TabOrderAndWideningFollowTheLayout) {
  Connect();
  Open(WriteData("ECHO_1.csv", kEchoRows));  // Import enabled, also after leaving the file box
  Button("cmdStop")->setEnabled(true);
  Button("cmdImport")->setFocus(Qt::TabFocusReason);
  std::vector<std::string> order;
  for (int i = 0; i < 4; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    order.push_back(QApplication::focusWidget()->objectName().toStdString());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"cmdBrowse", "cmdStop", "txtFileName", "cmdImport"}));

  // Wider: the file box and the progress bar take the room; the buttons keep to the right.
  const QRect box = FileBox()->geometry(), bar = Bar()->geometry(), browse = Button("cmdBrowse")->geometry(),
              import = Button("cmdImport")->geometry();
  EXPECT_EQ(window->minimumSize(), window->size());
  window->resize(window->width() + 100, window->height());
  EXPECT_EQ(FileBox()->geometry(), box.adjusted(0, 0, 100, 0));
  EXPECT_EQ(Bar()->geometry(), bar.adjusted(0, 0, 100, 0));
  EXPECT_EQ(Button("cmdBrowse")->geometry(), browse.translated(100, 0));
  EXPECT_EQ(Button("cmdImport")->geometry(), import.translated(100, 0));
}

TEST_F(MainWindowTest, BrowsingOpensInTheDataFolderAndTakesTheChosenFile) {
  Open("");
  const std::string chosen = InFolder("STOCK_9.csv");
  chooserAnswers = {chosen, std::nullopt};

  QTest::mouseClick(Button("cmdBrowse"), Qt::LeftButton);
  ASSERT_EQ(chooserFolders.size(), 1u);
  EXPECT_EQ(chooserFolders[0], state.ProgramFolder);
  EXPECT_EQ(FileBox()->text(), "STOCK_9.csv");
  EXPECT_EQ(FileBox()->toolTip().toStdString(), chosen);
  EXPECT_EQ(control->CurrentSelection().Tag, chosen);

  QTest::mouseClick(Button("cmdBrowse"), Qt::LeftButton);  // cancelled
  ASSERT_EQ(chooserFolders.size(), 2u);
  EXPECT_EQ(chooserFolders[1], InDir());
  EXPECT_EQ(FileBox()->text(), "STOCK_9.csv");
  EXPECT_EQ(control->CurrentSelection().Tag, chosen);
  EXPECT_TRUE(warnings.empty()) << "a browse shows no resolution message";
}

TEST_F(MainWindowTest, ACancelledBrowseStillResolvesTheSelection) {
  Connect();
  const std::string path = WriteData("ECHO_1.csv", kEchoRows);
  Open(path);
  ASSERT_TRUE(warnings.empty()) << warnings[0].message;
  ASSERT_TRUE(Button("cmdImport")->isEnabled());

  ASSERT_NE(QApplication::focusWidget(), FileBox()) << "leaving the file box would resolve as well";
  fs::remove(path);
  QTest::mouseClick(Button("cmdBrowse"), Qt::LeftButton);
  EXPECT_FALSE(Button("cmdImport")->isEnabled());
}

TEST_F(MainWindowTest, AnImportRunsWithStopEnabledAndEndsWithTheEndBox) {
  Connect();
  Open(WriteData("ECHO_1.csv", kEchoRows));
  ASSERT_TRUE(warnings.empty()) << warnings[0].message;
  EXPECT_FALSE(Bar()->isVisible());
  EXPECT_FALSE(Button("cmdStop")->isEnabled());

  std::optional<Snapshot> during;
  AfterRow(1, [&] { during = Snap(); });
  window->showEndOfRun = windowsEndBox;  // the real box, answered below
  std::string boxText, boxTitle;
  QMessageBox::Icon boxIcon = QMessageBox::Warning;
  test::OnNextModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    atEndBox = Snap();
    if (box) {
      boxText = box->text().toStdString();
      boxTitle = box->windowTitle().toStdString();
      boxIcon = box->icon();
    }
    modal->close();
  });
  QTest::mouseClick(Button("cmdImport"), Qt::LeftButton);

  ASSERT_TRUE(during.has_value());
  EXPECT_TRUE(during->barVisible);
  EXPECT_TRUE(during->stopEnabled);
  EXPECT_FALSE(during->importEnabled);
  EXPECT_FALSE(during->browseEnabled);
  EXPECT_FALSE(during->fileBoxEnabled);

  EXPECT_EQ(boxText, "Done!");
  EXPECT_EQ(boxTitle, "Import File");
  EXPECT_EQ(boxIcon, QMessageBox::NoIcon);
  ASSERT_TRUE(atEndBox.has_value());
  EXPECT_TRUE(atEndBox->barVisible);
  EXPECT_LE(atEndBox->barValue, atEndBox->barMaximum);

  EXPECT_FALSE(Bar()->isVisible());
  EXPECT_TRUE(Button("cmdImport")->isEnabled());
  EXPECT_TRUE(Button("cmdBrowse")->isEnabled());
  EXPECT_TRUE(FileBox()->isEnabled());
  EXPECT_TRUE(Button("cmdStop")->isEnabled()) << "Stop stays enabled after a run that ended by itself";
  EXPECT_EQ(Calls(), "R1:OPERATOR R2:OPERATOR R3:OPERATOR R4:OPERATOR R5:OPERATOR");

  // Closing the idle window closes the connection and ends the run.
  EXPECT_TRUE(window->close());
  EXPECT_EQ(unloads, 1);
  EXPECT_FALSE(state.objConnection.IsOpen());
}

// An importer that fails shows its warning, and no end box says "Done!" after it.
TEST_F(MainWindowTest, NoDoneBoxFollowsAnImportersFailure) {
  Connect();
  const std::string path = WriteData("ECHO_1.csv", kEchoRows);
  Open(path);
  ASSERT_TRUE(Button("cmdImport")->isEnabled());
  fs::remove(path);  // gone between the resolution and the import
  QTest::mouseClick(Button("cmdImport"), Qt::LeftButton);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].message.find("Cannot open"), std::string::npos) << warnings[0].message;
  EXPECT_TRUE(endBoxes.empty()) << endBoxes.front();
}

// A file that another run holds, and a connection lost in the middle of an import: each
// ends with a warning saying why, and no end box says "Done!".
TEST_F(MainWindowTest, ALockedFileOrALostConnectionEndsWithAWarningNotDone) {
  Connect();
  const std::string path = WriteData("ECHO_1.csv", kEchoRows);
  Open(path);
  {
    const auto otherRun = importers::DataFileLock::Take(path);
    ASSERT_TRUE(otherRun);
    QTest::mouseClick(Button("cmdImport"), Qt::LeftButton);
  }
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].message.find(path + " is being imported by another run"), std::string::npos)
      << warnings[0].message;
  EXPECT_TRUE(endBoxes.empty()) << endBoxes.front();
  EXPECT_EQ(Calls(), "");

  warnings.clear();
  AfterRow(2, [&] { database.TerminateAppConnections(); });
  QTest::mouseClick(Button("cmdImport"), Qt::LeftButton);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].message.find("ended early at line 4: the database connection was lost"), std::string::npos)
      << warnings[0].message;
  EXPECT_TRUE(endBoxes.empty()) << endBoxes.front();
  EXPECT_EQ(Calls(), "R1:OPERATOR R2:OPERATOR");
}

TEST_F(MainWindowTest, StopEndsTheImportAfterTheCurrentRow) {
  Connect();
  Open(WriteData("ECHO_1.csv", kEchoRows));
  bool stopDisabledAtOnce = false;
  AfterRow(2, [&] {
    QTest::mouseClick(Button("cmdStop"), Qt::LeftButton);
    stopDisabledAtOnce = !Button("cmdStop")->isEnabled();
  });
  QTest::mouseClick(Button("cmdImport"), Qt::LeftButton);

  EXPECT_TRUE(stopDisabledAtOnce);
  EXPECT_EQ(endBoxes, std::vector<std::string>{"Aborted by user!"});
  EXPECT_EQ(Calls(), "R1:OPERATOR R2:OPERATOR");
  EXPECT_FALSE(Button("cmdStop")->isEnabled());
  EXPECT_TRUE(Button("cmdImport")->isEnabled());

  // The next import clears the request.
  database.ResetData();
  QTest::mouseClick(Button("cmdImport"), Qt::LeftButton);
  EXPECT_EQ(endBoxes.back(), "Done!");
  EXPECT_EQ(Calls(), "R1:OPERATOR R2:OPERATOR R3:OPERATOR R4:OPERATOR R5:OPERATOR");
}

TEST_F(MainWindowTest, ClosingDuringAnImportLetsTheImporterFinishItsFilesFirst) {
  Connect();
  const std::string path = WriteData("ECHO_1.csv", "code,KI_SQLSTATUS\r\nR1\r\nR2\r\nR3\r\nR4\r\n");
  Open(path);
  bool closedAtOnce = true;
  bool connectionOpenMeanwhile = false;
  AfterRow(2, [&] {
    closedAtOnce = window->close();
    connectionOpenMeanwhile = state.objConnection.IsOpen() && unloads == 0;
  });
  QTest::mouseClick(Button("cmdImport"), Qt::LeftButton);

  EXPECT_FALSE(closedAtOnce);
  EXPECT_TRUE(connectionOpenMeanwhile);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(unloads, 1);
  EXPECT_FALSE(state.objConnection.IsOpen());
  EXPECT_TRUE(endBoxes.empty());
  EXPECT_EQ(Calls(), "R1:OPERATOR R2:OPERATOR");
  // The result file took the data file's place, the rows not imported kept as they were.
  EXPECT_EQ(test::ReadFileBytes(path), "code,KI_SQLSTATUS\r\nR1,0\r\nR2,0\r\nR3\r\nR4\r\n");
}

TEST_F(MainWindowTest, AnUnattendedRunImportsAtActivationAndClosesWithTheExitStatus) {
  Connect();
  struct Case {
    const char* file;
    int exitStatus;
    std::string calls;
  };
  const Case cases[] = {
      {"ECHO_1.csv", 0, "R1:OPERATOR R2:OPERATOR R3:OPERATOR R4:OPERATOR R5:OPERATOR"},
      {"ORDER_1.csv", kNoProcedure, ""},
  };
  state.Unattended = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    database.ResetData();
    if (!state.objConnection.IsOpen()) state.objConnection.Open(database.OdbcConnectionString(), 10);
    unloads = 0;
    Open(WriteData(c.file, kEchoRows));
    ASSERT_TRUE(test::WaitFor([&] { return unloads == 1; }));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->ExitStatus(), c.exitStatus);
    EXPECT_TRUE(warnings.empty());
    EXPECT_TRUE(endBoxes.empty());
    EXPECT_EQ(Calls(), c.calls);
  }
}

TEST(OpenFileDialog, OpensInTheFolderAndMatchesExtensionsInAnyLetterCase) {
  test::GuiApplication();
  test::TempFolder folder;
  for (const char* name : {"a.xls", "B.CSV", "c.Txt", "d.dat", "e.csv.bak", "f.XLSX"}) folder.WriteFile(name, "x");
  const auto dialog = MakeOpenFileDialog(nullptr, folder.Path().string());
  EXPECT_EQ(fs::path(dialog->directory().absolutePath().toStdString()), folder.Path());
  ASSERT_EQ(dialog->nameFilters().size(), 5);
  EXPECT_EQ(dialog->selectedNameFilter(), dialog->nameFilters().constFirst());

  dialog->show();
  auto* model = dialog->findChild<QFileSystemModel*>();
  ASSERT_NE(model, nullptr);
  const QModelIndex root = model->index(QString::fromStdString(folder.Path().string()));
  // Files a name filter rejects are hidden or disabled.
  const auto shown = [&] {
    std::set<std::string> names;
    for (int row = 0; row < model->rowCount(root); ++row) {
      const QModelIndex index = model->index(row, 0, root);
      if (model->flags(index) & Qt::ItemIsEnabled) names.insert(model->fileName(index).toStdString());
    }
    return names;
  };
  const std::set<std::string> supported{"B.CSV", "a.xls", "c.Txt", "f.XLSX"};
  EXPECT_TRUE(test::WaitFor([&] { return shown() == supported; }));
  EXPECT_EQ(shown(), supported);

  dialog->selectNameFilter(dialog->nameFilters().at(2));  // CSV Files
  EXPECT_TRUE(test::WaitFor([&] { return shown() == std::set<std::string>{"B.CSV"}; }));
}

}  // namespace
}  // namespace ktx::console
