#pragma once
// The console an importer uses on the import's own thread: it hands every call on to the
// window's console on the user-interface thread, as queued calls. Caption and progress
// are merged: the window shows the latest of them at its next turn. A warning waits
// until the window has shown it and the operator has closed it, as a modal box does.

#include <QObject>

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "importers/ImportConsole.h"

namespace ktx::console {

class ConsoleRelay : public importers::ImportConsole {
 public:
  // `target` is used on the thread of `receiver`. Its StopRequested must be safe to call
  // from any thread.
  ConsoleRelay(QObject& receiver, importers::ImportConsole& target);

  void SetCaption(const std::string& caption) override;
  void SetProgressRange(int minimum, int maximum) override;
  void SetProgressValue(int value) override;
  // The user-interface thread runs its own event loop; nothing to do here.
  void ProcessEvents() override {}
  bool StopRequested() const override { return target_.StopRequested(); }
  void ShowWarning(const std::string& message, const std::string& title) override;

 private:
  // What has changed since the window last took it.
  struct Pending {
    std::optional<std::string> caption;
    std::optional<std::pair<int, int>> range;
    std::optional<int> value;
  };

  // Called with mutex_ held: makes sure that a delivery is queued.
  void Schedule();
  // On the user-interface thread: passes the pending changes on.
  void Deliver();

  QObject& receiver_;
  importers::ImportConsole& target_;
  std::mutex mutex_;
  Pending pending_;
  bool scheduled_ = false;
};

}  // namespace ktx::console
