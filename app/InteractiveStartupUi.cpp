/*
 * Backs the interactive start-up with Qt widgets. Warnings go to the modal warning box and sign-in
 * goes through the database module's dialog. The main window runs in a local event loop until it
 * emits unloaded, and its exit status becomes the result.
 */
#include "app/InteractiveStartupUi.h"

#include <QEventLoop>

#include <clocale>

#include "console/RunControl.h"
#include "app/WarningBox.h"
#include "database/gui/frmLogin.h"
#include "console/gui/frmMain.h"

namespace ktx::app {

InteractiveStartupUi::InteractiveStartupUi() { std::setlocale(LC_NUMERIC, "C"); }

void InteractiveStartupUi::ShowWarning(const std::string& message, const std::string& title) {
  app::ShowWarning(message, title);
}

std::optional<startup::Credentials> InteractiveStartupUi::RunSignInDialog(const startup::Credentials& initial) {
  // Credentials are copied field by field between the start-up and database types, and a cancelled
  // dialog gives nullopt.
  const auto entered = db::RunSignInDialog({initial.UserID, initial.Password});
  if (!entered) return std::nullopt;
  return startup::Credentials{entered->UserID, entered->Password};
}

int InteractiveStartupUi::RunMainWindow(importers::RunState& state) {
  console::RunControl control(state);
  console::frmMain window(control, [](const std::string& message, const std::string& title) {
    app::ShowWarning(message, title);
  });
  QEventLoop loop;
  QObject::connect(&window, &console::frmMain::unloaded, &loop, &QEventLoop::quit);
  window.show();
  loop.exec();
  return window.ExitStatus();
}

}  // namespace ktx::app
