#include "support/TempFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <utility>

namespace ktx::test {
namespace fs = std::filesystem;

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void ThrowErrno(const std::string& what, const fs::path& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

}  // namespace

std::string ReadFileBytes(const fs::path& path) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) ThrowErrno("cannot open", path);
  std::string bytes;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, got);
  if (std::ferror(file.get())) ThrowErrno("cannot read", path);
  return bytes;
}

void WriteFileBytes(const fs::path& path, std::string_view bytes) {
  FilePtr file(std::fopen(path.c_str(), "wb"));
  if (!file) ThrowErrno("cannot create", path);
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() || std::fflush(file.get()) != 0) {
    ThrowErrno("cannot write", path);
  }
  if (std::fclose(file.release()) != 0) ThrowErrno("cannot write", path);
}

namespace {

// Gives the owner full access to every folder of the tree, so that
// remove_all can empty folders a test made read-only.
void OpenFolders(const fs::path& folder) {
  std::error_code ec;
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) OpenFolders(it->path());
  }
}

}  // namespace

void RemoveTree(const fs::path& path) noexcept {
  try {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(path, ec))) {
      fs::remove(path, ec);
      return;
    }
    OpenFolders(path);
    fs::remove_all(path, ec);
  } catch (...) {
    // Cleaning up must not throw; what stays behind lies in the temporary folder.
  }
}

TempFolder::TempFolder(std::string_view prefix) {
  std::string pattern = (fs::temp_directory_path() / prefix).string() + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) ThrowErrno("cannot create temporary folder", pattern);
  path_ = pattern;
}

TempFolder::~TempFolder() {
  if (!path_.empty()) RemoveTree(path_);
}

TempFolder::TempFolder(TempFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempFolder& TempFolder::operator=(TempFolder&& other) noexcept {
  if (this != &other) {
    if (!path_.empty()) RemoveTree(path_);
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

fs::path TempFolder::WriteFile(const fs::path& relative, std::string_view bytes) const {
  const fs::path full = path_ / relative;
  fs::create_directories(full.parent_path());
  WriteFileBytes(full, bytes);
  return full;
}

std::string TempFolder::ReadFile(const fs::path& relative) const { return ReadFileBytes(path_ / relative); }

}  // namespace ktx::test
