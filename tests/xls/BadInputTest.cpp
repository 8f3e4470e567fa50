// Damaged, hostile and unsupported files: a clear WorkbookError or a safe skip, never a
// crash, a hang or an unbounded allocation.

#include "xls/BiffRecords.h"
#include "xls/LibraryMessages.h"
#include "xls/LittleEndian.h"
#include "xls/Workbook.h"
#include "XlsTestSupport.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace ktx::xls {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::CommittedFixture;
using test::GeneratedFixture;
using test::StreamEditor;

// Just enough of the compound file's layout to damage it on purpose (512-byte sectors).
struct CompoundLayout {
  explicit CompoundLayout(Bytes& file) : bytes(file) {
    for (std::uint32_t i = 0; i < GetU32(&bytes[0x2C]); ++i) fatSectors.push_back(GetU32(&bytes[0x4C + 4 * i]));
    for (std::uint32_t s = GetU32(&bytes[0x30]); s < 0xFFFFFFFA; s = Fat(s)) {
      for (std::uint32_t k = 0; k < 4; ++k) entries.push_back((s + 1) * 512 + 128 * k);
    }
  }
  std::size_t FatOffset(std::uint32_t sector) const { return (fatSectors[sector / 128] + 1) * 512 + 4 * (sector % 128); }
  std::uint32_t Fat(std::uint32_t sector) const { return GetU32(&bytes[FatOffset(sector)]); }
  std::size_t Entry(const std::string& name) const {
    for (std::size_t e : entries) {
      std::string entryName;
      for (std::size_t i = 0; i + 2 < GetU16(&bytes[e + 0x40]); i += 2) entryName += static_cast<char>(bytes[e + i]);
      if (entryName == name) return e;
    }
    throw std::runtime_error("no entry " + name);
  }
  std::uint32_t Start(const std::string& name) const { return GetU32(&bytes[Entry(name) + 0x74]); }

  Bytes& bytes;
  std::vector<std::uint32_t> fatSectors;
  std::vector<std::size_t> entries;
};

struct BadFile {
  std::string name;
  std::function<Bytes()> make;
  std::string reason;  // part of the error message
};

Bytes Fixture(const std::filesystem::path& path) { return test::ReadBytes(path); }

// A large xlwt workbook whose workbook stream uses ordinary sectors, damaged by change.
Bytes DamagedCompound(const std::function<void(CompoundLayout&)>& change) {
  Bytes file = Fixture(GeneratedFixture("xlwt-longtext.xls"));
  CompoundLayout layout(file);
  change(layout);
  return file;
}

Bytes EditedStream(const std::function<void(StreamEditor&)>& change) {
  StreamEditor editor(Fixture(GeneratedFixture("xlwt-basic.xls")));
  change(editor);
  return editor.File();
}

Bytes RecordData(std::initializer_list<int> bytes) { return {bytes.begin(), bytes.end()}; }

// Where the BOUNDSHEET8 records of a workbook stream hold their sheets' offsets.
std::vector<std::size_t> SheetOffsetFields(const Bytes& stream) {
  std::vector<std::size_t> fields;
  for (std::uint32_t pos = 0; GetU16(&stream[pos]) != biff::kEof; pos += 4 + GetU16(&stream[pos + 2])) {
    if (GetU16(&stream[pos]) == biff::kBoundSheet) fields.push_back(pos + 4);
  }
  return fields;
}

