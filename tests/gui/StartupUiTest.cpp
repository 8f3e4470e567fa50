// The warning box and the interactive run's hand-over to the main window.

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>

#include "GuiTestApp.h"
#include "app/InteractiveStartupUi.h"
#include "console/JobResolution.h"
#include "app/WarningBox.h"
#include "console/gui/frmMain.h"
#include "support/TempFolder.h"
#include "support/TestDatabase.h"

namespace ktx::app {
namespace {

TEST(WarningBox, ShowsTheMessageWithTheWarningIconAndOnlyAnOkButton) {
  test::GuiApplication();
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString title, text;
  QList<QAbstractButton*> buttons;
  // The hook answers the next modal dialog. It records the box's icon, title, text and buttons,
  // then clicks Ok so that ShowWarning can return. A modal that is not a QMessageBox fails the
  // test and is closed, so the run never hangs on it.
  test::OnNextModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box) {
      ADD_FAILURE() << "no message box";
      modal->close();
      return;
    }
    icon = box->icon();
    title = box->windowTitle();
    text = box->text();
    buttons = box->buttons();
    box->button(QMessageBox::Ok)->click();
  });
  ShowWarning("Error! Cannot connect to ktx database.\r\nPlease check KTX_Import.INI file parameters.",
              "Database Login");
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_EQ(title, "Database Login");
  // The message was passed with "\r\n", but the box shows "\n" in its place.
  EXPECT_EQ(text, "Error! Cannot connect to ktx database.\nPlease check KTX_Import.INI file parameters.");
  // A single button, the Ok clicked above, means the operator has no other answer.
  EXPECT_EQ(buttons.size(), 1);
}

TEST(InteractiveStartupUi, RunMainWindowReturnsOnceTheWindowHasClosed) {
  test::GuiApplication();
  struct Case {
    const char* name;
    bool unattended;
    const char* file;  // created in the program's folder; nullptr for no selection
    int expected;
  };
  // The settings file named in each case is never written. So in the second case ORDER has no
  // procedure, and the unattended window closes itself with kNoProcedure.
  const Case cases[] = {
      {"interactive, closed by the operator", false, nullptr, 0},
      {"unattended, closes itself", true, "ORDER_1.csv", console::kNoProcedure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh folder and RunState, so no file or setting carries over into the next
    // case.
    test::TempFolder folder;
    importers::RunState state;
    state.ProgramFolder = state.DataFolder = folder.Path().string();
    state.INIFileName = (folder.Path() / "KTX_Import.INI").string();
    state.FilePrefixDelimiter = "_";
    state.Unattended = c.unattended;
    if (c.file) {
      state.DataFilePath = folder.WriteFile(c.file, "CODE\r\nA\r\n").string();
      state.DataFileName = c.file;
    }
    // The operator closes the window once it is up.
    QTimer closer;
    // Every 20 ms the timer closes any visible main window, as an operator would. It is started
    // only for the interactive case, because the unattended window closes itself.
    QObject::connect(&closer, &QTimer::timeout, [] {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<console::frmMain*>(top) && top->isVisible()) top->close();
    });
    if (!c.unattended) closer.start(20);
    // RunMainWindow blocks until the window has closed and returns the window's exit status.
    EXPECT_EQ(InteractiveStartupUi().RunMainWindow(state), c.expected);
  }
}

// QApplication sets the user's locale; under one that writes decimals with a comma, a
// status answered as a decimal still reads as its number in the window's run.
TEST(InteractiveStartupUi, ADecimalStatusReadsTheSameUnderACommaDecimalLocale) {
  test::GuiApplication();
  test::TestDatabase database;
  ASSERT_TRUE(database.Available()) << database.WhyUnavailable();
  database.ResetData();
  // The procedure answers each row with the numeric 0.00. The expected file below holds 0, not
  // 0,00 or 0.00.
  database.Psql(
      "CREATE OR REPLACE FUNCTION KI_UPLOAD_DECIMAL(code varchar, maker varchar) "
      "RETURNS TABLE (sqlstatus numeric, sqlmsg text) LANGUAGE sql AS $$ SELECT 0.00, 'Inserted' $$");
  test::TempFolder folder;
  importers::RunState state;
  state.ProgramFolder = state.DataFolder = folder.Path().string();
  state.INIFileName = folder.WriteFile("KTX_Import.INI", "[SP]\r\nDECIMAL=KI_UPLOAD_DECIMAL\r\n").string();
  state.FilePrefixDelimiter = "_";
  state.Unattended = true;  // the window runs the import on its first activation
  state.UserID = "OPERATOR";
  state.DataFileName = "DECIMAL_1.csv";
  state.DataFilePath = folder.WriteFile(state.DataFileName, "code,KI_SQLSTATUS,KI_SQLMSG_OK\r\nR1\r\n").string();
  state.objConnection.Open(database.OdbcConnectionString(), 10);

  // The comma locale is set only around the run and put back to "C" afterwards, so later tests do
  // not run under it.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/install-deps.sh generates de_DE.UTF-8";
  const int status = InteractiveStartupUi().RunMainWindow(state);
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(status, 0);
  // The status and the message are written back into R1's row of the data file.
  EXPECT_EQ(test::ReadFileBytes(state.DataFilePath), "code,KI_SQLSTATUS,KI_SQLMSG_OK\r\nR1,0,Inserted\r\n");
}

}  // namespace
}  // namespace ktx::app
