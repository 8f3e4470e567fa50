#include "database/gui/frmLogin.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ktx::db {

namespace {

constexpr int kPanelWidth = 88;
constexpr int kPadlockSize = 48;

// Shows every character of the password box as "*", whatever the style's own choice.
class AsteriskStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

// The panel behind the padlock: a calm vertical gradient.
QPixmap PanelPixmap(int height) {
  QPixmap pixmap(kPanelWidth, height);
  QPainter painter(&pixmap);
  QLinearGradient gradient(0, 0, 0, height);
  gradient.setColorAt(0, QColor(0x1f, 0x3a, 0x5f));
  gradient.setColorAt(1, QColor(0x2e, 0x6f, 0x8e));
  painter.fillRect(pixmap.rect(), gradient);
  return pixmap;
}

// A padlock: grey shackle, brass body, dark keyhole.
QPixmap PadlockPixmap() {
  QPixmap pixmap(kPadlockSize, kPadlockSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);

  painter.setPen(QPen(QColor(0xd8, 0xdc, 0xe0), 5, Qt::SolidLine, Qt::RoundCap));
  painter.setBrush(Qt::NoBrush);
  painter.drawArc(QRectF(13, 4, 22, 26), 0, 180 * 16);
  painter.drawLine(QPointF(13, 17), QPointF(13, 22));
  painter.drawLine(QPointF(35, 17), QPointF(35, 22));

  QLinearGradient brass(0, 22, 0, 46);
  brass.setColorAt(0, QColor(0xf2, 0xc1, 0x4e));
  brass.setColorAt(1, QColor(0xc8, 0x8a, 0x1c));
  painter.setPen(QPen(QColor(0x8a, 0x5a, 0x0c), 1.5));
  painter.setBrush(brass);
  painter.drawRoundedRect(QRectF(7, 22, 34, 24), 4, 4);

  QPainterPath keyhole;
  keyhole.addEllipse(QPointF(24, 31), 3.5, 3.5);
  keyhole.addRect(QRectF(22.5, 32, 3, 8));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x3b, 0x2a, 0x0a));
  painter.drawPath(keyhole.simplified());
  return pixmap;
}

}  // namespace

frmLogin::frmLogin(QWidget* parent)
    : QDialog(parent),
      txtUserID_(new QLineEdit),
      txtPassword_(new QLineEdit),
      cmdOK_(new QPushButton(QStringLiteral("OK"))),
      cmdCancel_(new QPushButton(QStringLiteral("Cancel"))) {
  setWindowTitle(QString());
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  auto* frame = new QGroupBox(QStringLiteral(" Login "));
  frame->setObjectName("Frame1");
  auto* lblUser = new QLabel(QStringLiteral("User ID"));
  lblUser->setObjectName("lblUser");
  auto* lblPassword = new QLabel(QStringLiteral("Password"));
  lblPassword->setObjectName("lblPassword");

  txtUserID_->setObjectName("txtUserID");
  txtUserID_->setMaxLength(kMaxLength);
  txtUserID_->setProperty(kTagProperty, QString());
  txtPassword_->setObjectName("txtPassword");
  txtPassword_->setMaxLength(kMaxLength);
  txtPassword_->setEchoMode(QLineEdit::Password);
  auto* asterisks = new AsteriskStyle;
  asterisks->setParent(this);
  txtPassword_->setStyle(asterisks);
  for (QLineEdit* box : {txtUserID_, txtPassword_}) {
    box->installEventFilter(this);
    connect(box, &QLineEdit::textEdited, box, [box](const QString& text) {
      if (text.size() > kMaxLength || box->maxLength() == kMaxLength) return;
      const int cursor = box->cursorPosition();  // setMaxLength moves it to the end
      box->setMaxLength(kMaxLength);
      box->setCursorPosition(cursor);
    });
  }

  cmdOK_->setObjectName("cmdOK");
  cmdCancel_->setObjectName("cmdCancel");
  cmdCancel_->setToolTip(QStringLiteral("Clear / Undo Entry"));
  connect(cmdOK_, &QPushButton::clicked, this, &frmLogin::cmdOK_Click);
  connect(cmdCancel_, &QPushButton::clicked, this, &frmLogin::cmdCancel_Click);

  auto* boxes = new QGridLayout(frame);
  boxes->addWidget(lblUser, 0, 0);
  boxes->addWidget(txtUserID_, 0, 1);
  boxes->addWidget(lblPassword, 1, 0);
  boxes->addWidget(txtPassword_, 1, 1);
  boxes->setColumnMinimumWidth(1, txtUserID_->fontMetrics().horizontalAdvance(QString(kMaxLength, 'W')) / 2 + 24);

  auto* notice = new QLabel(QStringLiteral(
      "Sign in with your warehouse user ID. Every row you import is recorded under this ID."));
  notice->setObjectName("Label1");
  notice->setWordWrap(true);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdOK_);
  buttons->addWidget(cmdCancel_);

  auto* right = new QVBoxLayout;
  right->addWidget(frame);
  right->addWidget(notice);
  right->addStretch();
  right->addLayout(buttons);

  auto* picture = new QLabel;
  picture->setObjectName("Picture1");
  picture->setFixedWidth(kPanelWidth);
  auto* image = new QLabel(picture);
  image->setObjectName("Image1");
  image->setPixmap(PadlockPixmap());
  image->setAttribute(Qt::WA_TranslucentBackground);
  auto* pictureLayout = new QVBoxLayout(picture);
  pictureLayout->addWidget(image, 0, Qt::AlignHCenter | Qt::AlignTop);
  pictureLayout->setContentsMargins(0, 20, 0, 0);

  auto* columns = new QHBoxLayout(this);
  columns->setContentsMargins(0, 0, 12, 12);
  columns->setSpacing(12);
  columns->addWidget(picture);
  right->setContentsMargins(0, 12, 0, 0);
  columns->addLayout(right);

  setTabOrder(txtUserID_, txtPassword_);
  setTabOrder(txtPassword_, cmdOK_);
  setTabOrder(cmdOK_, cmdCancel_);
  txtUserID_->setFocus();

  adjustSize();
  setFixedSize(sizeHint());
  picture->setScaledContents(true);
  picture->setPixmap(PanelPixmap(height()));
}

