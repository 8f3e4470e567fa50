#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ktx::test {

// Whole-file reads and writes, byte for byte. Failures throw std::system_error
// naming the file and the system's reason.
std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);

// Removes a folder and everything in it, also when the tests took the write
// permission away from a folder inside it. Never throws; a failure is ignored.
void RemoveTree(const std::filesystem::path& path) noexcept;

// A new, empty folder under the system's temporary folder; it is removed with
// everything in it when the object goes.
class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "ktx-test-");
  ~TempFolder();
  TempFolder(TempFolder&& other) noexcept;
  TempFolder& operator=(TempFolder&& other) noexcept;
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // Writes a file at a path relative to the folder, creating the folders on
  // the way; returns its full path.
  std::filesystem::path WriteFile(const std::filesystem::path& relative, std::string_view bytes) const;
  std::string ReadFile(const std::filesystem::path& relative) const;

 private:
  std::filesystem::path path_;
};

}  // namespace ktx::test
