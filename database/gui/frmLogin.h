#pragma once
// The sign-in dialog: the operator's user ID and password, typed in upper case.

#include <QDialog>

#include <optional>
#include <string>

class QLineEdit;
class QPushButton;

namespace ktx::db {

// What the operator entered in the sign-in dialog.
struct SignInEntry {
  std::string UserID;
  std::string Password;
};

class frmLogin : public QDialog {
  Q_OBJECT

 public:
  // The dynamic property of txtUserID that carries the cancel mark, and the mark.
  static constexpr const char* kTagProperty = "Tag";
  static constexpr const char* kCancelMark = "-1";
  static constexpr int kMaxLength = 16;

  explicit frmLogin(QWidget* parent = nullptr);

  // Fills both boxes; the focus goes to the password box when a user ID is given.
  void SetEntry(const SignInEntry& entry);
  SignInEntry Entry() const;
  // True once the operator has cancelled (Cancel, Escape or the window's close button).
  bool Cancelled() const;

  // Cancel, Escape and closing the window all end here.
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void cmdOK_Click();
  void cmdCancel_Click();

  QLineEdit* txtUserID_;
  QLineEdit* txtPassword_;
  QPushButton* cmdOK_;
  QPushButton* cmdCancel_;
};

// Shows the sign-in dialog modally, filled with `initial`. Nothing when the operator
// cancels; otherwise the two boxes as they were left (OK checks nothing).
std::optional<SignInEntry> RunSignInDialog(const SignInEntry& initial, QWidget* parent = nullptr);

}  // namespace ktx::db
