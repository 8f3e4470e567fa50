// Writing cells back: the written workbook is read again by xlrd and by our reader, every
// written cell and every other cell compared, and its structure checked.

#include "xls/BiffRecords.h"
#include "xls/CompoundFile.h"
#include "xls/LittleEndian.h"
#include "xls/Workbook.h"
#include "XlsTestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <variant>

namespace ktx::xls {
namespace {

namespace fs = std::filesystem;
using test::CommittedFixture;
using test::GeneratedFixture;
using test::XlrdCell;

struct Write {
  std::string sheet;
  std::uint32_t row;
  std::uint16_t col;
  std::variant<double, std::string> value;
  std::string expectedText = {};  // when the stored text differs from the written one
};

struct Scenario {
  std::string name;
  fs::path file;
  std::vector<Write> writes;
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

XlrdCell Expected(const Write& write, const XlrdCell* before) {
  if (const auto* text = std::get_if<std::string>(&write.value)) {
    return {1, write.expectedText.empty() ? *text : write.expectedText, 0};
  }
  const double number = std::get<double>(write.value);
  if (!std::isfinite(number)) return {5, {}, 0x24};  // #NUM!
  return {before != nullptr && before->ctype == 3 ? 3 : 2, {}, number};  // a date cell keeps its format
}

// Applies the writes, saves, and compares xlrd's view of the result with xlrd's view of the
// original plus the writes; our own reader must see the same.
void ApplyAndVerify(const fs::path& original, const std::vector<Write>& writes) {
  const test::XlrdBook before = test::ReadWithXlrd(original);
  Workbook workbook = Workbook::Open(original.string());
  auto expected = before.cells;
  for (const Write& write : writes) {
    Worksheet* sheet = workbook.FindWorksheet(write.sheet);
    ASSERT_NE(sheet, nullptr) << write.sheet;
    if (const auto* text = std::get_if<std::string>(&write.value)) sheet->SetText(write.row, write.col, *text);
    else sheet->SetNumber(write.row, write.col, std::get<double>(write.value));
    const test::CellKey key{write.sheet, write.row, write.col};
    const auto old = expected.find(key);
    expected[key] = Expected(write, old == expected.end() ? nullptr : &old->second);
  }
  const test::TempFolder dir;
  const fs::path saved = dir.Path() / "saved.xls";
  workbook.Save(saved.string());

  const test::XlrdBook after = test::ReadWithXlrd(saved);
  EXPECT_EQ(after.datemode, before.datemode);
  for (const auto& [key, cell] : expected) {
    const auto& [sheet, row, col] = key;
    const auto found = after.cells.find(key);
    if (found == after.cells.end()) ADD_FAILURE() << sheet << " row " << row << " col " << col << " lost";
    else EXPECT_EQ(found->second, cell) << sheet << " row " << row << " col " << col << ": got "
                                        << test::Describe(found->second) << ", expected " << test::Describe(cell);
  }
  for (const auto& [key, cell] : after.cells) {
    EXPECT_TRUE(expected.contains(key)) << std::get<0>(key) << " row " << std::get<1>(key) << " col "
                                        << std::get<2>(key) << " appeared: " << test::Describe(cell);
  }
  Workbook reread = Workbook::Open(saved.string());
  test::ExpectSameCells(after, reread);
  test::ExpectConsistentStream(test::WorkbookStreamOf(test::ReadBytes(saved)));
}

class WriteBack : public testing::TestWithParam<Scenario> {};

TEST_P(WriteBack, WrittenCellsAndEveryOtherCell) { ApplyAndVerify(GetParam().file, GetParam().writes); }

std::vector<Write> ImporterResults(const std::string& sheet, std::uint32_t rows, std::uint16_t status) {
  std::vector<Write> writes;
  for (std::uint32_t row = 1; row <= rows; ++row) {
    writes.push_back({sheet, row, status, static_cast<double>(row % 3 == 0 ? 7 : 0)});
    writes.push_back({sheet, row, static_cast<std::uint16_t>(status + 1),
                      "2024-03-01 12:00:" + std::to_string(row % 60) + " " + (row % 3 == 0 ? "No such client" : "Inserted")});
  }
  return writes;
}

std::vector<Scenario> Scenarios() {
  std::vector<Scenario> scenarios;
  const std::string smile = "\xF0\x9F\x98\x80";
  std::string eAcute;
  for (int i = 0; i < 32767; ++i) eAcute += "é";
  scenarios.push_back({"xlwt_runs_formula_new_rows", GeneratedFixture("xlwt-basic.xls"),
                       {
                           {"Data", 1, 3, 42.0},               // middle of a MULRK run, a date cell
                           {"Data", 3, 2, -1.5},               // first cell of a two-cell MULRK run
                           {"Data", 4, 3, 1e-9},               // last cell of a two-cell MULRK run
                           {"Data", 2, 10, std::string("OK")}, // inside a MULBLANK run
                           {"Data", 2, 12, 3.0},               // the end of what is left of it
                           {"Data", 3, 14, std::string("")},   // a single BLANK
                           {"Data", 1, 13, std::string("formula replaced")},
                           {"Data", 1, 0, std::string("Grüße ✓ " + smile)},  // a LABELSST cell
                           {"Data", 1, 20, 5.0},               // a new column in an existing row
                           {"Data", 30, 0, std::string("new row")},
                           {"Data", 30, 11, std::numeric_limits<double>::quiet_NaN()},
                           {"Data", 65535, 255, 1.0},          // the last cell there is
                           {"Data", 5, 9, std::string(40000, 'x'), std::string(32767, 'x')},
                           {"Data", 6, 9, std::string(40000, 'x').replace(0, 2, "é"), std::string(32767, 'x').replace(0, 1, "é")},
                           {"Data", 7, 9, std::string(32766, 'a') + smile, std::string(32766, 'a')},
                           {"Data", 8, 9, eAcute + "é", eAcute},
                           {"Other", 1, 0, 100.0},
                       }});
  std::vector<Write> many;
  for (std::uint32_t row = 1; row < 3000; ++row) {
    many.push_back({"DATA", row, 1, "text number " + std::to_string(row) + std::string(row % 40, '#')});
  }
  many.push_back({"DATA", 1, 0, 1.0});  // drops a shared-string reference
  many.push_back({"DATA", 2, 0, std::string("row 50 ")});  // a text the table holds already
  scenarios.push_back({"many_strings_grow_the_sst", GeneratedFixture("xlwt-longtext.xls"), many});

  std::vector<Write> sheets;
  for (std::uint32_t row = 1; row < 300; ++row) sheets.push_back({"First", row, 1, std::string("first ") + std::to_string(row)});
  for (std::uint32_t row = 50; row < 80; ++row) sheets.push_back({"DATA", row, 1, static_cast<double>(row)});
  scenarios.push_back({"later_sheets_move", GeneratedFixture("xlwt-sheets.xls"), sheets});

  scenarios.push_back({"gnumeric_index_and_dbcells", CommittedFixture("gnumeric-rows.xls"), ImporterResults("rows.csv", 120, 3)});
  scenarios.push_back({"gnumeric_formula_text_rstring", CommittedFixture("gnumeric-mixed.xls"),
                       {
                           {"DATA", 1, 6, 1.0},                         // FORMULA with its STRING
                           {"DATA", 1, 9, std::string("rich no more")},  // RSTRING
                           {"DATA", 4, 10, 0.0},  // sheet Second, unchanged, moves
                       }});
  auto libreOffice = ImporterResults("DATA", 4, 10);
  libreOffice.push_back({"DATA", 2, 5, 9.0});  // a formula that uses a shared formula
  scenarios.push_back({"libreoffice_results", CommittedFixture("libreoffice-mixed.xls"), libreOffice});
  return scenarios;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, WriteBack, testing::ValuesIn(Scenarios()),
                         [](const auto& info) { return info.param.name; });

// Every stream and storage (with its class id) in the same place with the same bytes.
void ExpectSameEntries(const CompoundEntry& a, const CompoundEntry& b, bool compareWorkbook) {
  EXPECT_EQ(a.storage, b.storage) << a.name;
  EXPECT_EQ(a.classId, b.classId) << a.name;
  ASSERT_EQ(a.children.size(), b.children.size()) << a.name;
  for (const CompoundEntry& child : a.children) {
    const auto match = std::find_if(b.children.begin(), b.children.end(), [&](const auto& c) { return c.name == child.name; });
    ASSERT_NE(match, b.children.end()) << child.name;
    if (child.name == "Workbook" && !compareWorkbook) continue;
    ExpectSameEntries(child, *match, compareWorkbook);
    EXPECT_TRUE(child.data == match->data) << child.name;
  }
}

TEST(Save, UnchangedWorkbookKeepsEveryByte) {
  for (const fs::path& file : {GeneratedFixture("xlwt-basic.xls"), CommittedFixture("libreoffice-mixed.xls"),
                               CommittedFixture("gnumeric-rows.xls")}) {
    SCOPED_TRACE(file.filename().string());
    const auto original = test::ReadBytes(file);
    const auto saved = Workbook::FromMemory(original).SaveToMemory();
    const CompoundEntry before = ReadCompoundFile(original);
    const CompoundEntry after = ReadCompoundFile(saved);
    ExpectSameEntries(before, after, false);
    const auto oldStream = test::WorkbookStreamOf(original);
    auto newStream = test::WorkbookStreamOf(saved);
    ASSERT_GE(newStream.size(), oldStream.size());
    EXPECT_TRUE(std::all_of(newStream.begin() + static_cast<long>(oldStream.size()), newStream.end(), [](auto b) { return b == 0; }));
    newStream.resize(oldStream.size());
    EXPECT_TRUE(newStream == oldStream);
  }
}

TEST(Save, OtherStreamsAndClassIdsSurviveWrites) {
  const auto original = test::ReadBytes(CommittedFixture("libreoffice-mixed.xls"));
  Workbook workbook = Workbook::FromMemory(original);
  workbook.FindWorksheet("DATA")->SetText(3, 10, "done");
  const auto saved = workbook.SaveToMemory();
  const CompoundEntry before = ReadCompoundFile(original);
  const CompoundEntry after = ReadCompoundFile(saved);
  EXPECT_NE(before.classId, decltype(before.classId){});
  ExpectSameEntries(before, after, false);

  // Excel is told to recalculate: RECALCID names no calculation engine any more.
  const auto stream = test::WorkbookStreamOf(saved);
  bool found = false;
  for (std::uint32_t pos = 0; GetU16(&stream[pos]) != biff::kEof; pos += 4 + GetU16(&stream[pos + 2])) {
    if (GetU16(&stream[pos]) != biff::kRecalcId) continue;
    found = true;
    EXPECT_EQ(GetU32(&stream[pos + 8]), 0u);
  }
  EXPECT_TRUE(found);
}

TEST(Save, StoragesAndTheirClassIdsSurvive) {
  // A workbook with a macro project's storages, as Excel writes them.
  CompoundEntry root = ReadCompoundFile(test::ReadBytes(GeneratedFixture("xlwt-basic.xls")));
  root.classId = {0x20, 0x08, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  CompoundEntry project{"_VBA_PROJECT_CUR", true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {}, {}};
  project.children.push_back({"PROJECT", false, {}, std::vector<std::uint8_t>(5000, 'p'), {}});
  CompoundEntry vba{"VBA", true, {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, {}, {}};
  vba.children.push_back({"dir", false, {}, {'d', 'i', 'r'}, {}});
  vba.children.push_back({"Module1", false, {}, std::vector<std::uint8_t>(700, 'm'), {}});
  project.children.push_back(vba);
  root.children.push_back(project);
  std::size_t workbook = 0;
  while (root.children[workbook].name != "Workbook") ++workbook;
  const auto file = WriteCompoundFile(root, workbook, root.children[workbook].data);

  Workbook book = Workbook::FromMemory(file);
  book.FindWorksheet("Data")->SetNumber(1, 10, 0);
  ExpectSameEntries(ReadCompoundFile(file), ReadCompoundFile(book.SaveToMemory()), false);
}

TEST(Save, SmallWorkbookStreamIsPaddedOutOfTheMiniStream) {
  Workbook workbook = Workbook::Open(CommittedFixture("gnumeric-mixed.xls").string());
  workbook.FindWorksheet("DATA")->SetNumber(1, 10, 0);
  EXPECT_GT(test::WorkbookStreamOf(workbook.SaveToMemory()).size(), 4096u);
}

TEST(Save, RefusesWhatCannotBeWritten) {
  Workbook workbook = Workbook::Open(CommittedFixture("libreoffice-mixed.xls").string());
  Worksheet* sheet = workbook.FindWorksheet("DATA");
  EXPECT_THROW(sheet->SetNumber(1, 5, 1), WorkbookError);  // the anchor of a shared formula
  EXPECT_THROW(sheet->SetNumber(65536, 0, 1), WorkbookError);
  EXPECT_THROW(sheet->SetText(0, 256, "x"), WorkbookError);
  EXPECT_EQ(sheet->Cell(1, 5).number, 8);  // unchanged
}

TEST(Save, NewFilesOnly) {
  const test::TempFolder dir;
  Workbook workbook = Workbook::Open(GeneratedFixture("xlwt-basic.xls").string());
  workbook.FindWorksheet("Data")->SetNumber(1, 10, 0);

  const fs::path existing = dir.Path() / "existing.xls";
  test::WriteBytes(existing, std::vector<std::uint8_t>{'k', 'e', 'e', 'p'});
  try {
    workbook.Save(existing.string());
    ADD_FAILURE() << "overwrote an existing file";
  } catch (const WorkbookError& error) {
    EXPECT_NE(std::string(error.what()).find("File exists"), std::string::npos) << error.what();
  }
  EXPECT_EQ(test::ReadBytes(existing), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));

  try {
    workbook.Save((dir.Path() / "missing" / "out.xls").string());
    ADD_FAILURE() << "saved into a folder that does not exist";
  } catch (const WorkbookError& error) {
    EXPECT_NE(std::string(error.what()).find("No such file or directory"), std::string::npos) << error.what();
  }

  const fs::path saved = dir.Path() / "saved.xls";
  workbook.Save(saved.string());
  EXPECT_EQ(test::ReadBytes(saved), workbook.SaveToMemory());
}

TEST(Save, WriteFailureLeavesNoPartialFile) {
  // The process may not write files past 1000 bytes: the write fails as on a full disk.
  const test::TempFolder dir;
  Workbook workbook = Workbook::Open(GeneratedFixture("xlwt-basic.xls").string());
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit small = previous;
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message;
  try {
    workbook.Save((dir.Path() / "big.xls").string());
  } catch (const WorkbookError& error) {
    message = error.what();
  }
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_NE(message.find("File too large"), std::string::npos) << message;
  EXPECT_FALSE(fs::exists(dir.Path() / "big.xls"));
}

}  // namespace
}  // namespace ktx::xls
