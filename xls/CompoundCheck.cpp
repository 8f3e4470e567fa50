// Structural checks of a compound file before libgsf reads it: every sector chain that the
// file's streams use must end without looping, stay inside the file, be long enough for its
// stream and share no sector with another; the directory must form a tree of bounded depth.

#include "xls/CellValue.h"
#include "xls/CompoundFile.h"
#include "xls/LittleEndian.h"

#include <cstring>
#include <string>

namespace ktx::xls {
namespace {

constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;
constexpr std::uint32_t kHeaderDifatEntries = 109;
constexpr std::uint32_t kEntrySize = 128;
constexpr std::uint32_t kMiniSectorSize = 64;
constexpr std::uint32_t kMiniStreamCutoff = 4096;
constexpr std::size_t kMaxTreeDepth = 4096;  // far beyond real files, well within the stack

[[noreturn]] void Fail(const std::string& why) {
  throw WorkbookError("the compound file is damaged: " + why);
}

std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

class Checker {
 public:
  explicit Checker(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  void Run() {
    ReadHeader();
    ReadFat();
    ReadDirectory();
    CheckTree();
  }

 private:
  struct Entry {
    std::uint8_t type;
    std::uint16_t nameLength;
    std::uint32_t left, right, child, start;
    std::uint64_t size;
  };

  // A walk along one allocation table; each sector may be visited once per chain.
  std::vector<std::uint32_t> Chain(std::uint32_t start, const std::vector<std::uint32_t>& table,
                                   std::vector<std::uint32_t>& stamps, const char* what) {
    ++chainId_;
    std::vector<std::uint32_t> chain;
    for (std::uint32_t s = start; s < table.size(); s = table[s]) {
      if (stamps[s] == chainId_) Fail(std::string("the sector chain of ") + what + " loops");
      stamps[s] = chainId_;
      chain.push_back(s);
    }
    return chain;
  }

  // Checks that the first `size` bytes of a chain lie inside the file and belong to no other
  // chain.
  void Claim(const std::vector<std::uint32_t>& chain, std::uint64_t size, const char* what) {
    const std::uint64_t needed = CeilDiv(size, sectorSize_);
    if (chain.size() < needed) Fail(std::string("the sector chain of ") + what + " is too short");
    for (std::uint64_t i = 0; i < needed; ++i) {
      const std::uint64_t begin = (static_cast<std::uint64_t>(chain[i]) + 1) * sectorSize_;
      const std::uint64_t length = std::min<std::uint64_t>(sectorSize_, size - i * sectorSize_);
      if (begin + length > bytes_.size()) {
        Fail(std::string(what) + " lies beyond the end of the file (the file is truncated)");
      }
      if (used_[chain[i]]) Fail(std::string("a sector of ") + what + " belongs to two chains");
      used_[chain[i]] = true;
    }
  }

  const std::uint8_t* SectorData(std::uint32_t sector, const char* what) const {
    const std::uint64_t begin = (static_cast<std::uint64_t>(sector) + 1) * sectorSize_;
    if (begin + sectorSize_ > bytes_.size()) {
      Fail(std::string(what) + " lies beyond the end of the file (the file is truncated)");
    }
    return bytes_.data() + begin;
  }

  void ReadHeader() {
    if (bytes_.size() < 8 || std::memcmp(bytes_.data(), kSignature, 8) != 0) {
      if (bytes_.size() >= 4 && std::memcmp(bytes_.data(), "PK\x03\x04", 4) == 0) {
        throw WorkbookError("the file is a zip archive (an Excel 2007 or later .xlsx workbook?), "
                            "not an Excel 97-2003 workbook");
      }
      throw WorkbookError("the file is not an Excel 97-2003 workbook (no compound file signature)");
    }
    if (bytes_.size() < 512) Fail("the header is cut short (the file is truncated)");
    const std::uint8_t* h = bytes_.data();
    const std::uint16_t major = GetU16(h + 0x1A);
    const std::uint16_t shift = GetU16(h + 0x1E);
    if (GetU16(h + 0x1C) != 0xFFFE) Fail("wrong byte order mark");
    if (!((major == 3 && shift == 9) || (major == 4 && shift == 12))) {
      Fail("unsupported version " + std::to_string(major) + " or sector size");
    }
    if (GetU16(h + 0x20) != 6) Fail("unsupported mini sector size");
    if (GetU32(h + 0x38) != kMiniStreamCutoff) Fail("unsupported mini stream cutoff");
    version4_ = major == 4;
    sectorSize_ = 1u << shift;
    if (bytes_.size() < sectorSize_) Fail("the header is cut short (the file is truncated)");
    sectorCount_ = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(CeilDiv(bytes_.size() - sectorSize_, sectorSize_), kEndOfChain - 6));
    used_.assign(sectorCount_, false);
  }

