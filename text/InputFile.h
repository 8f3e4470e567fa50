#pragma once
// A file open for reading, closed when the object goes; read errors throw FileError.

#include <cstddef>
#include <string>

namespace ktx::text {

class InputFile {
 public:
  explicit InputFile(const std::string& path);  // throws FileError
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Appends up to `count` bytes to `out`; returns the number appended, 0 at end of file.
  std::size_t Read(std::string& out, std::size_t count);
  const std::string& Path() const { return path_; }
  // The open file's descriptor, for fstat; the object keeps owning it.
  int Descriptor() const { return fd_; }

 private:
  void Close() noexcept;
  int fd_ = -1;
  std::string path_;
};

}  // namespace ktx::text
