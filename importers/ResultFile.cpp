#include "importers/ResultFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace ktx::importers {

namespace {

constexpr std::size_t kBufferSize = 1 << 16;

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw ResultFileError(what + " " + path + ": " + std::strerror(error));
}

// Gives the open file the permission bits, owner and group of the file at `like`, as far
// as the system allows: another owner needs root, and a group that cannot be kept loses
// the group's bits, so that no one gains access. Nothing when `like` cannot be read.
void CopyAccess(int fd, const std::string& like) {
  struct stat info {};
  if (::stat(like.c_str(), &info) != 0) return;
  mode_t mode = info.st_mode & 07777;
  if (::fchown(fd, info.st_uid, info.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), info.st_gid) != 0)
    mode &= ~static_cast<mode_t>(S_IRWXG);
  ::fchmod(fd, mode);  // after fchown, which may clear set-ID bits
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string ResultFilePath(const std::string& dataFilePath, const std::string& outputDirectory, std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "_%Y%m%d_%H%M%S", &local);
  const std::string name = dataFilePath + stamp;
  if (outputDirectory.empty()) return name;
  return (fs::path(outputDirectory) / fs::path(name).filename()).string();
}

ResultFile::ResultFile(const std::string& dataFilePath, const std::string& outputDirectory, std::time_t now)
    : dataFilePath_(dataFilePath),
      path_(ResultFilePath(dataFilePath, outputDirectory, now)),
      intoOutputDirectory_(!outputDirectory.empty()) {
  // Private until it has the data file's access: it holds the same data.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd_ < 0) Fail("Cannot create the result file", path_, errno);
  CopyAccess(fd_, dataFilePath_);
  buffer_.reserve(kBufferSize);
}

ResultFile::~ResultFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(path_.c_str());
}

void ResultFile::Flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot write the result file", path_, errno);
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

void ResultFile::Write(std::string_view bytes) {
  buffer_.append(bytes);
  if (buffer_.size() >= kBufferSize) Flush();
}

void ResultFile::Commit() {
  Flush();
  if (::fsync(fd_) != 0) Fail("Cannot write the result file", path_, errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) Fail("Cannot write the result file", path_, errno);
  if (intoOutputDirectory_) {
    // The processed copy is complete in the output directory: now the data file goes.
    committed_ = true;
    if (::unlink(dataFilePath_.c_str()) != 0)
      Fail("The result file " + path_ + " is complete, but cannot remove the data file", dataFilePath_, errno);
    SyncFolder(fs::path(dataFilePath_).parent_path().string());
    return;
  }
  ReplaceFile(path_, dataFilePath_);
  committed_ = true;
}

void ReplaceFile(const std::string& from, const std::string& to) {
  // The new file takes over the access of the one it replaces.
  if (const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    CopyAccess(fd, to);
    ::close(fd);
  }
  // rename replaces the directory entry in one step; when `to` is a symbolic link, the
  // link itself is replaced and the file it pointed to is left alone.
  if (::rename(from.c_str(), to.c_str()) != 0) Fail("Cannot replace " + to + " by", from, errno);
  SyncFolder(fs::path(to).parent_path().string());
}

}  // namespace ktx::importers