  void ReadFat() {
    const std::uint8_t* h = bytes_.data();
    const std::uint32_t fatCount = GetU32(h + 0x2C);
    if (fatCount == 0 || fatCount > sectorCount_) Fail("impossible allocation table size");
    std::vector<std::uint32_t> fatSectors;
    for (std::uint32_t i = 0; i < std::min(fatCount, kHeaderDifatEntries); ++i) {
      fatSectors.push_back(GetU32(h + 0x4C + 4 * i));
    }
    const std::uint32_t perDifat = sectorSize_ / 4 - 1;
    std::uint32_t difat = GetU32(h + 0x44);
    std::vector<bool> seen(sectorCount_, false);
    while (fatSectors.size() < fatCount) {
      if (difat >= sectorCount_) Fail("the allocation table list ends early");
      if (seen[difat]) Fail("the allocation table list loops");
      seen[difat] = true;
      const std::uint8_t* d = SectorData(difat, "the allocation table list");
      for (std::uint32_t i = 0; i < perDifat && fatSectors.size() < fatCount; ++i) {
        fatSectors.push_back(GetU32(d + 4 * i));
      }
      difat = GetU32(d + 4 * perDifat);
    }
    fat_.reserve(static_cast<std::size_t>(fatCount) * (sectorSize_ / 4));
    for (std::uint32_t sector : fatSectors) {
      if (sector >= sectorCount_) Fail("the allocation table lies beyond the end of the file (the file is truncated)");
      const std::uint8_t* d = SectorData(sector, "the allocation table");
      for (std::uint32_t i = 0; i < sectorSize_ / 4; ++i) fat_.push_back(GetU32(d + 4 * i));
    }
    fatStamps_.assign(fat_.size(), 0);
  }

  void ReadDirectory() {
    const std::uint8_t* h = bytes_.data();
    const auto dirChain = Chain(GetU32(h + 0x30), fat_, fatStamps_, "the directory");
    if (dirChain.empty()) Fail("no directory");
    for (std::uint32_t sector : dirChain) {
      if (sector >= sectorCount_) Fail("the directory lies beyond the end of the file (the file is truncated)");
      const std::uint8_t* d = SectorData(sector, "the directory");
      for (std::uint32_t off = 0; off < sectorSize_; off += kEntrySize) {
        const std::uint8_t* e = d + off;
        Entry entry{e[0x42], GetU16(e + 0x40), GetU32(e + 0x44), GetU32(e + 0x48),
                    GetU32(e + 0x4C), GetU32(e + 0x74), GetU32(e + 0x78)};
        if (version4_) entry.size |= static_cast<std::uint64_t>(GetU32(e + 0x7C)) << 32;
        entries_.push_back(entry);
      }
      used_[sector] = true;
    }
    const Entry& root = entries_[0];
    if (root.type != 5) Fail("the first directory entry is not the root");
    if (root.size > 0) {
      Claim(Chain(root.start, fat_, fatStamps_, "the mini stream"), root.size, "the mini stream");
    }
    miniStreamSize_ = root.size;
    ++chainId_;
    for (std::uint32_t s = GetU32(h + 0x3C); s < fat_.size(); s = fat_[s]) {
      if (fatStamps_[s] == chainId_) Fail("the sector chain of the mini allocation table loops");
      fatStamps_[s] = chainId_;
      if (s >= sectorCount_) Fail("the mini allocation table lies beyond the end of the file (the file is truncated)");
      if (used_[s]) Fail("a sector of the mini allocation table belongs to two chains");
      used_[s] = true;
      const std::uint8_t* d = SectorData(s, "the mini allocation table");
      for (std::uint32_t i = 0; i < sectorSize_ / 4; ++i) miniFat_.push_back(GetU32(d + 4 * i));
    }
    miniStamps_.assign(miniFat_.size(), 0);
    miniUsed_.assign(miniFat_.size(), false);
  }

