#include "xls/LibraryMessages.h"

#include <glib.h>

#include <mutex>

namespace ktx::xls {
namespace {

constexpr std::size_t kMaxMessages = 20;  // a damaged file can make a library repeat itself

thread_local LibraryMessageCollector* current = nullptr;

// Called from C: nothing may escape, not even a failed allocation.
void Collect(const char* text, gssize length = -1) noexcept {
  if (current == nullptr || text == nullptr) return;
  try {
    current->Add(length < 0 ? std::string(text) : std::string(text, static_cast<std::size_t>(length)));
  } catch (...) {
  }
}

GLogWriterOutput WriteStructured(GLogLevelFlags, const GLogField* fields, gsize count, gpointer) {
  for (gsize i = 0; i < count; ++i) {
    if (g_strcmp0(fields[i].key, "MESSAGE") != 0 || fields[i].value == nullptr) continue;
    Collect(static_cast<const char*>(fields[i].value), fields[i].length);
  }
  return G_LOG_WRITER_HANDLED;
}

void WriteUnstructured(const gchar*, GLogLevelFlags, const gchar* message, gpointer) { Collect(message); }

void WritePrinterr(const gchar* text) { Collect(text); }

}  // namespace

void CaptureLibraryMessages() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    g_log_set_default_handler(WriteUnstructured, nullptr);
    g_set_printerr_handler(WritePrinterr);
  });
}

void CaptureAllLibraryMessages() {
  static std::once_flag installed;
  std::call_once(installed, [] { g_log_set_writer_func(WriteStructured, nullptr, nullptr); });
  CaptureLibraryMessages();
}

LibraryMessageCollector::LibraryMessageCollector() : outer_(current) { current = this; }

LibraryMessageCollector::~LibraryMessageCollector() { current = outer_; }

void LibraryMessageCollector::Add(std::string message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  if (message.empty() || messages_.size() >= kMaxMessages) return;
  messages_.push_back(std::move(message));
}

std::string LibraryMessageCollector::Text() const {
  std::string text;
  for (const std::string& message : messages_) text += (text.empty() ? "" : "; ") + message;
  return text;
}

}  // namespace ktx::xls
