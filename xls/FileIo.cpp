#include "xls/FileIo.h"

#include "xls/CellValue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace ktx::xls {
namespace {

std::string Reason(int error) { return std::generic_category().message(error); }

// Owns one open file descriptor.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }
  // Closes now and reports the error close() gives (data not written back, for one).
  int Close() {
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

}  // namespace

std::vector<std::uint8_t> ReadWholeFile(const std::string& path, std::uint64_t maxBytes) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) throw WorkbookError("cannot open " + path + ": " + Reason(errno));
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) throw WorkbookError("cannot read " + path + ": " + Reason(errno));
  if (!S_ISREG(info.st_mode)) throw WorkbookError(path + " is not a regular file");
  if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
    throw WorkbookError(path + " is too large for an Excel 97-2003 workbook (" +
                        std::to_string(info.st_size) + " bytes)");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(file.Get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw WorkbookError("cannot read " + path + ": " + Reason(errno));
    if (n == 0) break;  // the file shrank while being read
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

void WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (file.Get() < 0) throw WorkbookError("cannot create " + path + ": " + Reason(errno));
  int error = 0;
  for (std::size_t done = 0; done < bytes.size() && error == 0;) {
    const ssize_t n = ::write(file.Get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    else if (n == 0) error = EIO;
    else done += static_cast<std::size_t>(n);
  }
  if (error == 0 && ::fsync(file.Get()) != 0) error = errno;
  const int closeError = file.Close();
  if (error == 0) error = closeError;
  if (error != 0) {
    ::unlink(path.c_str());
    throw WorkbookError("cannot write " + path + ": " + Reason(error));
  }
}

}  // namespace ktx::xls