  void CheckStream(const Entry& entry) {
    if (entry.size == 0) return;
    if (entry.size > bytes_.size()) Fail("a stream is larger than the file");
    if (entry.size >= kMiniStreamCutoff) {
      Claim(Chain(entry.start, fat_, fatStamps_, "a stream"), entry.size, "a stream");
      return;
    }
    const auto chain = Chain(entry.start, miniFat_, miniStamps_, "a small stream");
    const std::uint64_t needed = CeilDiv(entry.size, kMiniSectorSize);
    if (chain.size() < needed) Fail("the sector chain of a small stream is too short");
    for (std::uint64_t i = 0; i < needed; ++i) {
      const std::uint64_t length = std::min<std::uint64_t>(kMiniSectorSize, entry.size - i * kMiniSectorSize);
      if (static_cast<std::uint64_t>(chain[i]) * kMiniSectorSize + length > miniStreamSize_) {
        Fail("a small stream lies beyond the end of the mini stream");
      }
      if (miniUsed_[chain[i]]) Fail("a mini sector belongs to two streams");
      miniUsed_[chain[i]] = true;
    }
  }

  void CheckTree() {
    std::vector<bool> visited(entries_.size(), false);
    std::vector<std::pair<std::uint32_t, std::size_t>> pending;
    for (std::uint32_t next : {entries_[0].left, entries_[0].right, entries_[0].child}) {
      if (next != kNoEntry) pending.emplace_back(next, 1);  // libgsf follows the root's siblings too
    }
    visited[0] = true;
    while (!pending.empty()) {
      const auto [id, depth] = pending.back();
      pending.pop_back();
      if (id >= entries_.size()) Fail("a directory link points nowhere");
      if (visited[id]) Fail("the directory tree loops");
      if (depth > kMaxTreeDepth) Fail("the directory tree is too deep");
      visited[id] = true;
      const Entry& entry = entries_[id];
      if (entry.type != 1 && entry.type != 2) Fail("a directory link points to an unused entry");
      if (entry.nameLength > 64 || entry.nameLength % 2 != 0) Fail("a directory entry name is too long");
      for (std::uint32_t next : {entry.left, entry.right}) {
        if (next != kNoEntry) pending.emplace_back(next, depth + 1);
      }
      if (entry.type == 1 && entry.child != kNoEntry) pending.emplace_back(entry.child, depth + 1);
      if (entry.type == 2) CheckStream(entry);
    }
  }

  std::span<const std::uint8_t> bytes_;
  bool version4_ = false;
  std::uint32_t sectorSize_ = 512;
  std::uint32_t sectorCount_ = 0;  // sectors after the header, the last one possibly partial
  std::vector<std::uint32_t> fat_, miniFat_;
  std::vector<std::uint32_t> fatStamps_, miniStamps_;  // chain id that last visited a sector
  std::uint32_t chainId_ = 0;
  std::vector<bool> used_, miniUsed_;  // sectors already claimed by a chain
  std::uint64_t miniStreamSize_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace

void CheckCompoundFile(std::span<const std::uint8_t> bytes) { Checker(bytes).Run(); }

}  // namespace ktx::xls
