// The sign-in dialog driven by key presses and clicks.

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "GuiTestApp.h"
#include "database/gui/frmLogin.h"

namespace ktx::db {
namespace {

// Types `text` one key at a time, as a keyboard would (QTest::keyClicks takes ASCII only).
void Type(QWidget* widget, const QString& text) {
  // The key code comes from the upper-cased character and the event text from the character as
  // typed. The dialog therefore receives lower-case text and must do the upper-casing itself; é
  // arrives with the code of É.
  for (const QChar c : text)
    QTest::sendKeyEvent(QTest::Click, widget, static_cast<Qt::Key>(c.toUpper().unicode()), QString(c), Qt::NoModifier);
}

class LoginDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::GuiApplication(); }

  // Each test gets a new dialog whose child widgets are found by object name. The wait for the
  // window to become active lets key events reach the focused box.
  void SetUp() override {
    dialog = std::make_unique<frmLogin>();
    user = dialog->findChild<QLineEdit*>("txtUserID");
    password = dialog->findChild<QLineEdit*>("txtPassword");
    ok = dialog->findChild<QPushButton*>("cmdOK");
    cancel = dialog->findChild<QPushButton*>("cmdCancel");
    ASSERT_TRUE(user && password && ok && cancel);
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
  }

  // The dialog keeps its cancel mark in a property of the user ID box; it is empty after OK.
  QString Tag() const { return user->property(frmLogin::kTagProperty).toString(); }

  std::unique_ptr<frmLogin> dialog;
  QLineEdit* user = nullptr;
  QLineEdit* password = nullptr;
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
};

TEST_F(LoginDialogTest, TypedCharactersLandUpperCasedWhereTheCursorIs) {
  constexpr int kSelectAll = -1;
  struct Case {
    QString before;
    int cursor;  // where typing starts, or kSelectAll to type over the whole text
    QString typed;
    QString after;
    int cursorAfter;
  };
  // In the é case, cursor 7 counts six ASCII characters and one é. The last case stops at 16
  // characters, so eight characters are dropped.
  const Case cases[] = {
      {"", 0, "operator1", "OPERATOR1", 9},
      {"AC", 1, "b", "ABC", 2},
      {"OLD", kSelectAll, "x", "X", 1},
      {"", 0, QString::fromUtf8("o'neil\xc3\xa9"), QString::fromUtf8("O'NEIL\xc3\x89"), 7},
      {"", 0, "abcdefghijklmnopqrst", "ABCDEFGHIJKLMNOP", 16},  // at most 16 characters
  };
  for (QLineEdit* box : {user, password}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(box->objectName().toStdString() + " typing " + c.typed.toStdString());
      box->setText(c.before);
      if (c.cursor == kSelectAll)
        box->selectAll();
      else
        box->setCursorPosition(c.cursor);
      Type(box, c.typed);
      EXPECT_EQ(box->text(), c.after);
      EXPECT_EQ(box->cursorPosition(), c.cursorAfter);
    }
  }
  // After the loop the password box holds the 16 letters of the last case and shows one '*' for
  // each; the user ID box shows its text as it is.
  EXPECT_EQ(password->displayText(), QString(16, '*'));
  EXPECT_EQ(user->displayText(), user->text());
}

// The limit is on typing: a user ID from the command line stays whole, typing cannot
// make it longer, and once edited within the limit the box keeps the limit again.
TEST_F(LoginDialogTest, TextThatTheProgramPutsInStaysWhole) {
  // The user ID is 21 characters and the password 20, both over the 16 that typing allows.
  const std::string longId = "WAREHOUSE_OPERATOR_21";
  dialog->SetEntry({longId, "PASSWORD_OF_TWENTY_C"});
  EXPECT_EQ(dialog->Entry().UserID, longId);
  EXPECT_EQ(dialog->Entry().Password, "PASSWORD_OF_TWENTY_C");

  user->setCursorPosition(static_cast<int>(longId.size()));
  Type(user, "x");
  EXPECT_EQ(user->text().toStdString(), longId);
  // 21 - 8 leaves 13 characters, so of "abcdef" only "ABC" fits before the limit of 16 is reached
  // again.
  for (int i = 0; i < 8; ++i) QTest::keyClick(user, Qt::Key_Backspace);
  EXPECT_EQ(user->text().toStdString(), longId.substr(0, longId.size() - 8));
  Type(user, "abcdef");
  EXPECT_EQ(user->text().toStdString(), longId.substr(0, 13) + "ABC");
}

TEST_F(LoginDialogTest, EnterMovesOnFromTheUserIdAndConfirmsFromThePassword) {
  user->setFocus();
  Type(user, "operator");
  // Return in the user ID box moves the focus on; the keypad Enter in the password box then
  // accepts the dialog.
  QTest::keyClick(user, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), password);
  EXPECT_TRUE(dialog->isVisible());

  Type(password, "secret");
  QTest::keyClick(password, Qt::Key_Enter);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_FALSE(dialog->Cancelled());
  EXPECT_EQ(Tag(), "");
  const SignInEntry entry = dialog->Entry();
  EXPECT_EQ(entry.UserID, "OPERATOR");
  EXPECT_EQ(entry.Password, "SECRET");
}

