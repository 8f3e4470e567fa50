#pragma once
// An unattended run: no window and no display. Messages go to standard error.

#include <chrono>
#include <optional>
#include <string>

#include "importers/ImportConsole.h"
#include "startup/StartupUi.h"

namespace ktx::app {

// Writes a warning to standard error as its title, ": " and its text.
void WriteWarning(const std::string& message, const std::string& title);

// When standard error is a terminal, shows the import's progress on one line rewritten
// in place, at most a few times a second, and takes the line away before anything else
// is written and when the import ends. Shows nothing when standard error is not a
// terminal.
class UnattendedConsole : public importers::ImportConsole {
 public:
  // `totalIsEstimate`: the importer's total is a guess (CSV and text files).
  explicit UnattendedConsole(bool totalIsEstimate = false);
  ~UnattendedConsole() override;
  void SetCaption(const std::string& caption) override;
  void SetProgressRange(int, int maximum) override;
  void SetProgressValue(int value) override;
  void ProcessEvents() override {}
  bool StopRequested() const override { return false; }
  void ShowWarning(const std::string& message, const std::string& title) override;

 private:
  void ClearProgress();

  bool showProgress_;  // standard error is a terminal
  bool totalIsEstimate_;
  bool progressShown_ = false;
  int total_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastShown_;
};

// Start-up's surroundings in an unattended run.
class UnattendedStartupUi : public startup::StartupUi {
 public:
  void ShowWarning(const std::string& message, const std::string& title) override { WriteWarning(message, title); }
  // Nobody is there to answer: the run ends as a rejected sign-in.
  std::optional<startup::Credentials> RunSignInDialog(const startup::Credentials& initial) override;
  // Resolves and imports the file (or with "--check" reports its mapping on standard
  // output), and returns the exit status. After an import with rows not all accepted
  // (or with "--summary") a summary line and a digest go to standard error.
  int RunMainWindow(importers::RunState& state) override;
};

}  // namespace ktx::app
