#pragma once
// A file system mounted over a folder for the length of a test, unmounted when it goes.
// Mounting needs root (or a user namespace); tests skip when Mounted() is false.

#include <filesystem>

namespace ktx::test {

class Mount {
 public:
  // A read-only bind mount of the folder on itself: read-only for root too.
  static Mount ReadOnly(const std::filesystem::path& folder);
  // A tmpfs over the folder, with mount options such as "size=64k".
  static Mount Tmpfs(const std::filesystem::path& folder, const char* options);

  Mount(Mount&& other) noexcept;
  Mount& operator=(Mount&&) = delete;
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  ~Mount() { Unmount(); }

  bool Mounted() const { return mounted_; }
  void Unmount() noexcept;

 private:
  Mount(std::filesystem::path folder, bool mounted) : folder_(std::move(folder)), mounted_(mounted) {}

  std::filesystem::path folder_;
  bool mounted_;
};

}  // namespace ktx::test
