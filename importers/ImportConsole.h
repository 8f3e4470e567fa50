#pragma once
// What an importer may do with the console that runs it: the window in an interactive
// run, standard error in an unattended one.

#include <cstddef>
#include <string>

#include "importers/Clock.h"
#include "importers/RunCounts.h"
#include "database/UploadCommand.h"

namespace ktx::importers {

// The application title; the importers show their progress after it in the caption.
inline constexpr const char* kApplicationTitle = "KTX_Dirivu2";

class ImportConsole {
 public:
  virtual ~ImportConsole() = default;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual void SetProgressRange(int minimum, int maximum) = 0;
  virtual void SetProgressValue(int value) = 0;
  // Lets the console handle what happened meanwhile (repaint, a press of Stop).
  virtual void ProcessEvents() = 0;
  virtual bool StopRequested() const = 0;
  virtual void ShowWarning(const std::string& message, const std::string& title) = 0;
};

// Everything an importer works with besides its file.
struct ImportContext {
  ImportConsole& console;
  db::UploadCommand& command;    // prepared for the file's procedure by the job resolution
  std::string UserID;            // the signed-in operator, sent as "@maker"
  std::string FilePrefix;        // the file's kind prefix
  std::string OutputDirectory;   // where result files go; "" beside the data file
  std::string INIFileName;       // the settings file
  std::string ExcelDataSheet;    // the worksheet a workbook import reads
  Clock clock = SystemTime;      // the time of messages and result file names
  RunTally tally{};              // filled by the importer as it submits rows
  std::size_t BatchSize = 1;     // rows per batch ([DATABASE] BATCH SIZE); 1: one call per row
};

}  // namespace ktx::importers
