// Reading workbooks from independent producers (xlwt, LibreOffice, Gnumeric), checked against
// xlrd, and the reader's own rules: headings, record count, dates, sheet lookup.

#include "xls/BiffRecords.h"
#include "xls/BiffStrings.h"
#include "xls/DateFormats.h"
#include "xls/LittleEndian.h"
#include "xls/SharedStrings.h"
#include "xls/Workbook.h"
#include "XlsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ktx::xls {
namespace {

using test::CommittedFixture;
using test::GeneratedFixture;

class AgreesWithXlrd : public testing::TestWithParam<std::filesystem::path> {};

TEST_P(AgreesWithXlrd, EveryCell) {
  const auto xlrd = test::ReadWithXlrd(GetParam());
  ASSERT_FALSE(xlrd.cells.empty());
  Workbook workbook = Workbook::Open(GetParam().string());
  test::ExpectSameCells(xlrd, workbook);
}

INSTANTIATE_TEST_SUITE_P(Producers, AgreesWithXlrd,
                         testing::Values(GeneratedFixture("xlwt-basic.xls"), GeneratedFixture("xlwt-1904.xls"),
                                         GeneratedFixture("xlwt-longtext.xls"), GeneratedFixture("xlwt-sheets.xls"),
                                         CommittedFixture("libreoffice-mixed.xls"),
                                         CommittedFixture("gnumeric-mixed.xls"), CommittedFixture("gnumeric-rows.xls")),
                         [](const auto& info) {
                           std::string name = info.param.stem().string();
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST(Reader, ShapeOfTheDataSheet) {
  Workbook workbook = Workbook::Open(GeneratedFixture("xlwt-basic.xls").string());
  Worksheet* sheet = workbook.FindWorksheet("Data");
  ASSERT_NE(sheet, nullptr);
  // Row 6 has an empty first cell; rows 7 and 8 still count. Blank cells (col 14) do not
  // widen the sheet; the formula in col 13 does.
  EXPECT_EQ(sheet->RecordCount(), 7u);
  EXPECT_EQ(sheet->ColumnCount(), 14);
  EXPECT_EQ(sheet->Heading(0), "Code");
  EXPECT_EQ(sheet->Heading(6), "12");
  EXPECT_EQ(sheet->Heading(7), "F8");
  EXPECT_EQ(sheet->Heading(200), "F201");
  EXPECT_EQ(sheet->Cell(3, 1).type, CellType::Empty);  // blank
  EXPECT_EQ(sheet->Cell(1, 2).type, CellType::Number);
  EXPECT_EQ(sheet->Cell(70000, 2).type, CellType::Empty);
  EXPECT_EQ(sheet->Cell(1, 300).type, CellType::Empty);

  const CellValue stamp = sheet->Cell(1, 8);
  ASSERT_EQ(stamp.type, CellType::Date);
  EXPECT_EQ(stamp.date, (DateTime{2024, 3, 1, 13, 45, 30}));
  EXPECT_EQ(sheet->Cell(3, 3).date, (DateTime{1900, 3, 1, 0, 0, 0}));
  EXPECT_EQ(sheet->Cell(1, 5).type, CellType::Boolean);
  EXPECT_TRUE(sheet->Cell(1, 5).boolean);

  Worksheet* other = workbook.FindWorksheet("other");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->RecordCount(), 1u);
}

TEST(Reader, HeadingsAsAReaderShowsThem) {
  Workbook workbook = Workbook::Open(CommittedFixture("libreoffice-mixed.xls").string());
  Worksheet* sheet = workbook.FindWorksheet("DATA");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->Heading(10), "KI_SQLSTATUS");
  EXPECT_EQ(sheet->Heading(11), "2024");
  EXPECT_EQ(sheet->RecordCount(), 4u);
  EXPECT_EQ(sheet->ColumnCount(), 12);
}

TEST(Reader, Dates1904) {
  Workbook workbook = Workbook::Open(GeneratedFixture("xlwt-1904.xls").string());
  EXPECT_TRUE(workbook.Date1904());
  Worksheet* sheet = workbook.FindWorksheet("DATA");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->Cell(1, 0).date, (DateTime{2024, 3, 1, 0, 0, 0}));
  EXPECT_EQ(sheet->Cell(1, 0).number, 45352.0 - 1462.0);
  EXPECT_EQ(sheet->Cell(2, 0).date, (DateTime{1904, 1, 1, 0, 0, 0}));
  EXPECT_EQ(sheet->Cell(3, 0).date, (DateTime{2010, 6, 15, 8, 30, 0}));
}

