#pragma once
// What start-up needs from its surroundings: windows in an interactive run, standard
// error in an unattended one.

#include <optional>
#include <string>

#include "importers/RunState.h"

namespace ktx::startup {

struct Credentials {
  std::string UserID;
  std::string Password;
};

class StartupUi {
 public:
  virtual ~StartupUi() = default;
  // The program's warning: a message text and a title.
  virtual void ShowWarning(const std::string& message, const std::string& title) = 0;
  // The sign-in dialog, filled with the given values; nothing when the operator cancels.
  virtual std::optional<Credentials> RunSignInDialog(const Credentials& initial) = 0;
  // Hands the signed-in run over to the main window; returns the process exit status.
  virtual int RunMainWindow(importers::RunState& state) = 0;
};

}  // namespace ktx::startup