// OK with both boxes empty still accepts the dialog, with no check of what was entered.
TEST_F(LoginDialogTest, OkChecksNothing) {
  ok->click();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_FALSE(dialog->Cancelled());
  EXPECT_EQ(dialog->Entry().UserID, "");
}

TEST_F(LoginDialogTest, FocusIntoEitherBoxSelectsItsWholeText) {
  user->setText("OPERATOR");
  password->setText("SECRET");
  ok->setFocus();

  // The click lands near the box's left edge, and the selection follows the focus change, so the
  // check waits on the event loop.
  QTest::mouseClick(user, Qt::LeftButton, {}, QPoint(4, user->height() / 2));
  ASSERT_TRUE(test::WaitFor([&] { return user->selectedText() == "OPERATOR"; })) << user->selectedText().toStdString();

  QTest::keyClick(user, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), password);
  EXPECT_TRUE(test::WaitFor([&] { return password->selectedText() == "SECRET"; }));
}

TEST_F(LoginDialogTest, EveryWayOutButOkEmptiesTheBoxesAndSetsTheCancelMark) {
  struct Case {
    const char* name;
    std::function<void()> leave;
  };
  const Case cases[] = {
      {"Cancel button", [this] { QTest::mouseClick(cancel, Qt::LeftButton); }},
      {"Escape key", [this] { QTest::keyClick(password, Qt::Key_Escape); }},
      {"window closed", [this] { dialog->close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs again for each case, so every way out starts from a new dialog with the boxes
    // found afresh.
    SetUp();
    user->setText("OPERATOR");
    password->setText("SECRET");
    c.leave();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(user->text(), "");
    EXPECT_EQ(password->text(), "");
    EXPECT_EQ(Tag(), frmLogin::kCancelMark);
    EXPECT_TRUE(dialog->Cancelled());
  }
}

// RunSignInDialog blocks until its dialog closes, so the answer is registered with OnNextModal
// before the call. The typed "secret" comes back as "SECRET", and cancelling returns no entry even
// with a password given.
TEST(RunSignInDialog, ReturnsWhatWasEnteredOrNothingWhenCancelled) {
  test::GuiApplication();
  struct Case {
    const char* name;
    SignInEntry initial;
    std::function<void(frmLogin&)> answer;
    std::optional<SignInEntry> expected;
  };
  const Case cases[] = {
      {"password typed",
       {"OPERATOR", ""},
       [](frmLogin& dialog) {
         auto* user = dialog.findChild<QLineEdit*>("txtUserID");
         auto* password = dialog.findChild<QLineEdit*>("txtPassword");
         EXPECT_EQ(user->text(), "OPERATOR");
         QTest::keyClick(user, Qt::Key_Return);
         Type(password, "secret");
         QTest::keyClick(password, Qt::Key_Return);
       },
       SignInEntry{"OPERATOR", "SECRET"}},
      {"cancelled",
       {"OPERATOR", "SECRET"},
       [](frmLogin& dialog) { dialog.findChild<QPushButton*>("cmdCancel")->click(); },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Capturing the case by reference is sound because the callback runs inside RunSignInDialog,
    // before the loop moves on.
    test::OnNextModal([&c](QWidget* modal) {
      if (auto* dialog = qobject_cast<frmLogin*>(modal)) {
        c.answer(*dialog);
      } else {
        ADD_FAILURE() << "another modal window opened";
        // Closing the unexpected window keeps RunSignInDialog from waiting forever.
        modal->close();
      }
    });
    const auto result = RunSignInDialog(c.initial);
    ASSERT_EQ(result.has_value(), c.expected.has_value());
    if (result) {
      EXPECT_EQ(result->UserID, c.expected->UserID);
      EXPECT_EQ(result->Password, c.expected->Password);
    }
  }
}

// A user ID from the command line leaves only the password to type: the dialog opens
// with the focus there, and on the user ID otherwise.
TEST(SignInDialogFocus, StartsOnThePasswordWhenTheUserIdIsGiven) {
  test::GuiApplication();
  struct Case {
    SignInEntry initial;
    QString focused;
  };
  const Case cases[] = {{{"OPERATOR", ""}, "txtPassword"}, {{"", ""}, "txtUserID"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.initial.UserID);
    QString focused;
    test::OnNextModal([&focused](QWidget* modal) {
      // The focus may be given only after the modal shows, so the check waits for any focused
      // widget before reading its name.
      test::WaitFor([] { return QApplication::focusWidget() != nullptr; });
      if (QApplication::focusWidget()) focused = QApplication::focusWidget()->objectName();
      modal->close();
    });
    RunSignInDialog(c.initial);
    EXPECT_EQ(focused, c.focused);
  }
}

}  // namespace
}  // namespace ktx::db