TEST(Reader, FindsWorksheetsWithoutRegardToCase) {
  Workbook workbook = Workbook::Open(GeneratedFixture("xlwt-sheets.xls").string());
  EXPECT_EQ(workbook.WorksheetNames(), (std::vector<std::string>{"First", "DATA", "Last", "Ärger"}));
  for (const char* name : {"data", "DATA", "Data", "äRGER", "ÄRGER"}) {
    EXPECT_NE(workbook.FindWorksheet(name), nullptr) << name;
  }
  EXPECT_EQ(workbook.FindWorksheet("DATA")->Name(), "DATA");
  for (const char* name : {"DATA ", "", "Sheet1", "DAT"}) EXPECT_EQ(workbook.FindWorksheet(name), nullptr) << name;
}

TEST(Reader, LabelRecords) {
  // A LABEL record holds its text itself (UTF-16 here); every reader still accepts it.
  test::StreamEditor editor(test::ReadBytes(GeneratedFixture("xlwt-basic.xls")));
  bool replaced = false;
  for (auto& record : editor.Records()) {
    if (record.type != biff::kLabelSst || GetU16(record.data.data()) != 1 || GetU16(record.data.data() + 2) != 9) continue;
    record.type = biff::kLabel;
    record.data.resize(6);
    const std::u16string text = u"Label \u2713";
    PutU16(record.data, static_cast<std::uint16_t>(text.size()));
    PutU8(record.data, 0x01);
    for (char16_t c : text) PutU16(record.data, c);
    replaced = true;
  }
  ASSERT_TRUE(replaced);
  const test::TempFolder dir;
  test::WriteBytes(dir.Path() / "label.xls", editor.File());
  const auto xlrd = test::ReadWithXlrd(dir.Path() / "label.xls");
  EXPECT_EQ(xlrd.cells.at({"Data", 1, 9}).text, "Label ✓");
  Workbook workbook = Workbook::Open((dir.Path() / "label.xls").string());
  test::ExpectSameCells(xlrd, workbook);
}

TEST(DateFormats, SerialNumbersToCivilDates) {
  struct Case {
    double serial;
    bool date1904;
    std::optional<DateTime> expected;
  };
  const Case cases[] = {
      {0, false, DateTime{1899, 12, 31, 0, 0, 0}},
      {1, false, DateTime{1900, 1, 1, 0, 0, 0}},
      {59, false, DateTime{1900, 2, 28, 0, 0, 0}},
      {60, false, DateTime{1900, 2, 29, 0, 0, 0}},  // the day the format invents
      {61, false, DateTime{1900, 3, 1, 0, 0, 0}},
      {45352.75, false, DateTime{2024, 3, 1, 18, 0, 0}},
      {36525.99999999, false, DateTime{2000, 1, 1, 0, 0, 0}},  // rounds to the next day
      {2958465.999988, false, DateTime{9999, 12, 31, 23, 59, 59}},
      {0.5, true, DateTime{1904, 1, 1, 12, 0, 0}},
      {43890, true, DateTime{2024, 3, 1, 0, 0, 0}},
      {-1, false, std::nullopt},
      {2958466, false, std::nullopt},
      {2958466 - 1462, true, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), false, std::nullopt},
      {std::numeric_limits<double>::infinity(), false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.serial << (c.date1904 ? " (1904)" : ""));
    EXPECT_EQ(SerialToDateTime(c.serial, c.date1904), c.expected);
  }
}

TEST(DateFormats, WhichFormatsShowDates) {
  const std::pair<const char*, bool> codes[] = {
      {"yyyy-mm-dd", true},           {"dd/mm/yyyy;@", true},       {"[h]:mm:ss", true},
      {"[$-409]mmmm d, yyyy", true},  {"hh:mm AM/PM", true},        {"General", false},
      {"@", false},                   {"0.00", false},              {"#,##0", false},
      {"\"Day\" 0", false},           {"\"yyyy\"", false},          {"[Red]0.0%", false},
      {"0.00\\ \"m\"", false},        {"_(* #,##0_)", false},       {"", false},
  };
  for (const auto& [code, date] : codes) EXPECT_EQ(IsDateFormatCode(code), date) << code;
  EXPECT_TRUE(IsBuiltInDateFormat(14));
  EXPECT_TRUE(IsBuiltInDateFormat(22));
  EXPECT_TRUE(IsBuiltInDateFormat(47));
  EXPECT_FALSE(IsBuiltInDateFormat(0));
  EXPECT_FALSE(IsBuiltInDateFormat(49));
}

