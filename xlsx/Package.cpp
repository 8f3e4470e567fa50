/*
 * Wraps a libzip archive as an .xlsx package. Opening from a path or from bytes first checks the
 * leading bytes, then opens the archive and indexes its entries by PartKey. Read inflates one part
 * within per-part, per-workbook and ratio limits, adding to a running total kept on the archive.
 * Save and SaveToMemory both build a new archive through WriteAndClose, which copies the entries
 * in order, leaving out dropped parts and taking replaced parts' bytes from Changes. Save creates
 * the file exclusively, removes it on failure and flushes it to the device.
 */
#include "xlsx/Package.h"

#include "xlsx/CellValue.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <unordered_map>

namespace ktx::xlsx {
namespace {

// This level applies only to replaced parts; copied entries keep the way they were stored.
constexpr zip_uint32_t kDeflateLevel = 1;

std::string ZipErrorText(zip_error_t* error) { return zip_error_strerror(error); }

std::string ZipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

std::string OpenFailure(int code) {
  // The file begins as a ZIP archive does (checked before), so it was cut short or damaged.
  if (code == ZIP_ER_NOZIP) return "the workbook's ZIP archive is cut short or damaged (no central directory)";
  return "the workbook's ZIP archive cannot be read: " + ZipErrorText(code);
}

// What the first bytes say about a file that is no ZIP archive.
void CheckMagic(const std::uint8_t* bytes, std::size_t size) {
  // The compound-file signature is checked before libzip sees the file, so the error can say what
  // the file is.
  static constexpr std::uint8_t kCompound[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (size >= sizeof kCompound && std::memcmp(bytes, kCompound, sizeof kCompound) == 0) {
    throw WorkbookError("the file is a compound document, not a ZIP archive: a password-protected workbook "
                        "(remove the password) or an Excel 97-2003 workbook named .xlsx");
  }
  // Fewer than four bytes, or no leading "PK", means the file is no ZIP archive.
  if (size < 4 || bytes[0] != 'P' || bytes[1] != 'K') {
    throw WorkbookError("the file is not an .xlsx workbook (not a ZIP archive)");
  }
}

// Closes the entry on every exit from Read, including the throws inside its read loop.
struct ZipFile {
  zip_file_t* file;
  ~ZipFile() {
    if (file) zip_fclose(file);
  }
};

// A failure to remove is ignored, since this runs only on the way to throwing another error.
void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

// Reopens the written file by path for fsync. The first error from open, fsync or close is
// reported, and on any of them the file is removed before the throw.
void FlushToDevice(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    if (::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
  }
  if (error != 0) {
    RemoveFile(path);
    throw WorkbookError("cannot write " + path + ": " + std::generic_category().message(error));
  }
}

}  // namespace

// Part names compare without regard to ASCII case or a leading '/': "/XL/Workbook.xml" and
// "xl/workbook.xml" both give "xl/workbook.xml". Other bytes are kept as they are.
std::string PartKey(std::string_view part) {
  if (!part.empty() && part.front() == '/') part.remove_prefix(1);
  std::string key(part);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

struct Package::Archive {
  // libzip reads this buffer in place, so it must live as long as zip; the destructor discards zip
  // before the members are destroyed.
  std::vector<std::uint8_t> memory;  // the bytes of an archive opened from memory
  zip_t* zip = nullptr;
  std::vector<std::string> names;                        // entries in archive order
  std::unordered_map<std::string, zip_uint64_t> byKey;  // PartKey -> index
  // Counts the bytes returned by Read so far, across all parts, and is checked against
  // kMaxInflatedBytes.
  std::uint64_t inflated = 0;

  ~Archive() {
    if (zip) zip_discard(zip);
  }

  void Index() {
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    if (count < 0) throw WorkbookError("the workbook's ZIP archive cannot be read: " + ZipErrorText(zip_get_error(zip)));
    if (static_cast<std::uint64_t>(count) > kMaxEntries) {
      throw WorkbookError("the workbook's ZIP archive has " + std::to_string(count) + " entries, more than " +
                          std::to_string(kMaxEntries));
    }
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
      const char* name = zip_get_name(zip, i, 0);
      if (name == nullptr) throw WorkbookError("the workbook's ZIP archive has an entry without a name");
      names.emplace_back(name);
      // Two entries that differ only in case or a leading '/' share a key and are refused, so each
      // key finds exactly one entry.
      if (!byKey.emplace(PartKey(name), i).second) {
        throw WorkbookError(std::string("the workbook's ZIP archive holds the part ") + name + " twice");
      }
    }
  }

  void WriteEntries(zip_t* out, const Changes& changes) const {
    const auto fail = [&](const std::string& name) {
      throw WorkbookError("cannot add " + name + " to the new workbook: " + ZipErrorText(zip_get_error(out)));
    };
    for (zip_uint64_t i = 0; i < names.size(); ++i) {
      const std::string key = PartKey(names[i]);
      // Entries are written in archive order. A key in changes that names no entry is never
      // written.
      if (changes.dropped.count(key)) continue;
      const auto replaced = changes.replaced.find(key);
      // zip_source_buffer does not copy: the replaced bytes are read when zip_close runs in
      // WriteAndClose, so changes must stay alive until then.
      zip_source_t* source = replaced == changes.replaced.end()
                                 ? zip_source_zip(out, zip, i, 0, 0, -1)  // the stored bytes as they are
                                 : zip_source_buffer(out, replaced->second.data(), replaced->second.size(), 0);
      if (source == nullptr) fail(names[i]);
      const zip_int64_t added = zip_file_add(out, names[i].c_str(), source, ZIP_FL_ENC_UTF_8);
      // When zip_file_add fails, the source still belongs to the caller and must be freed here.
      if (added < 0) {
        zip_source_free(source);
        fail(names[i]);
      }
      // Deflated fast: on a 70 MB worksheet level 1 took a third of level 6's time and a
      // twentieth of level 9's (libzip's default), for a part half again as large.
      if (replaced != changes.replaced.end() &&
          zip_set_file_compression(out, static_cast<zip_uint64_t>(added), ZIP_CM_DEFLATE, kDeflateLevel) != 0)
        fail(names[i]);
    }
  }
};

Package::Package(std::unique_ptr<Archive> archive) : archive_(std::move(archive)) {}
Package::Package(Package&&) noexcept = default;
Package& Package::operator=(Package&&) noexcept = default;
Package::~Package() = default;

Package Package::Open(const std::string& path) {
  {
    std::uint8_t magic[8] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw WorkbookError("cannot open " + path + ": " + std::generic_category().message(errno));
    const ssize_t n = ::read(fd, magic, sizeof magic);
    const int error = errno;
    ::close(fd);
    if (n < 0) throw WorkbookError("cannot read " + path + ": " + std::generic_category().message(error));
    CheckMagic(magic, static_cast<std::size_t>(n));
  }
  auto archive = std::make_unique<Archive>();
  int code = 0;
  archive->zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (archive->zip == nullptr) throw WorkbookError(OpenFailure(code));
  archive->Index();
  return Package(std::move(archive));
}

Package Package::FromMemory(std::vector<std::uint8_t> bytes) {
  CheckMagic(bytes.data(), bytes.size());
  auto archive = std::make_unique<Archive>();
  archive->memory = std::move(bytes);
  zip_error_t error;
  zip_error_init(&error);
  // The source reads archive->memory in place. When zip_open_from_source fails, it does not take
  // over the source, so the source is freed here.
  zip_source_t* source = zip_source_buffer_create(archive->memory.data(), archive->memory.size(), 0, &error);
  if (source != nullptr) {
    archive->zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (archive->zip == nullptr) zip_source_free(source);
  }
  if (archive->zip == nullptr) {
    const int code = zip_error_code_zip(&error);
    zip_error_fini(&error);
    throw WorkbookError(OpenFailure(code));
  }
  zip_error_fini(&error);
  archive->Index();
  return Package(std::move(archive));
}

bool Package::Has(std::string_view part) const { return archive_->byKey.count(PartKey(part)) != 0; }

std::string Package::Read(std::string_view part) {
  const auto found = archive_->byKey.find(PartKey(part));
  const std::string name(part);
  if (found == archive_->byKey.end()) throw WorkbookError("the workbook has no part " + name);
  zip_t* zip = archive_->zip;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(zip, found->second, 0, &stat) != 0)
    throw WorkbookError("the part " + name + " cannot be read: " + ZipErrorText(zip_get_error(zip)));
  // A size the entry does not give counts as 0, so any byte read from such an entry fails as
  // longer than the entry says.
  const std::uint64_t declared = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
  const std::uint64_t compressed = (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : 0;
  // Returns an empty string when size is within all three limits. The ratio limit applies only
  // above kRatioCheckedAbove, and it fails when size divided by kMaxRatio exceeds the compressed
  // size.
  const auto tooLarge = [&](std::uint64_t size) {
    if (size > kMaxPartBytes)
      return "the part " + name + " inflates to more than " + std::to_string(kMaxPartBytes >> 20) + " MiB";
    if (archive_->inflated + size > kMaxInflatedBytes)
      return "the workbook's parts inflate to more than " + std::to_string(kMaxInflatedBytes >> 20) + " MiB";
    if (size > kRatioCheckedAbove && size / kMaxRatio > compressed)
      return "the part " + name + " inflates more than " + std::to_string(kMaxRatio) + " times (a ZIP bomb?)";
    return std::string();
  };
  // The declared size is checked before anything is inflated.
  if (const std::string why = tooLarge(declared); !why.empty()) throw WorkbookError(why);

  ZipFile file{zip_fopen_index(zip, found->second, 0)};
  if (file.file == nullptr)
    throw WorkbookError("the part " + name + " cannot be read: " + ZipErrorText(zip_get_error(zip)));
  // The declared size is not trusted: bytes are counted as they come.
  // Room for what the entry declares, within what its compressed bytes can inflate to
  // (deflate stays under 1032:1) and the limit; the bytes themselves are counted below.
  std::string bytes;
  // For example, 1000 compressed bytes that declare 4 GB reserve at most 1000 × 1032 + 4096 =
  // 1,036,096 bytes.
  bytes.reserve(static_cast<std::size_t>(std::min({declared, compressed * 1032 + 4096, kMaxPartBytes})));
  char buffer[1 << 16];
  for (;;) {
    const zip_int64_t n = zip_fread(file.file, buffer, sizeof buffer);
    if (n < 0) throw WorkbookError("the part " + name + " is damaged: " + ZipErrorText(zip_file_get_error(file.file)));
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > declared) throw WorkbookError("the part " + name + " is damaged: longer than its entry says");
    if (const std::string why = tooLarge(bytes.size()); !why.empty()) throw WorkbookError(why);
  }
  if (bytes.size() != declared) throw WorkbookError("the part " + name + " is damaged: shorter than its entry says");
  // Only a part read in full adds to the total.
  archive_->inflated += bytes.size();
  return bytes;
}

// A throw from WriteEntries, or a failed zip_close, ends in zip_discard, which drops the archive
// without writing it. A failed close returns libzip's message rather than throwing, so each caller
// can report it in its own way.
std::string Package::WriteAndClose(zip_t* out, const Changes& changes) const {
  try {
    archive_->WriteEntries(out, changes);
  } catch (...) {
    zip_discard(out);
    throw;
  }
  if (zip_close(out) == 0) return {};
  const std::string why = ZipErrorText(zip_get_error(out));
  zip_discard(out);
  return why;
}

void Package::Save(const std::string& path, const Changes& changes) const {
  int code = 0;
  // ZIP_EXCL makes the open fail when path already exists.
  zip_t* out = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
  if (out == nullptr) throw WorkbookError("cannot create " + path + ": " + ZipErrorText(code));
  if (const std::string why = WriteAndClose(out, changes); !why.empty()) {
    // A failed close may have left a file at path, so it is removed.
    RemoveFile(path);
    throw WorkbookError("cannot write " + path + ": " + why);
  }
  FlushToDevice(path);
}

std::vector<std::uint8_t> Package::SaveToMemory(const Changes& changes) const {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) throw WorkbookError("cannot make a workbook in memory: " + ZipErrorText(&error));
  zip_t* out = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (out == nullptr) {
    zip_source_free(buffer);
    throw WorkbookError("cannot make a workbook in memory: " + ZipErrorText(&error));
  }
  // zip_source_keep adds a reference so the buffer outlives the archive, which frees its own
  // reference on close or discard; SourceRef drops this reference on every way out.
  zip_source_keep(buffer);
  struct SourceRef {
    zip_source_t* source;
    ~SourceRef() { zip_source_free(source); }
  } held{buffer};
  if (const std::string why = WriteAndClose(out, changes); !why.empty())
    throw WorkbookError("cannot make a workbook in memory: " + why);
  std::vector<std::uint8_t> bytes;
  // The written bytes are read back by reopening the buffer as a source.
  if (zip_source_open(buffer) != 0) throw WorkbookError("cannot read the workbook made in memory");
  for (;;) {
    std::uint8_t chunk[1 << 16];
    const zip_int64_t n = zip_source_read(buffer, chunk, sizeof chunk);
    if (n <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  zip_source_close(buffer);
  return bytes;
}

}  // namespace ktx::xlsx
