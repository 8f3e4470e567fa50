#pragma once
// The ZIP package of an .xlsx workbook: its parts read under limits that keep a hostile
// archive from taking unbounded memory, and written out again with every part that did
// not change copied as it was stored (its compressed bytes, not recompressed).

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace ktx::xlsx {

// Limits on what one workbook may make the reader inflate.
inline constexpr std::uint64_t kMaxPartBytes = std::uint64_t{256} << 20;      // one part
inline constexpr std::uint64_t kMaxInflatedBytes = std::uint64_t{512} << 20;  // all parts read
inline constexpr std::uint64_t kRatioCheckedAbove = std::uint64_t{16} << 20;  // parts larger than this...
inline constexpr std::uint64_t kMaxRatio = 500;                                // ...inflate at most 500:1
inline constexpr std::uint64_t kMaxEntries = 65536;

class Package {
 public:
  // Throws WorkbookError saying why the bytes are not a usable ZIP package: not a ZIP
  // archive (an encrypted workbook or an .xls file under another name is named as such),
  // damaged, too many entries, two entries whose names differ only in letter case.
  static Package Open(const std::string& path);
  static Package FromMemory(std::vector<std::uint8_t> bytes);

  Package(Package&&) noexcept;
  Package& operator=(Package&&) noexcept;
  ~Package();

  // Part names without the leading '/', compared without regard to ASCII letter case.
  bool Has(std::string_view part) const;
  // The part's bytes. Throws WorkbookError for a missing or damaged part, or one over the
  // limits above.
  std::string Read(std::string_view part);

  // Parts to write anew (by name) and parts to leave out; every other entry is copied.
  struct Changes {
    std::map<std::string, std::string> replaced;
    std::set<std::string> dropped;
  };
  // Writes the package with the changes into a new file at path (which must not exist),
  // flushed to the device; on failure nothing is left at path.
  void Save(const std::string& path, const Changes& changes) const;
  std::vector<std::uint8_t> SaveToMemory(const Changes& changes) const;

 private:
  struct Archive;
  explicit Package(std::unique_ptr<Archive> archive);
  // Writes the package with the changes into `out` and closes it: "" when that worked,
  // else libzip's reason (with `out` discarded).
  std::string WriteAndClose(zip* out, const Changes& changes) const;

  std::unique_ptr<Archive> archive_;
};

// The part name as the package indexes it: no leading '/', ASCII letters in lower case.
std::string PartKey(std::string_view part);

}  // namespace ktx::xlsx
