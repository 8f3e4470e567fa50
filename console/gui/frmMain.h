#pragma once
// The main window: the selected data file and what its columns feed, the file-open
// dialog and dropped files, Import with its progress bar and Stop, and the end-of-run box
// with the run's counts. The logic lives in RunControl. An import runs on a thread of its
// own, so the window stays live while a row is in the database; everything the importer
// tells the window reaches it as queued calls.

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "importers/ImportConsole.h"
#include "console/RunControl.h"
#include "database/Warning.h"

class QFileDialog;
class QLabel;
class QThread;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace ktx::console {

// The file-open dialog of the "..." button, opening in `folder`. It is Qt's own dialog,
// whose name filters match extensions in any letter case.
std::unique_ptr<QFileDialog> MakeOpenFileDialog(QWidget* parent, const std::string& folder);

class frmMain : public QWidget, private importers::ImportConsole {
  Q_OBJECT

 public:
  // `showWarning` is the program's warning box; the window shows resolution refusals and
  // the importers' warnings through it.
  frmMain(RunControl& control, WarningFn showWarning, QWidget* parent = nullptr);
  ~frmMain() override;

  // The exit status of the run once the window has closed: RunResult in an unattended
  // run, 0 otherwise.
  int ExitStatus() const;

  // The line under the file box: `line` (wrapped, at most two lines in view), `tip` as
  // its tool tip, after a warning icon when `warns`. Every resolution fills it with what the
  // selection feeds, or why it does not resolve.
  void ShowMappingLine(const std::string& line, const std::string& tip, bool warns);

  // What the window asks of its surroundings. Each has a working default; a test may
  // put a stand-in in its place.
  //
  // The file-open dialog, opening in `folder`: the chosen file's full path, or nothing
  // when the operator cancels.
  std::function<std::optional<std::string>(const std::string& folder)> chooseFile;
  // The end-of-run box: title "Import File", no icon, an OK button; `detail` (the run's
  // counts and digest, "" for none) is shown under `text`.
  std::function<void(const std::string& text, const std::string& detail)> showEndOfRun;
  WarningFn showWarning;

 signals:
  // The window has unloaded: the database connection is closed and the run is over.
  void unloaded();
  // An interactive import has ended and its end box (if any) has been closed.
  void importEnded();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  class ImportScope;

  void Form_Load();
  void Form_Activate();
  void Form_Unload();
  void cmdBrowse_Click();
  void txtFileName_Validate();
  void cmdImport_Click();
  void cmdStop_Click();

  // Takes a chosen file (nothing when the choice was cancelled), as "..." does.
  void TakeFile(const std::optional<std::string>& chosenPath);
  // Runs `work` on the import's thread with a console that relays to this window; the
  // controls stay disabled until ImportFinished.
  void StartImport(std::function<std::string(importers::ImportConsole&)> work);
  void ImportFinished();
  // Shows the selection and the Import button's state after a resolution.
  void ShowSelection();
  // Shows under the file box what the selection feeds, or why it does not resolve.
  void ShowMapping();
  // Runs `step`; an exception ends it with an "Import" warning that carries its message.
  void Guarded(const std::function<void()>& step);
  void PlaceControls();

  // ImportConsole
  void SetCaption(const std::string& caption) override;
  void SetProgressRange(int minimum, int maximum) override;
  void SetProgressValue(int value) override;
  void ProcessEvents() override;
  bool StopRequested() const override;
  void ShowWarning(const std::string& message, const std::string& title) override;

  RunControl& control_;
  QLabel* Label1_;
  QLineEdit* txtFileName_;
  QLabel* imgMapping_;
  QLabel* lblMapping_;
  QPushButton* cmdBrowse_;
  QProgressBar* ProgressBar1_;
  QPushButton* cmdImport_;
  QPushButton* cmdStop_;

  std::unique_ptr<ImportScope> importScope_;
  std::unique_ptr<importers::ImportConsole> relay_;
  std::unique_ptr<QThread> worker_;
  std::string workResult_;  // the end-of-run text the import's thread returned
  std::optional<std::string> workError_;  // the message of an exception it ended with
  bool destroying_ = false;

  int progressMaximum_ = 100;
  bool activated_ = false;
  bool importing_ = false;
  bool closeRequested_ = false;
  bool unloaded_ = false;
};

}  // namespace ktx::console
