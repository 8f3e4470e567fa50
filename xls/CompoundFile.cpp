#include "xls/CompoundFile.h"

#include "xls/CellValue.h"
#include "xls/LibraryMessages.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <memory>

namespace ktx::xls {
namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

void InitialiseGsf() {
  static const bool initialised = [] {
    CaptureLibraryMessages();
    gsf_init();
    return true;
  }();
  (void)initialised;
}

// Runs `work` with libgsf's own log messages collected; a refusal's reason ends with them.
template <typename Work>
auto WithLibraryMessages(Work work) {
  LibraryMessageCollector messages;
  try {
    return work();
  } catch (const WorkbookError& e) {
    const std::string logged = messages.Text();
    if (logged.empty()) throw;
    throw WorkbookError(std::string(e.what()) + " (libgsf: " + logged + ")");
  }
}

std::string Message(GError* error, const char* fallback) {
  const std::unique_ptr<GError, GErrorFree> owned(error);
  return owned && owned->message ? owned->message : fallback;
}

void ReadStorage(GsfInfile* storage, CompoundEntry& entry) {
  entry.storage = true;
  if (GSF_IS_INFILE_MSOLE(storage)) {
    gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(storage), entry.classId.data());
  }
  const int count = gsf_infile_num_children(storage);
  for (int i = 0; i < count; ++i) {
    const char* name = gsf_infile_name_by_index(storage, i);
    GObjectPtr<GsfInput> input(gsf_infile_child_by_index(storage, i));
    if (name == nullptr || !input) throw WorkbookError("the compound file has an unreadable entry");
    CompoundEntry& child = entry.children.emplace_back();
    child.name = name;
    if (GSF_IS_INFILE(input.get()) && gsf_infile_num_children(GSF_INFILE(input.get())) >= 0) {
      ReadStorage(GSF_INFILE(input.get()), child);
      continue;
    }
    const gsf_off_t size = gsf_input_size(input.get());
    child.data.resize(static_cast<std::size_t>(size));
    if (size > 0 && gsf_input_read(input.get(), static_cast<std::size_t>(size), child.data.data()) == nullptr) {
      throw WorkbookError("the compound file's stream " + child.name + " cannot be read");
    }
  }
}

void WriteStream(GsfOutfile* parent, const std::string& name, std::span<const std::uint8_t> data) {
  GObjectPtr<GsfOutput> stream(gsf_outfile_new_child(parent, name.c_str(), FALSE));
  if (!stream) throw WorkbookError("cannot create the stream " + name);
  const bool written = data.empty() || gsf_output_write(stream.get(), data.size(), data.data());
  if (!gsf_output_close(stream.get()) || !written) {
    throw WorkbookError("cannot write the stream " + name);
  }
}

void WriteEntry(GsfOutfile* parent, const CompoundEntry& entry) {
  if (!entry.storage) {
    WriteStream(parent, entry.name, entry.data);
    return;
  }
  GObjectPtr<GsfOutput> storage(gsf_outfile_new_child(parent, entry.name.c_str(), TRUE));
  if (!storage) throw WorkbookError("cannot create the storage " + entry.name);
  gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(storage.get()), entry.classId.data());
  for (const CompoundEntry& child : entry.children) WriteEntry(GSF_OUTFILE(storage.get()), child);
  if (!gsf_output_close(storage.get())) throw WorkbookError("cannot write the storage " + entry.name);
}

CompoundEntry ReadCompoundTree(std::span<const std::uint8_t> bytes) {
  GObjectPtr<GsfInput> input(gsf_input_memory_new(bytes.data(), static_cast<gsf_off_t>(bytes.size()), FALSE));
  GError* error = nullptr;
  GObjectPtr<GsfInfile> ole(gsf_infile_msole_new(input.get(), &error));
  if (!ole) throw WorkbookError("the compound file cannot be read: " + Message(error, "unknown error"));
  if (error != nullptr) g_error_free(error);
  CompoundEntry root;
  root.name = "Root Entry";
  ReadStorage(ole.get(), root);
  return root;
}

void WriteCompoundTree(const CompoundEntry& root, std::size_t firstChild, std::span<const std::uint8_t> firstData,
                       const std::function<void(std::span<const std::uint8_t>)>& consume) {
  GObjectPtr<GsfOutput> sink(gsf_output_memory_new());
  GObjectPtr<GsfOutfile> ole(gsf_outfile_msole_new(sink.get()));
  if (!ole) throw WorkbookError("cannot create a compound file");
  gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole.get()), root.classId.data());
  WriteStream(ole.get(), root.children.at(firstChild).name, firstData);
  for (std::size_t i = 0; i < root.children.size(); ++i) {
    if (i != firstChild) WriteEntry(ole.get(), root.children[i]);
  }
  if (!gsf_output_close(GSF_OUTPUT(ole.get()))) {
    const GError* error = gsf_output_error(GSF_OUTPUT(ole.get()));
    throw WorkbookError(std::string("cannot finish the compound file: ") +
                        (error != nullptr && error->message != nullptr ? error->message : "unknown error"));
  }
  const auto* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink.get()));
  if (data == nullptr) throw WorkbookError("cannot finish the compound file");
  consume({data, static_cast<std::size_t>(gsf_output_size(sink.get()))});
}

}  // namespace

CompoundEntry ReadCompoundFile(std::span<const std::uint8_t> bytes) {
  CheckCompoundFile(bytes);
  InitialiseGsf();
  return WithLibraryMessages([&] { return ReadCompoundTree(bytes); });
}

void WriteCompoundFile(const CompoundEntry& root, std::size_t firstChild, std::span<const std::uint8_t> firstData,
                       const std::function<void(std::span<const std::uint8_t>)>& consume) {
  InitialiseGsf();
  WithLibraryMessages([&] { WriteCompoundTree(root, firstChild, firstData, consume); });
}

std::vector<std::uint8_t> WriteCompoundFile(const CompoundEntry& root, std::size_t firstChild,
                                            std::span<const std::uint8_t> firstData) {
  std::vector<std::uint8_t> bytes;
  WriteCompoundFile(root, firstChild, firstData, [&](std::span<const std::uint8_t> file) {
    bytes.assign(file.begin(), file.end());
  });
  return bytes;
}
}  // namespace ktx::xls