std::vector<BadFile> BadFiles() {
  return {
      {"empty_file", [] { return Bytes{}; }, "not an Excel 97-2003 workbook"},
      {"text_file", [] { const std::string t = "Code;Qty\nA;1\n"; return Bytes(t.begin(), t.end()); },
       "not an Excel 97-2003 workbook"},
      {"xlsx_file", [] { return Bytes{'P', 'K', 3, 4, 20, 0, 0, 0}; }, "xlsx"},
      {"truncated_header", [] { Bytes f = Fixture(GeneratedFixture("xlwt-basic.xls")); f.resize(300); return f; }, "truncated"},
      {"truncated_file", [] { Bytes f = Fixture(GeneratedFixture("xlwt-longtext.xls")); f.resize(f.size() / 2); return f; },
       "truncated"},
      {"biff5_book_stream", [] { return Fixture(CommittedFixture("gnumeric-biff5.xls")); }, "Excel 5.0/95"},
      {"biff5_version", [] { return EditedStream([](StreamEditor& e) { SetU16(e.Records()[0].data.data(), 0x0500); }); },
       "Excel 5.0/95"},
      {"encrypted", [] {
         return EditedStream([](StreamEditor& e) {
           e.Records().insert(e.Records().begin() + 1, {biff::kFilePass, RecordData({1, 0, 1, 0, 1, 0})});
         });
       }, "encrypted"},
      {"not_biff", [] { return StreamEditor(Fixture(GeneratedFixture("xlwt-basic.xls"))).FileWith(Bytes(5000, 'x')); },
       "does not begin with a BOF"},
      {"no_workbook_stream", [] {
         StreamEditor e(Fixture(CommittedFixture("libreoffice-mixed.xls")));
         Bytes file = e.File();
         CompoundLayout layout(file);
         std::uint8_t* name = &file[layout.Entry("Workbook")];
         name[0] = 'X';  // "Xorkbook"
         return file;
       }, "no workbook stream"},
      {"huge_declared_record", [] {
         // The last record (the last sheet's EOF) declares 65535 bytes and holds 8.
         StreamEditor e(Fixture(GeneratedFixture("xlwt-basic.xls")));
         Bytes stream = e.Stream();
         stream.resize(stream.size() - 4);
         for (int b : {0x03, 0x02, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}) stream.push_back(static_cast<std::uint8_t>(b));
         return e.FileWith(stream);
       }, "declares 65535 bytes"},
      {"sheet_outside_stream", [] {
         StreamEditor e(Fixture(GeneratedFixture("xlwt-basic.xls")));
         Bytes stream = e.Stream();
         SetU32(&stream[SheetOffsetFields(stream)[0]], 0x7FFFFFF0);
         return e.FileWith(stream);
       }, "starts outside"},
      {"sheets_overlap", [] {
         // The second sheet's offset points at the first sheet's BOF.
         StreamEditor e(Fixture(GeneratedFixture("xlwt-basic.xls")));
         Bytes stream = e.Stream();
         const auto fields = SheetOffsetFields(stream);
         SetU32(&stream[fields[1]], GetU32(&stream[fields[0]]));
         return e.FileWith(stream);
       }, "overlap"},
      {"stream_chain_loops", [] {
         return DamagedCompound([](CompoundLayout& c) {
           const std::uint32_t start = c.Start("Workbook");
           SetU32(&c.bytes[c.FatOffset(c.Fat(c.Fat(start)))], start);
         });
       }, "loops"},
      {"directory_chain_loops", [] {
         return DamagedCompound([](CompoundLayout& c) {
           const std::uint32_t dir = GetU32(&c.bytes[0x30]);
           SetU32(&c.bytes[c.FatOffset(dir)], dir);
         });
       }, "loops"},
      {"directory_tree_loops", [] {
         return DamagedCompound([](CompoundLayout& c) {
           const std::size_t workbook = c.Entry("Workbook");
           SetU32(&c.bytes[workbook + 0x44], static_cast<std::uint32_t>(
               std::find(c.entries.begin(), c.entries.end(), workbook) - c.entries.begin()));
         });
       }, "directory tree loops"},
      {"allocation_table_list_loops", [] {
         return DamagedCompound([](CompoundLayout& c) {
           // More allocation table sectors than the header and one list sector can name,
           // and the list sector (sector 0) continues with itself.
           c.bytes.resize(400 * 512);
           SetU32(&c.bytes[0x2C], 300);
           SetU32(&c.bytes[0x44], 0);
           SetU32(&c.bytes[0x48], 2);
           SetU32(&c.bytes[512 + 508], 0);
         });
       }, "loops"},
      {"streams_share_sectors", [] {
         Bytes file = Fixture(CommittedFixture("libreoffice-mixed.xls"));
         CompoundLayout c(file);
         SetU32(&file[c.Entry("\x01" "CompObj") + 0x74], c.Start("\x05" "SummaryInformation"));
         return file;
       }, "two"},
      {"stream_larger_than_its_chain", [] {
         return DamagedCompound([](CompoundLayout& c) { SetU32(&c.bytes[c.Entry("Workbook") + 0x78], 0x7FFFFFFF); });
       }, "larger than the file"},
  };
}

