#pragma once
// Messages that libraries log by themselves (libgsf and GLib, through GLib's log) never
// reach standard error: while a workbook is read or written they are collected, to join
// the reason when the workbook is refused; at any other time they are dropped. Standard
// error thus holds the program's own messages only.

#include <string>
#include <vector>

namespace ktx::xls {

// Takes over GLib's default log handler and g_printerr, which libgsf's and GLib's own
// warnings reach. Safe to call more than once and from any thread; reading or writing a
// workbook calls it.
void CaptureLibraryMessages();

// Also takes over GLib's structured log writer, which GLib lets a process set once only:
// for an unattended run, called at its start before any library could set it.
void CaptureAllLibraryMessages();

// Collects the library messages logged on this thread while it lives.
class LibraryMessageCollector {
 public:
  LibraryMessageCollector();
  ~LibraryMessageCollector();
  LibraryMessageCollector(const LibraryMessageCollector&) = delete;
  LibraryMessageCollector& operator=(const LibraryMessageCollector&) = delete;

  void Add(std::string message);
  // The messages joined by "; ", "" when there were none.
  std::string Text() const;

 private:
  std::vector<std::string> messages_;
  LibraryMessageCollector* outer_;
};

}  // namespace ktx::xls
