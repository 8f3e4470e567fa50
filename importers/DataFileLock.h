#pragma once
// One run per data file: a run holds this lock from before its first row until its
// result has taken the data file's place, and a second run of the same file is refused.

#include <optional>
#include <string>

namespace ktx::importers {

class DataFileLock {
 public:
  // Takes the lock for the data file at `path`, or nothing when another run holds it.
  //
  // The lock is an flock on a lock file beside the data file (".NAME.ktx-lock"), which
  // is removed again when the lock is released. The data file itself cannot carry the
  // lock: its processed copy replaces it by a rename, and a run started after the
  // rename would open the new file, find it unlocked, and send the rows again while the
  // first run still holds the old one. The data file is flocked as well, and alone
  // when its folder cannot take a lock file (read-only: then nothing can replace it).
  static std::optional<DataFileLock> Take(const std::string& path);

  DataFileLock(DataFileLock&& other) noexcept;
  DataFileLock& operator=(DataFileLock&&) = delete;
  DataFileLock(const DataFileLock&) = delete;
  ~DataFileLock();

  // The lock file's name for a data file.
  static std::string LockFilePath(const std::string& path);

 private:
  DataFileLock() = default;

  int lockFile_ = -1;     // -1 when the folder could not take one
  bool ownsLockFile_ = false;  // created or writable by this run: removed on release
  std::string lockPath_;
  int dataFile_ = -1;
};

}  // namespace ktx::importers
