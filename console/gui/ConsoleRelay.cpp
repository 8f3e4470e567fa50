#include "console/gui/ConsoleRelay.h"

#include <QThread>

namespace ktx::console {

ConsoleRelay::ConsoleRelay(QObject& receiver, importers::ImportConsole& target)
    : receiver_(receiver), target_(target) {}

void ConsoleRelay::SetCaption(const std::string& caption) {
  const std::lock_guard lock(mutex_);
  pending_.caption = caption;
  Schedule();
}

void ConsoleRelay::SetProgressRange(int minimum, int maximum) {
  const std::lock_guard lock(mutex_);
  pending_.range = {minimum, maximum};
  pending_.value.reset();  // a value belongs to the range it was given in
  Schedule();
}

void ConsoleRelay::SetProgressValue(int value) {
  const std::lock_guard lock(mutex_);
  pending_.value = value;
  Schedule();
}

void ConsoleRelay::Schedule() {
  if (scheduled_) return;
  scheduled_ = true;
  QMetaObject::invokeMethod(
      &receiver_, [this] { Deliver(); }, Qt::QueuedConnection);
}

void ConsoleRelay::Deliver() {
  Pending changes;
  {
    const std::lock_guard lock(mutex_);
    changes = std::exchange(pending_, Pending{});
    scheduled_ = false;
  }
  if (changes.range) target_.SetProgressRange(changes.range->first, changes.range->second);
  if (changes.value) target_.SetProgressValue(*changes.value);
  if (changes.caption) target_.SetCaption(*changes.caption);
}

void ConsoleRelay::ShowWarning(const std::string& message, const std::string& title) {
  if (QThread::currentThread() == receiver_.thread()) {
    target_.ShowWarning(message, title);
    return;
  }
  // Queued after any pending delivery, so the window shows the caption and progress of
  // the moment the warning was given.
  QMetaObject::invokeMethod(
      &receiver_, [&] { target_.ShowWarning(message, title); }, Qt::BlockingQueuedConnection);
}

}  // namespace ktx::console
