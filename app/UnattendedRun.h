#pragma once
// An unattended run: no window and no display. Messages go to standard error.

#include <optional>
#include <string>

#include "ImportConsole.h"
#include "StartupUi.h"

namespace ktx::app {

// Writes a warning to standard error as its title, ": " and its text.
void WriteWarning(const std::string& message, const std::string& title);

class UnattendedConsole : public importers::ImportConsole {
 public:
  UnattendedConsole();
  void SetCaption(const std::string& caption) override;
  void SetProgressRange(int, int maximum) override { total_ = maximum; }
  void SetProgressValue(int value) override;
  void ProcessEvents() override {}
  bool StopRequested() const override { return false; }
  void ShowWarning(const std::string& message, const std::string& title) override { WriteWarning(message, title); }

 private:
  bool showProgress_;  // standard error is a terminal
  bool progressShown_ = false;
  int total_ = 0;
};

// Start-up's surroundings in an unattended run.
class UnattendedStartupUi : public startup::StartupUi {
 public:
  void ShowWarning(const std::string& message, const std::string& title) override { WriteWarning(message, title); }
  // Nobody is there to answer: the run ends as a rejected sign-in.
  std::optional<startup::Credentials> RunSignInDialog(const startup::Credentials& initial) override;
  // Resolves and imports the file, and returns the exit status.
  int RunMainWindow(importers::RunState& state) override;
};

}  // namespace ktx::app