void PrintTo(const BadFile& file, std::ostream* out) { *out << file.name; }

class BadInput : public testing::TestWithParam<BadFile> {};

TEST_P(BadInput, ClearError) {
  const Bytes bytes = GetParam().make();
  try {
    Workbook::FromMemory(bytes);
    ADD_FAILURE() << "opened without an error";
  } catch (const WorkbookError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().reason), std::string::npos) << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Files, BadInput, testing::ValuesIn(BadFiles()), [](const auto& info) { return info.param.name; });

TEST(BadInput, OpenNamesThePathAndTheSystemError) {
  try {
    Workbook::Open("/nonexistent/book.xls");
    ADD_FAILURE();
  } catch (const WorkbookError& error) {
    EXPECT_NE(std::string(error.what()).find("/nonexistent/book.xls: No such file or directory"), std::string::npos)
        << error.what();
  }
  try {
    Workbook::Open("/");
    ADD_FAILURE();
  } catch (const WorkbookError& error) {
    EXPECT_NE(std::string(error.what()).find("not a regular file"), std::string::npos) << error.what();
  }
}

// Damaged cell records are skipped; the rest of the sheet reads and writes as usual.
TEST(BadInput, DamagedCellsAreSkipped) {
  StreamEditor editor(Fixture(GeneratedFixture("xlwt-basic.xls")));
  auto& records = editor.Records();
  const long mulrk = editor.Find(biff::kMulRk);
  ASSERT_GE(mulrk, 0);
  auto& data = records[mulrk].data;
  SetU16(&data[data.size() - 2], 0);                // last column before the first
  const long labelSst = editor.Find(biff::kLabelSst, 3);
  SetU32(&records[labelSst].data[6], 0x7FFFFFFF);  // no such shared string
  const long number = editor.Find(biff::kNumber);
  SetU16(&records[number].data[2], 300);            // beyond column IV
  const std::uint16_t mulrkRow = GetU16(data.data());
  const std::uint16_t mulrkCol = GetU16(&data[2]);

  Workbook workbook = Workbook::FromMemory(editor.File());
  Worksheet* sheet = workbook.FindWorksheet("Data");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->Cell(mulrkRow, mulrkCol).type, CellType::Empty);
  EXPECT_EQ(sheet->Cell(1, 0).text, "A-1");
  sheet->SetNumber(mulrkRow, mulrkCol, 5);
  Workbook reread = Workbook::FromMemory(workbook.SaveToMemory());
  EXPECT_EQ(reread.FindWorksheet("Data")->Cell(mulrkRow, mulrkCol).number, 5);
  EXPECT_EQ(reread.FindWorksheet("Data")->Cell(1, 0).text, "A-1");
}

// Two records for one cell: the later wins, as in xlrd, and a write replaces both.
TEST(BadInput, LaterRecordForTheSameCellWins) {
  StreamEditor editor(Fixture(GeneratedFixture("xlwt-basic.xls")));
  const long mulrk = editor.Find(biff::kMulRk);
  ASSERT_GE(mulrk, 0);
  Bytes number = RecordData({1, 0, 1, 0, 15, 0});  // row 1, col 1 ("Grüße" so far)
  PutF64(number, 7.5);
  editor.Records().insert(editor.Records().begin() + mulrk + 1, {biff::kNumber, number});
  const test::TempFolder dir;
  test::WriteBytes(dir.Path() / "twice.xls", editor.File());
  const auto xlrd = test::ReadWithXlrd(dir.Path() / "twice.xls");
  EXPECT_EQ(xlrd.cells.at({"Data", 1, 1}).number, 7.5);
  Workbook workbook = Workbook::Open((dir.Path() / "twice.xls").string());
  test::ExpectSameCells(xlrd, workbook);

  workbook.FindWorksheet("Data")->SetText(1, 1, "written");
  workbook.Save((dir.Path() / "written.xls").string());
  EXPECT_EQ(test::ReadWithXlrd(dir.Path() / "written.xls").cells.at({"Data", 1, 1}).text, "written");
  EXPECT_EQ(Workbook::Open((dir.Path() / "written.xls").string()).FindWorksheet("Data")->Cell(1, 1).text, "written");
}