void frmLogin::SetEntry(const SignInEntry& entry) {
  // The length limit is on typing: text the program puts in stays whole, and the box
  // takes its limit back once an edit brings it within the limit.
  const auto fill = [](QLineEdit* box, const std::string& text) {
    const QString value = QString::fromStdString(text);
    box->setMaxLength(std::max(kMaxLength, static_cast<int>(value.size())));
    box->setText(value);
  };
  fill(txtUserID_, entry.UserID);
  fill(txtPassword_, entry.Password);
  // A user ID given on the command line leaves only the password to type.
  (entry.UserID.empty() ? txtUserID_ : txtPassword_)->setFocus();
}

SignInEntry frmLogin::Entry() const {
  return {txtUserID_->text().toStdString(), txtPassword_->text().toStdString()};
}

bool frmLogin::Cancelled() const { return txtUserID_->property(kTagProperty).toString() == kCancelMark; }

void frmLogin::cmdOK_Click() { accept(); }

void frmLogin::cmdCancel_Click() { reject(); }

void frmLogin::reject() {
  txtUserID_->clear();
  txtPassword_->clear();
  txtUserID_->setProperty(kTagProperty, QString(kCancelMark));
  QDialog::reject();
}

bool frmLogin::eventFilter(QObject* watched, QEvent* event) {
  auto* box = qobject_cast<QLineEdit*>(watched);
  if (box != txtUserID_ && box != txtPassword_) return QDialog::eventFilter(watched, event);

  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // Handled here, so that the dialog's default button never sees it.
        if (box == txtUserID_)
          txtPassword_->setFocus(Qt::TabFocusReason);
        else
          cmdOK_->click();
        return true;
      }
      const QString upper = key->text().toUpper();
      if (upper != key->text()) {
        // The character lands upper-cased where the typed one would have: the box keeps
        // its own cursor, selection, length limit and undo.
        QKeyEvent typed(key->type(), key->key(), key->modifiers(), upper, key->isAutoRepeat(), key->count());
        QCoreApplication::sendEvent(box, &typed);
        return true;
      }
      return false;
    }
    case QEvent::InputMethod: {
      auto* input = static_cast<QInputMethodEvent*>(event);
      const QString upper = input->commitString().toUpper();
      if (upper != input->commitString()) {
        QInputMethodEvent typed(input->preeditString(), input->attributes());
        typed.setCommitString(upper, input->replacementStart(), input->replacementLength());
        QCoreApplication::sendEvent(box, &typed);
        return true;
      }
      return false;
    }
    case QEvent::FocusIn:
      // After the event that brought the focus (a mouse press places the cursor).
      QMetaObject::invokeMethod(box, &QLineEdit::selectAll, Qt::QueuedConnection);
      return false;
    default:
      return false;
  }
}

std::optional<SignInEntry> RunSignInDialog(const SignInEntry& initial, QWidget* parent) {
  frmLogin dialog(parent);
  dialog.SetEntry(initial);
  dialog.exec();
  if (dialog.Cancelled()) return std::nullopt;
  return dialog.Entry();
}

}  // namespace ktx::db
