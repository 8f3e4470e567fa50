#pragma once
// The program's warning box.

#include <string>

class QWidget;

namespace ktx::app {

// A modal message box with the warning icon, one OK button and `title` as its caption;
// returns when the operator closes it. Line breaks written as CR LF show as one break.
void ShowWarning(const std::string& message, const std::string& title, QWidget* parent = nullptr);

}  // namespace ktx::app
