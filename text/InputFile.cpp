#include "text/InputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "text/FileError.h"

namespace ktx::text {

InputFile::InputFile(const std::string& path) : path_(path) {
  do {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) throw FileError(errno, "Cannot open", path);
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

InputFile::~InputFile() { Close(); }

void InputFile::Close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::size_t InputFile::Read(std::string& out, std::size_t count) {
  const std::size_t old = out.size();
  out.resize(old + count);
  ssize_t n;
  do {
    n = ::read(fd_, out.data() + old, count);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    const int error = errno;
    out.resize(old);
    throw FileError(error, "Cannot read", path_);
  }
  out.resize(old + static_cast<std::size_t>(n));
  return static_cast<std::size_t>(n);
}

}  // namespace ktx::text
