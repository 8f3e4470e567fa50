/*
 * Builds a modal Qt warning box with CR LF pairs turned into single breaks; exec blocks until it
 * is closed.
 */
#include "app/WarningBox.h"

#include <QMessageBox>

namespace ktx::app {

void ShowWarning(const std::string& message, const std::string& title, QWidget* parent) {
  QString text = QString::fromStdString(message);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox box(QMessageBox::Warning, QString::fromStdString(title), text, QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace ktx::app
