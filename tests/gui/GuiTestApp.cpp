/*
 * Gives the window tests one QApplication for the whole process and two helpers around its event
 * loop. WaitFor spins the loop until a condition holds. OnNextModal polls every 10 ms for a
 * visible modal window, so a test can answer a dialog whose exec() blocks the caller.
 */
#include "GuiTestApp.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace ktx::test {

QApplication& GuiApplication() {
  // Static, because QApplication keeps referring to argc and argv for as long as it lives.
  static int argc = 1;
  static char name[] = "ktx-gui-test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: widgets of a failed test may still be alive at exit.
  static auto* application = new QApplication(argc, argv);
  return *application;
}

bool WaitFor(const std::function<bool()>& done, int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

void OnNextModal(std::function<void(QWidget* modal)> act) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    // The timer is stopped and scheduled for deletion before `act` runs, so a modal that `act`
    // opens itself is not answered a second time.
    timer->stop();
    timer->deleteLater();
    act(modal);
  });
  timer->start();
}

}  // namespace ktx::test
