// The main window over the real run control: resolution messages, the file box and the
// mapping line under it, the file-open dialog and dropped files, and imports of CSV files
// into the test database (on the window's import thread) with Stop and closing in the
// middle, and the end box with the run's counts.

#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "importers/DataFileLock.h"
#include "GuiTestApp.h"
#include "console/RunControl.h"
#include "console/gui/frmMain.h"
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
// The settings file: ECHO files go to KI_UPLOAD_ECHO, NAP files to KI_UPLOAD_NAP (which
// sleeps as many seconds as the row's "seconds" column says), CHECKED files to
// KI_UPLOAD_CHECKED (which refuses rows without a name or with a negative quantity).
constexpr const char* kSettings =
    "[SP]\r\nECHO=KI_UPLOAD_ECHO\r\nNAP=KI_UPLOAD_NAP\r\nCHECKED=KI_UPLOAD_CHECKED\r\n";

class MainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::GuiApplication(); }

  void SetUp() override {
    state.ProgramFolder = folder.Path().string();
    state.INIFileName = folder.WriteFile("KTX_Import.INI", kSettings).string();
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
    window->showEndOfRun = [this](const std::string& text, const std::string& detail) {
      endBoxes.push_back(text);
      endDetails.push_back(detail);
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
  QLabel* MappingLine() const { return Control<QLabel>("lblMapping"); }
  bool MappingWarns() const { return !Control<QLabel>("imgMapping")->isHidden(); }
  QString Shown(const std::string& line) const { return QString::fromStdString(line); }

  // Clicks Import and waits until the import has ended and its end box is closed (or the
  // window has closed).
  bool ImportAndWait(int milliseconds = 10000) {
    QSignalSpy ended(window.get(), &frmMain::importEnded);
    const int unloadsBefore = unloads;
    QTest::mouseClick(Button("cmdImport"), Qt::LeftButton);
    return test::WaitFor([&] { return ended.count() > 0 || unloads > unloadsBefore; }, milliseconds);
  }

  // How many calls of KI_UPLOAD_NAP are sleeping in the database now.
  int SleepingCalls() const {
    return std::stoi(database.Psql(
        "SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep' AND query ILIKE '%ki_upload_nap%'"));
  }

  Snapshot Snap() const {
    return {Bar()->isVisible(),           Bar()->value(),
            Bar()->maximum(),             Button("cmdImport")->isEnabled(),
            Button("cmdBrowse")->isEnabled(), FileBox()->isEnabled(),
            Button("cmdStop")->isEnabled()};
  }

  // Runs `act` when the progress bar first shows `row` or more rows done, while the
  // import runs.
  void AfterRow(int row, std::function<void()> act) {
    auto done = std::make_shared<bool>(false);
    QObject::connect(Bar(), &QProgressBar::valueChanged, window.get(), [row, act, done](int value) {
      if (*done || value < row) return;
      *done = true;
      act();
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
  std::vector<std::string> endDetails;
  std::optional<Snapshot> atEndBox;
  std::function<void(const std::string&, const std::string&)> windowsEndBox;  // the window's own end box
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
    // The line under the file box says it as well, and stays.
    EXPECT_EQ(MappingLine()->text(), Shown(c.message.empty() ? "" : c.message.substr(0, c.message.find('\r'))));
    EXPECT_EQ(MappingWarns(), !c.message.empty());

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

// What the selection feeds shows on the line under the file box after every resolution,
// with the whole mapping in its tool tip; a column that feeds nothing, and a selection
// that does not resolve, show as warnings.
TEST_F(MainWindowTest, TheLineUnderTheFileBoxShowsWhatTheColumnsFeed) {
  Connect();
  Open("");
  EXPECT_EQ(MappingLine()->text(), "");
  struct Case {
    const char* name;
    std::string file;
    std::string bytes;
    std::string line;
    bool warns;
    std::string inTip;  // a line of the tool tip
  };
  const Case cases[] = {
      {"matching headings", "ECHO_1.csv", "code,name,qty,day,KI_SQLSTATUS\r\nA,B,1,2024-01-02\r\n",
       "KI_UPLOAD_ECHO: 4 columns -> 4 parameters", false, "  5 KI_SQLSTATUS -> result: status"},
      {"a mistyped heading", "ECHO_2.csv", "code,nmae,qty\r\nA,B,1\r\n",
       "KI_UPLOAD_ECHO: 3 columns -> 2 parameters; not used: NMAE; Null: @name, @day", true,
       "  2 NMAE -> no parameter: not sent"},
      {"no procedure for the prefix", "ORDER_1.csv", "code\r\nA\r\n",
       "No stored procedure is defined for ORDER_1.csv file's prefix.", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chooserAnswers = {WriteData(c.file, c.bytes)};
    QTest::mouseClick(Button("cmdBrowse"), Qt::LeftButton);
    EXPECT_EQ(MappingLine()->text(), Shown(c.line));
    EXPECT_EQ(MappingWarns(), c.warns);
    const std::string tip = MappingLine()->toolTip().toStdString();
    if (!c.inTip.empty()) {
      EXPECT_NE(tip.find("Procedure: KI_UPLOAD_ECHO\n"), std::string::npos) << tip;
      EXPECT_NE(tip.find("\n" + c.inTip + "\n"), std::string::npos) << tip;
    }
  }
  EXPECT_TRUE(warnings.empty()) << "a browse shows no box";
  EXPECT_EQ(Calls(), "") << "reading the mapping sends nothing";
}

// A file dropped on the window is taken as one chosen with "..."; a folder is refused.
TEST_F(MainWindowTest, ADroppedFileIsTakenAsIfChosenWithBrowse) {
  Connect();
  Open("");
  const std::string dropped = (folder.Path() / "drop" / "ECHO_7.csv").string();
  folder.WriteFile(fs::path("drop") / "ECHO_7.csv", kEchoRows);
  const auto drag = [&](const std::string& path, bool drop) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    const QPointF at(window->width() / 2.0, window->height() - 5.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &enter);
    if (enter.isAccepted() && drop) {
      QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(window.get(), &event);
    }
    return enter.isAccepted();
  };

  EXPECT_FALSE(drag((folder.Path() / "drop").string(), false)) << "a folder";
  EXPECT_TRUE(drag(dropped, true));
  EXPECT_EQ(FileBox()->text(), "ECHO_7.csv");
  EXPECT_EQ(FileBox()->toolTip().toStdString(), dropped);
  EXPECT_EQ(control->CurrentSelection().Tag, dropped);
  EXPECT_EQ(state.DataFolder, (folder.Path() / "drop").string());
  EXPECT_EQ(state.DataFileName, "ECHO_7.csv");
  EXPECT_TRUE(Button("cmdImport")->isEnabled());
  EXPECT_EQ(MappingLine()->text(), Shown("KI_UPLOAD_ECHO: 1 column -> 1 parameter; Null: @name, @qty, @day"));
  EXPECT_TRUE(warnings.empty());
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
  std::string boxText, boxTitle, boxDetail;
  QMessageBox::Icon boxIcon = QMessageBox::Warning;
  test::OnNextModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    atEndBox = Snap();
    if (box) {
      boxText = box->text().toStdString();
      boxDetail = box->informativeText().toStdString();
      boxTitle = box->windowTitle().toStdString();
      boxIcon = box->icon();
    }
    modal->close();
  });
  ASSERT_TRUE(ImportAndWait());

  ASSERT_TRUE(during.has_value());
  EXPECT_TRUE(during->barVisible);
  EXPECT_TRUE(during->stopEnabled);
  EXPECT_FALSE(during->importEnabled);
  EXPECT_FALSE(during->browseEnabled);
  EXPECT_FALSE(during->fileBoxEnabled);

  EXPECT_EQ(boxText, "Done!");
  const std::string counts = "5 rows read: 5 accepted, 0 refused, 0 failed, 0 not sent, in ";
  EXPECT_EQ(boxDetail.substr(0, counts.size()), counts);
  EXPECT_EQ(boxDetail.find('\n'), std::string::npos) << "no digest when every row was accepted";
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
  EXPECT_EQ(window->windowTitle(), "KTX_Dirivu2");

  // Stop after the run only disables it; the next import clears the request.
  window->showEndOfRun = [this](const std::string& text, const std::string&) { endBoxes.push_back(text); };
  QTest::mouseClick(Button("cmdStop"), Qt::LeftButton);
  EXPECT_FALSE(Button("cmdStop")->isEnabled());
  database.ResetData();
  ASSERT_TRUE(ImportAndWait());
  EXPECT_EQ(endBoxes, std::vector<std::string>{"Done!"});
  EXPECT_EQ(Calls(), "R1:OPERATOR R2:OPERATOR R3:OPERATOR R4:OPERATOR R5:OPERATOR");

  // Closing the idle window closes the connection and ends the run.
  EXPECT_TRUE(window->close());
  EXPECT_EQ(unloads, 1);
  EXPECT_FALSE(state.objConnection.IsOpen());
}

// Under "Done!" the end box counts the rows and lists the most frequent refusals with
// their first rows; a file without rows adds nothing.
TEST_F(MainWindowTest, TheEndBoxCountsTheRowsAndDigestsTheRefusals) {
  Connect();
  struct Case {
    const char* name;
    std::string bytes;
    std::string counts;  // up to the time taken; "" for no detail
    std::vector<std::string> digest;
  };
  const Case cases[] = {
      {"refusals", "code,name,qty\r\nA,Ann,1\r\nB,,2\r\nC,Cy,-1\r\nD,,3\r\n",
       "4 rows read: 1 accepted, 3 refused, 0 failed, 0 not sent, in ",
       {"  2 x Missing client name (rows 3, 5)", "  1 x Negative quantity (row 4)"}},
      {"no rows", "code,name,qty\r\n", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    endBoxes.clear();
    endDetails.clear();
    Open(WriteData("CHECKED_1.csv", c.bytes));
    ASSERT_TRUE(ImportAndWait());
    ASSERT_EQ(endBoxes, std::vector<std::string>{"Done!"});
    const std::string& detail = endDetails[0];
    if (c.counts.empty()) {
      EXPECT_EQ(detail, "");
      continue;
    }
    EXPECT_EQ(detail.substr(0, c.counts.size()), c.counts) << detail;
    std::vector<std::string> lines;
    for (std::size_t at = detail.find('\n'); at != std::string::npos;) {
      const std::size_t next = detail.find('\n', at + 1);
      lines.push_back(detail.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
      at = next;
    }
    EXPECT_EQ(lines, c.digest);
  }
}

// An importer that fails shows its warning, and no end box says "Done!" after it.
TEST_F(MainWindowTest, NoDoneBoxFollowsAnImportersFailure) {
  Connect();
  const std::string path = WriteData("ECHO_1.csv", kEchoRows);
  Open(path);
  ASSERT_TRUE(Button("cmdImport")->isEnabled());
  fs::remove(path);  // gone between the resolution and the import
  ASSERT_TRUE(ImportAndWait());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].message.find("Cannot open"), std::string::npos) << warnings[0].message;
  EXPECT_TRUE(endBoxes.empty()) << endBoxes.front();
}

// A file that another run holds, and a connection lost in the middle of an import: each
// ends with a warning saying why, and no end box says "Done!".
TEST_F(MainWindowTest, ALockedFileOrALostConnectionEndsWithAWarningNotDone) {
  Connect();
  const std::string path = WriteData("NAP_1.csv", "code,seconds\r\nR1,0\r\nR2,0\r\nR3,5\r\nR4,0\r\n");
  Open(path);
  {
    const auto otherRun = importers::DataFileLock::Take(path);
    ASSERT_TRUE(otherRun);
    ASSERT_TRUE(ImportAndWait());
  }
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].message.find(path + " is being imported by another run"), std::string::npos)
      << warnings[0].message;
  EXPECT_TRUE(endBoxes.empty()) << endBoxes.front();
  EXPECT_EQ(Calls(), "");

  // The connection is cut while line 4 is in the database.
  warnings.clear();
  QSignalSpy ended(window.get(), &frmMain::importEnded);
  QTest::mouseClick(Button("cmdImport"), Qt::LeftButton);
  ASSERT_TRUE(test::WaitFor([&] { return SleepingCalls() == 1; }));
  database.TerminateAppConnections();
  ASSERT_TRUE(test::WaitFor([&] { return ended.count() > 0; }));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].message.find("ended early at line 4: the database connection was lost"), std::string::npos)
      << warnings[0].message;
  EXPECT_TRUE(endBoxes.empty()) << endBoxes.front();
  EXPECT_EQ(Calls(), "R1:OPERATOR R2:OPERATOR");
}

