/*
 * Runs the program without a window, writing warnings to standard error. UnattendedConsole takes
 * the importer's progress and draws a single status line only when standard error is a terminal.
 * It erases that line before a warning, on the end-of-import caption and on destruction.
 * UnattendedStartupUi either prints the file's mapping on standard output or imports through
 * RunControl, with the console scoped so its line is gone before the summary and digest follow.
 */
#include "app/UnattendedRun.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "console/RunControl.h"
#include "console/RunReport.h"

namespace ktx::app {

namespace {

// The least time between two progress lines.
constexpr auto kProgressInterval = std::chrono::milliseconds(250);

}  // namespace

void WriteWarning(const std::string& message, const std::string& title) {
  std::string text;
  for (std::size_t i = 0; i < message.size(); ++i) {
    // A CR directly followed by LF is dropped, so "a\r\nb" prints as "a\nb"; a lone CR is kept.
    if (message[i] == '\r' && i + 1 < message.size() && message[i + 1] == '\n') continue;
    text += message[i];
  }
  std::cerr << title << ": " << text << std::endl;
}

UnattendedConsole::UnattendedConsole(bool totalIsEstimate)
    : showProgress_(isatty(STDERR_FILENO) == 1), totalIsEstimate_(totalIsEstimate) {}

UnattendedConsole::~UnattendedConsole() { ClearProgress(); }

void UnattendedConsole::ClearProgress() {
  if (!progressShown_) return;
  std::cerr << "\r\x1b[K" << std::flush;  // back to the line's start, and the line erased
  progressShown_ = false;
}

void UnattendedConsole::SetCaption(const std::string& caption) {
  // The caption goes back to the bare title when an import ends.
  if (caption == importers::kApplicationTitle) ClearProgress();
}

void UnattendedConsole::SetProgressRange(int, int maximum) {
  total_ = maximum;
  // Both timestamps restart here, so elapsed time counts from this call, and a value arriving
  // within 250 ms of it is not drawn.
  start_ = lastShown_ = std::chrono::steady_clock::now();
}

void UnattendedConsole::SetProgressValue(int value) {
  if (!showProgress_) return;
  const auto now = std::chrono::steady_clock::now();
  // Values inside kProgressInterval of the last drawn line are skipped, which caps output at about
  // four lines a second.
  if (now - lastShown_ < kProgressInterval) return;
  lastShown_ = now;
  std::cerr << "\r\x1b[K" << "KTX_Import: " << console::ProgressLine(value, total_, totalIsEstimate_, now - start_)
            << std::flush;
  progressShown_ = true;
}

void UnattendedConsole::ShowWarning(const std::string& message, const std::string& title) {
  ClearProgress();
  WriteWarning(message, title);
}

std::optional<startup::Credentials> UnattendedStartupUi::RunSignInDialog(const startup::Credentials& initial) {
  WriteWarning("No user ID was given, and an unattended run cannot ask for one.", "Login");
  // The given password comes back with an empty user ID rather than nullopt.
  return startup::Credentials{"", initial.Password};
}

int UnattendedStartupUi::RunMainWindow(importers::RunState& state) {
  console::RunControl control(state);
  if (state.Check) {
    UnattendedConsole console;
    std::optional<importers::MappingReport> report;
    const int status = control.Check(console, report);
    if (report)
      for (const auto& line : console::MappingLines(state.DataFileName, state.UserID, *report)) std::cout << line << "\n";
    std::cout << std::flush;
    return status;
  }
  const std::string extension = console::UpperExtension(control.CurrentSelection().Tag);
  int status = 0;
  {
    UnattendedConsole console(extension == "CSV" || extension == "TXT");  // their totals are estimates
    status = control.Activate(console);
  }
  if (const auto& counts = control.LastRun(); counts && (state.Summary || !counts->AllAccepted())) {
    std::cerr << console::SummaryLine(state.DataFileName, *counts) << "\n";
    for (const auto& line : console::DigestLines(*counts)) std::cerr << line << "\n";
    std::cerr << std::flush;
  }
  return status;
}

}  // namespace ktx::app