TEST(BadInput, SharedStringCountThatLies) {
  StreamEditor editor(Fixture(GeneratedFixture("xlwt-basic.xls")));
  SetU32(&editor.Records()[editor.Find(biff::kSst)].data[4], 0x7FFFFFFF);
  Workbook workbook = Workbook::FromMemory(editor.File());
  Worksheet* sheet = workbook.FindWorksheet("Data");
  EXPECT_EQ(sheet->Cell(1, 1).text, "Grüße");
  sheet->SetText(1, 10, "written after the lie");
  const test::TempFolder dir;
  workbook.Save((dir.Path() / "fixed.xls").string());
  const auto xlrd = test::ReadWithXlrd(dir.Path() / "fixed.xls");
  EXPECT_EQ(xlrd.cells.at({"Data", 1, 10}).text, "written after the lie");
  EXPECT_EQ(xlrd.cells.at({"Data", 1, 1}).text, "Grüße");
}

// Cut and flipped bytes: whatever happens is a WorkbookError or a workbook that can be read,
// written and saved. Run under the sanitizers to see memory faults.
TEST(BadInput, MutatedFilesNeverCrash) {
  std::mt19937 random(20240301);
  std::size_t opened = 0;
  for (const auto& path : {GeneratedFixture("xlwt-basic.xls"), CommittedFixture("gnumeric-mixed.xls")}) {
    SCOPED_TRACE(path);
    const Bytes original = Fixture(path);
    const Bytes stream = test::WorkbookStreamOf(original);
    const StreamEditor editor(original);
    for (int round = 0; round < 400; ++round) {
      Bytes mutated = round % 2 == 0 ? original : stream;
      const int flips = 1 + round % 8;
      for (int i = 0; i < flips; ++i) mutated[random() % mutated.size()] = static_cast<std::uint8_t>(random());
      if (round % 5 == 0) mutated.resize(random() % mutated.size());
      if (round % 2 == 1) mutated = editor.FileWith(mutated);
      try {
        Workbook workbook = Workbook::FromMemory(mutated);
        for (const auto& name : workbook.WorksheetNames()) {
          Worksheet* sheet = workbook.FindWorksheet(name);
          const std::uint32_t rows = std::min(sheet->RecordCount(), 200u);
          const std::uint16_t cols = sheet->ColumnCount();
          for (std::uint32_t row = 0; row <= rows; ++row) {
            for (std::uint16_t col = 0; col < cols; ++col) (void)sheet->Cell(row, col);
          }
          sheet->SetNumber(1, 1, 1);
          sheet->SetText(2, 2, "x");
        }
        Workbook::FromMemory(workbook.SaveToMemory());
        ++opened;
      } catch (const WorkbookError&) {
      }
    }
  }
  EXPECT_GT(opened, 0u);
}

// What GLib logs by itself (libgsf's warnings about a damaged file) joins the reason while
// a workbook is read, and never reaches standard error.
TEST(BadInput, LibraryMessagesAreCollectedNotPrinted) {
  CaptureAllLibraryMessages();
  testing::internal::CaptureStderr();
  std::string collected;
  {
    LibraryMessageCollector messages;
    g_warning("damaged %d", 1);
    g_log_structured("libgsf", G_LOG_LEVEL_WARNING, "MESSAGE", "structured %s", "too");
    g_printerr("printed\n");
    collected = messages.Text();
  }
  g_warning("no one listens");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(collected, "damaged 1; structured too; printed");
}

}  // namespace
}  // namespace ktx::xls