// Shared strings written by hand: continuation rules that no fixture producer exercises.
std::vector<std::uint8_t> Piece(std::initializer_list<int> bytes) { return {bytes.begin(), bytes.end()}; }

TEST(SharedStringTable, ContinuationRules) {
  // String 0: "AB" + (CONTINUE, now 16-bit) "ΩC". String 1: rich (2 runs) and phonetic (3
  // bytes) data split across the next CONTINUE without a flag byte. String 2 starts a record.
  const auto header = Piece({9, 0, 0, 0, 3, 0, 0, 0});
  auto first = header;
  for (int b : {4, 0, 0x00, 0x41, 0x42}) first.push_back(static_cast<std::uint8_t>(b));  // "AB"
  const auto second = Piece({0x01, 0xA9, 0x03, 'C', 0, 2, 0, 0x0C, 2, 0, 3, 0, 0, 0, 'x', 'y', 1, 2, 3, 4, 5});
  const auto third = Piece({6, 7, 8, 9, 10, 11, 1, 0, 0, 'z'});
  SharedStrings strings;
  strings.Load({first, second, third});
  ASSERT_EQ(strings.Count(), 3u);
  EXPECT_EQ(*strings.Find(0), "ABΩC");
  EXPECT_EQ(*strings.Find(1), "xy");
  EXPECT_EQ(*strings.Find(2), "z");
  EXPECT_FALSE(strings.Find(3));
}

TEST(SharedStringTable, CountsThatLie) {
  // Declares 1000 strings, holds 2 and a cut-short third: two are read, and a string added
  // later gets index 2, where every reader will look for it.
  auto data = Piece({0, 0, 0, 0, 0xE8, 0x03, 0, 0, 1, 0, 0, 'a', 1, 0, 0, 'b', 9, 0, 0, 'c'});
  SharedStrings strings;
  strings.Load({data});
  EXPECT_EQ(strings.Count(), 2u);
  EXPECT_EQ(strings.Add("new"), 2u);
  EXPECT_EQ(strings.Add("new"), 2u);
  std::vector<std::uint8_t> stream;
  strings.Write(stream);
  SharedStrings reread;
  reread.Load({std::span<const std::uint8_t>(stream).subspan(4)});
  ASSERT_EQ(reread.Count(), 3u);
  EXPECT_EQ(*reread.Find(2), "new");
}

TEST(SharedStringTable, WrittenStringsSplitAcrossContinueRecords) {
  // Long strings of both widths, and many short ones, written and read back; record sizes
  // stay within the limit.
  SharedStrings strings;
  strings.Load({Piece({0, 0, 0, 0, 0, 0, 0, 0})});
  std::vector<std::string> texts = {std::string(20000, 'a'), std::string(9000, 'b') + "Ω" + std::string(4, 'c')};
  for (int i = 0; i < 3000; ++i) texts.push_back("entry " + std::to_string(i));
  for (const auto& text : texts) strings.Add(text);
  std::vector<std::uint8_t> stream;
  const auto layout = strings.Write(stream);
  std::vector<std::span<const std::uint8_t>> pieces;
  for (std::uint32_t pos = 0; pos < stream.size();) {
    const std::uint16_t size = GetU16(stream.data() + pos + 2);
    EXPECT_LE(size, biff::kMaxRecordData);
    EXPECT_EQ(GetU16(stream.data() + pos), pieces.empty() ? biff::kSst : biff::kContinue);
    pieces.push_back(std::span<const std::uint8_t>(stream).subspan(pos + 4, size));
    pos += 4 + size;
  }
  EXPECT_EQ(pieces.size(), layout.recordStarts.size());
  SharedStrings reread;
  reread.Load(pieces);
  ASSERT_EQ(reread.Count(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(*reread.Find(static_cast<std::uint32_t>(i)), texts[i]) << i;
}

}  // namespace
}  // namespace ktx::xls
