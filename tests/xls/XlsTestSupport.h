#pragma once
// Helpers for the workbook codec's tests: fixture paths, reading workbooks with xlrd (an
// independent reader), editing a workbook stream record by record to make unusual or damaged
// workbooks, and structural checks of a written workbook stream.

#include "xls/BiffRecords.h"
#include "xls/Workbook.h"
#include "support/TempFolder.h"
#include "support/WorkbookDump.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace ktx::xls::test {

std::filesystem::path GeneratedFixture(const std::string& name);  // written by xlwt at build time
std::filesystem::path CommittedFixture(const std::string& name);  // saved by LibreOffice or Gnumeric

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

using ktx::test::TempFolder;

using ktx::test::CellKey;
using ktx::test::Describe;
using ktx::test::ReadWithXlrd;
using ktx::test::XlrdBook;
using ktx::test::XlrdCell;

// Our reader's value in xlrd's terms (blank cells count as empty).
XlrdCell AsXlrd(const CellValue& value);
// Checks that every cell xlrd sees matches ours and that we see no cell xlrd does not.
void ExpectSameCells(const XlrdBook& xlrd, Workbook& workbook);

// The workbook stream of a compound file as a list of records, changed and put back with
// BOUNDSHEET8 offsets moved to match (for workbooks without INDEX records, as xlwt writes).
class StreamEditor {
 public:
  explicit StreamEditor(std::span<const std::uint8_t> file);

  struct Record {
    std::uint16_t type;
    std::vector<std::uint8_t> data;
  };
  std::vector<Record>& Records() { return records_; }
  // Index of the n-th record of this type (0-based), or -1.
  long Find(std::uint16_t type, int nth = 0) const;
  std::vector<std::uint8_t> Stream() const;
  // The compound file with the edited stream, or with the stream given.
  std::vector<std::uint8_t> File() const { return FileWith(Stream()); }
  std::vector<std::uint8_t> FileWith(std::span<const std::uint8_t> stream) const;

 private:
  std::vector<std::uint8_t> original_;
  std::vector<Record> records_;
  std::map<std::size_t, std::uint32_t> sheetTargets_;  // BOUNDSHEET record index -> BOF record index
};

// Structural checks of a written workbook stream that readers rely on to different degrees:
// sheet offsets, INDEX and DBCELL positions, ROW spans covering the cells, DIMENSIONS,
// EXTSST positions.
void ExpectConsistentStream(std::span<const std::uint8_t> stream);
// The workbook stream of a compound file.
std::vector<std::uint8_t> WorkbookStreamOf(std::span<const std::uint8_t> file);

}  // namespace ktx::xls::test
