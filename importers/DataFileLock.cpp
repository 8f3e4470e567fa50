#include "importers/DataFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

namespace fs = std::filesystem;

namespace ktx::importers {

namespace {

// True when the lock was taken; false when another holder has it (or flock failed).
bool TryLock(int fd) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool SameFile(int fd, const std::string& path) {
  struct stat open {}, named {};
  return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

}  // namespace

std::string DataFileLock::LockFilePath(const std::string& path) {
  const fs::path data(path);
  return (data.parent_path() / ("." + data.filename().string() + ".ktx-lock")).string();
}

std::optional<DataFileLock> DataFileLock::Take(const std::string& path) {
  DataFileLock lock;
  lock.lockPath_ = LockFilePath(path);
  for (;;) {
    bool owned = true;
    int fd = open(lock.lockPath_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EACCES) {  // another account's lock file: reading is enough for flock
      fd = open(lock.lockPath_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      owned = false;
    }
    if (fd < 0) break;  // the folder cannot take a lock file: the data file's lock alone
    if (!TryLock(fd)) {
      close(fd);
      return std::nullopt;
    }
    // A lock file removed by the run that held it before this one locked it is no
    // longer the one at the path: try again with the current one.
    if (SameFile(fd, lock.lockPath_)) {
      lock.lockFile_ = fd;
      lock.ownsLockFile_ = owned;
      break;
    }
    close(fd);
  }
  lock.dataFile_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (lock.dataFile_ >= 0 && !TryLock(lock.dataFile_)) return std::nullopt;
  return lock;
}

DataFileLock::DataFileLock(DataFileLock&& other) noexcept
    : lockFile_(std::exchange(other.lockFile_, -1)),
      ownsLockFile_(other.ownsLockFile_),
      lockPath_(std::move(other.lockPath_)),
      dataFile_(std::exchange(other.dataFile_, -1)) {}

DataFileLock::~DataFileLock() {
  if (lockFile_ >= 0) {
    // Removed while still held, so that no other run can hold a lock on it meanwhile.
    if (ownsLockFile_) unlink(lockPath_.c_str());
    close(lockFile_);
  }
  if (dataFile_ >= 0) close(dataFile_);
}

}  // namespace ktx::importers
