#include "support/Mount.h"

#include <sys/mount.h>

#include <utility>

namespace ktx::test {

Mount Mount::ReadOnly(const std::filesystem::path& folder) {
  Mount m(folder, ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0);
  if (m.mounted_ && ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    m.Unmount();
  }
  return m;
}

Mount Mount::Tmpfs(const std::filesystem::path& folder, const char* options) {
  return Mount(folder, ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options) == 0);
}

Mount::Mount(Mount&& other) noexcept : folder_(other.folder_), mounted_(std::exchange(other.mounted_, false)) {}

void Mount::Unmount() noexcept {
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  mounted_ = false;
}

}  // namespace ktx::test