// While a call sleeps five seconds in the database, the window goes on answering: timers
// fire, it repaints, and Stop is taken at once. The import ends after that row.
TEST_F(MainWindowTest, StopIsTakenWhileACallIsInTheDatabase) {
  Connect();
  Open(WriteData("NAP_1.csv", "code,seconds\r\nR1,0\r\nR2,5\r\nR3,0\r\nR4,0\r\n"));
  ASSERT_TRUE(Button("cmdImport")->isEnabled());
  QTest::mouseClick(Button("cmdImport"), Qt::LeftButton);
  ASSERT_TRUE(test::WaitFor([&] { return SleepingCalls() == 1; }));

  // The longest wait of a 10 ms timer, and how long a repaint takes to arrive.
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0, longestGap = 0;
  QTimer ticks;
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    longestGap = std::max(longestGap, clock.elapsed() - last);
    last = clock.elapsed();
  });
  ticks.start(10);
  std::optional<qint64> repaintedAfter;
  struct PaintWatch : QObject {
    std::function<void()> painted;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) painted();
      return false;
    }
  } watch;
  watch.painted = [&] {
    if (!repaintedAfter) repaintedAfter = clock.elapsed();
  };
  test::WaitFor([] { return false; }, 300);
  window->installEventFilter(&watch);
  const qint64 updateAt = clock.elapsed();
  window->update();
  test::WaitFor([&] { return repaintedAfter.has_value(); }, 1000);
  window->removeEventFilter(&watch);
  ticks.stop();

  QTest::mouseClick(Button("cmdStop"), Qt::LeftButton);
  EXPECT_FALSE(Button("cmdStop")->isEnabled());
  EXPECT_TRUE(control->AbortRequested());
  ASSERT_TRUE(repaintedAfter.has_value());
  std::cout << "[ measured ] while a call slept: longest 10 ms timer gap " << longestGap << " ms, repaint after "
            << *repaintedAfter - updateAt << " ms\n";
  EXPECT_EQ(SleepingCalls(), 1) << "all of that happened while the call was in the database";
  EXPECT_EQ(Calls(), "R1:OPERATOR");

  ASSERT_TRUE(test::WaitFor([&] { return !endBoxes.empty(); }, 10000));
  EXPECT_EQ(endBoxes, std::vector<std::string>{"Aborted by user!"});
  const std::string counts = "4 rows read: 2 accepted, 0 refused, 0 failed, 2 not sent";
  EXPECT_EQ(endDetails[0].substr(0, counts.size()), counts) << endDetails[0];
  EXPECT_EQ(Calls(), "R1:OPERATOR R2:OPERATOR");
  EXPECT_FALSE(Button("cmdStop")->isEnabled());
  EXPECT_TRUE(test::WaitFor([&] { return Button("cmdImport")->isEnabled(); }));
}

TEST_F(MainWindowTest, ClosingDuringAnImportLetsTheImporterFinishItsFilesFirst) {
  Connect();
  const std::string path = WriteData("NAP_1.csv", "code,seconds,KI_SQLSTATUS\r\nR1,0\r\nR2,1\r\nR3,0\r\nR4,0\r\n");
  Open(path);
  QTest::mouseClick(Button("cmdImport"), Qt::LeftButton);
  ASSERT_TRUE(test::WaitFor([&] { return SleepingCalls() == 1; }));

  EXPECT_FALSE(window->close());
  EXPECT_TRUE(state.objConnection.IsOpen());
  EXPECT_EQ(unloads, 0);
  ASSERT_TRUE(test::WaitFor([&] { return unloads == 1; }));
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(state.objConnection.IsOpen());
  EXPECT_TRUE(endBoxes.empty());
  EXPECT_EQ(Calls(), "R1:OPERATOR R2:OPERATOR");
  // The result file took the data file's place, the rows not imported kept as they were.
  EXPECT_EQ(test::ReadFileBytes(path), "code,seconds,KI_SQLSTATUS\r\nR1,0,0\r\nR2,1,0\r\nR3,0\r\nR4,0\r\n");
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
