#pragma once
// The main window's logic without the window: the selection, its resolution into an
// import job, running the importer, the stop request and the run's result.

#include <atomic>
#include <optional>
#include <string>

#include "importers/ImportConsole.h"
#include "importers/ImportFile.h"
#include "console/JobResolution.h"
#include "importers/RunState.h"

namespace ktx::console {

// The file box: the name shown, the full path every operation uses, and its tool tip.
struct Selection {
  std::string Text;
  std::string Tag;
  std::string ToolTip;
};

inline constexpr const char* kDoneMessage = "Done!";
inline constexpr const char* kAbortedMessage = "Aborted by user!";

class RunControl {
 public:
  explicit RunControl(importers::RunState& state);

  const Selection& CurrentSelection() const { return selection_; }
  const ImportJob& Job() const { return job_; }
  bool ImportEnabled() const { return job_.ImportEnabled; }
  // Safe to read from the thread that runs an import while another thread calls Stop.
  bool AbortRequested() const { return abortRequested_; }
  int RunResult() const { return runResult_; }
  // How the rows of the last import went; nothing when no importer ran.
  const std::optional<importers::RunCounts>& LastRun() const { return lastRun_; }
  importers::RunState& State() { return state_; }

  // Resolves the selection; a database error's message goes to `databaseError`.
  ResolveStatus Resolve(std::string* databaseError = nullptr);
  // The status of the last resolution, and the database's message when it was -25.
  ResolveStatus LastResolution() const { return lastResolution_; }
  const std::string& ResolveError() const { return resolveError_; }

  // The first activation of the window. Interactive: resolves and shows the refusal's
  // message. Unattended: resolves, runs the importer on success, and returns the exit
  // status (RunResult). Returns RunResult.
  int Activate(importers::ImportConsole& console);
  // An unattended check: resolves as Activate does, then does what the importer does up
  // to its first row and fills `report`, sending nothing. Returns the exit status; the
  // report is filled when it is 0 and an importer reads the file's type.
  int Check(importers::ImportConsole& console, std::optional<importers::MappingReport>& report);

  // After a successful resolution: does what Check does after its resolution, without
  // resolving again, and fills `report`. Returns what Check returns then; nothing when
  // the last resolution failed or no importer reads the file's type. Leaves RunResult.
  std::optional<int> ReadMapping(importers::ImportConsole& console, importers::MappingReport& report);

  // The file dialog's answer (nothing when cancelled), then a resolution.
  void Browse(const std::optional<std::string>& chosenPath);
  // The file box's text when it loses the focus, then a resolution.
  void Edit(const std::string& typed);

  // Clears the stop request before an import; the window does so before it enables Stop,
  // since the import itself runs on another thread.
  void ClearStop() { abortRequested_ = false; }
  // Runs the importer for the selection's extension and returns the end-of-run text:
  // empty after an importer's failure (its warning said why). May run on a thread other
  // than the one that calls Stop.
  std::string Import(importers::ImportConsole& console);
  void Stop() { abortRequested_ = true; }

 private:
  // Resolves the selection; shows why when it is refused (see Activate).
  int ResolveForRun(importers::ImportConsole& console);
  importers::ImportContext Context(importers::ImportConsole& console);
  std::optional<int> RunImporter(importers::ImportConsole& console);

  importers::RunState& state_;
  Selection selection_;
  ImportJob job_;
  std::atomic<bool> abortRequested_ = false;
  int runResult_ = 0;
  ResolveStatus lastResolution_ = kNoFileSelected;
  std::string resolveError_;
  std::optional<importers::RunCounts> lastRun_;
};

}  // namespace ktx::console
