#include "console/RunControl.h"

#include <cstdint>
#include <filesystem>

#include "importers/ImportFile.h"
#include "importers/RowBatch.h"

namespace fs = std::filesystem;

namespace ktx::console {

namespace {

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The folder part of a typed path ("" when it names none) and its file-name part.
std::pair<std::string, std::string> SplitTyped(const std::string& typed) {
  const auto slash = typed.rfind('/');
  if (slash == std::string::npos) return {"", typed};
  return {slash == 0 ? std::string("/") : typed.substr(0, slash), typed.substr(slash + 1)};
}

}  // namespace

RunControl::RunControl(importers::RunState& state) : state_(state) {
  selection_.Text = state.DataFileName;
  selection_.Tag = state.DataFilePath;
}

ResolveStatus RunControl::Resolve(std::string* databaseError) {
  resolveError_.clear();
  lastResolution_ = ResolveImportJob(selection_.Tag, state_, job_, &resolveError_);
  if (databaseError) *databaseError = resolveError_;
  return lastResolution_;
}

int RunControl::ResolveForRun(importers::ImportConsole& console) {
  std::string databaseError;
  const ResolveStatus status = Resolve(&databaseError);
  if (status != kResolved) {
    auto message = ResolutionMessage(status, selection_.Tag, selection_.Text);
    if (message && !databaseError.empty()) *message += "\r\n\r\n" + databaseError;
    // An unattended run reports a refusal by its exit code; only the database's own
    // error is worth a line on standard error.
    if (message && (!state_.Unattended || !databaseError.empty())) console.ShowWarning(*message, "Import");
  }
  return status;
}

int RunControl::Activate(importers::ImportConsole& console) {
  runResult_ = ResolveForRun(console);
  if (runResult_ != kResolved) return runResult_;
  if (state_.Unattended) {
    if (auto result = RunImporter(console)) runResult_ = static_cast<std::int16_t>(*result);
  }
  return runResult_;
}

int RunControl::Check(importers::ImportConsole& console, std::optional<importers::MappingReport>& report) {
  runResult_ = ResolveForRun(console);
  if (runResult_ != kResolved) return runResult_;
  importers::MappingReport mapping;
  if (auto result = ReadMapping(console, mapping)) {
    runResult_ = static_cast<std::int16_t>(*result);
    if (runResult_ == 0) report = std::move(mapping);
  }
  return runResult_;
}

std::optional<int> RunControl::ReadMapping(importers::ImportConsole& console, importers::MappingReport& report) {
  if (lastResolution_ != kResolved) return std::nullopt;
  importers::ImportContext context = Context(console);
  return importers::CheckFile(UpperExtension(selection_.Tag), selection_.Tag, context, report);
}

void RunControl::Browse(const std::optional<std::string>& chosenPath) {
  if (chosenPath && !chosenPath->empty()) {
    const fs::path chosen(*chosenPath);
    selection_.Text = chosen.filename().string();
    selection_.Tag = *chosenPath;
    selection_.ToolTip = *chosenPath;
    state_.DataFolder = chosen.parent_path().string();
    state_.DataFileName = selection_.Text;
  }
  Resolve();
}

void RunControl::Edit(const std::string& typed) {
  const auto [folder, name] = SplitTyped(typed);
  if (folder.empty() || folder == state_.DataFolder) {
    if (!name.empty() && name != state_.DataFileName) {
      selection_.Tag = JoinPath(state_.DataFolder, name);
      selection_.ToolTip = selection_.Tag;
      state_.DataFileName = name;
    }
  } else {
    state_.DataFolder = folder;
    state_.DataFileName = name;
    selection_.Tag = typed;
    selection_.ToolTip = typed;
  }
  selection_.Text = typed;
  Resolve();
}

std::string RunControl::Import(importers::ImportConsole& console) {
  const std::optional<int> result = RunImporter(console);
  // An importer that failed has shown its warning; the run did not complete, so no end
  // box follows it.
  if (result && *result != 0) return {};
  return abortRequested_ ? kAbortedMessage : kDoneMessage;
}

importers::ImportContext RunControl::Context(importers::ImportConsole& console) {
  importers::ImportContext context{console,
                                   state_.objUploadCommand,
                                   state_.UserID,
                                   job_.FilePrefix,
                                   job_.OutputDirectory,
                                   state_.INIFileName,
                                   state_.objINIFile.EXCEL_Data_Sheet};
  context.BatchSize = importers::BatchSizeSetting(state_.INIFileName, state_.objINIFile.DATABASE_Type);
  return context;
}

std::optional<int> RunControl::RunImporter(importers::ImportConsole& console) {
  lastRun_.reset();
  importers::ImportContext context = Context(console);
  auto result = importers::ImportFile(UpperExtension(selection_.Tag), selection_.Tag, context);
  if (!result) return std::nullopt;
  lastRun_ = std::move(result->counts);
  return result->code;
}

}  // namespace ktx::console
