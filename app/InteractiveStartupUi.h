#pragma once
// Start-up's surroundings in an interactive run: the warning box, the sign-in dialog and
// the main window. Needs a QApplication.

#include "startup/StartupUi.h"

namespace ktx::app {

class InteractiveStartupUi : public startup::StartupUi {
 public:
  // QApplication has set the user's locale; numbers keep the C form (LC_NUMERIC), since
  // the ODBC driver converts statuses and numeric values to and from text by it.
  InteractiveStartupUi();
  void ShowWarning(const std::string& message, const std::string& title) override;
  std::optional<startup::Credentials> RunSignInDialog(const startup::Credentials& initial) override;
  // Shows the main window and runs the event loop until the window closes. Returns 0,
  // or the run's exit status when the run is unattended.
  int RunMainWindow(importers::RunState& state) override;
};

}  // namespace ktx::app
