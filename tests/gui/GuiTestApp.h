#pragma once
// What the window tests share: one QApplication, waiting on the event loop, and
// answering modal boxes.

#include <QApplication>

#include <functional>

namespace ktx::test {

// The tests' one QApplication, made on first use and kept for the whole process.
QApplication& GuiApplication();

// Processes events until `done` holds or `milliseconds` have passed; returns `done()`.
bool WaitFor(const std::function<bool()>& done, int milliseconds = 5000);

// Calls `act` with the application's modal window as soon as one is shown (a dialog's
// exec() or a message box), from inside its event loop.
void OnNextModal(std::function<void(QWidget* modal)> act);

}  // namespace ktx::test
