#include "UnattendedRun.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "RunControl.h"

namespace ktx::app {

void WriteWarning(const std::string& message, const std::string& title) {
  std::string text;
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '\r' && i + 1 < message.size() && message[i + 1] == '\n') continue;
    text += message[i];
  }
  std::cerr << title << ": " << text << std::endl;
}

UnattendedConsole::UnattendedConsole() : showProgress_(isatty(STDERR_FILENO) == 1) {}

void UnattendedConsole::SetCaption(const std::string& caption) {
  // The caption goes back to the bare title when an import ends.
  if (caption == importers::kApplicationTitle && progressShown_) {
    std::cerr << std::endl;
    progressShown_ = false;
  }
}

void UnattendedConsole::SetProgressValue(int value) {
  if (!showProgress_) return;
  std::cerr << "\rProcessing : " << value << "/" << total_ << std::flush;
  progressShown_ = true;
}

std::optional<startup::Credentials> UnattendedStartupUi::RunSignInDialog(const startup::Credentials& initial) {
  WriteWarning("No user ID was given, and an unattended run cannot ask for one.", "Login");
  return startup::Credentials{"", initial.Password};
}

int UnattendedStartupUi::RunMainWindow(importers::RunState& state) {
  console::RunControl control(state);
  UnattendedConsole console;
  return control.Activate(console);
}

}  // namespace ktx::app
