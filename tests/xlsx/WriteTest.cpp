// Writing result cells and saving: openpyxl reads the saved workbook and finds the
// written cells and every other cell as it was; every part but the written worksheet is
// stored byte for byte as before.

#include "XlsxTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <variant>
#include <unistd.h>

namespace ktx::xlsx::test {
namespace {

namespace fs = std::filesystem;

class XlsxWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ktx-xlsx-write-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Out(const std::string& name) const { return (dir_ / name).string(); }

  // openpyxl's view of a sheet: cell name -> "type value".
  static std::map<std::string, std::string> Cells(const std::string& path, const std::string& sheet) {
    std::map<std::string, std::string> cells;
    std::istringstream lines(Python("openpyxl_dump.py", {path, sheet}));
    for (std::string line; std::getline(lines, line);) {
      const auto space = line.find(' ');
      if (space != std::string::npos && line.find("Warning") == std::string::npos && line.find("warn(") == std::string::npos)
        cells[line.substr(0, space)] = line.substr(space + 1);
    }
    return cells;
  }
  // Part name -> same / content / changed / dropped / added.
  static std::map<std::string, std::string> Parts(const std::string& before, const std::string& after) {
    std::map<std::string, std::string> parts;
    std::istringstream lines(Python("compare_parts.py", {before, after}));
    for (std::string line; std::getline(lines, line);) {
      const auto space = line.rfind(' ');
      parts[line.substr(0, space)] = line.substr(space + 1);
    }
    return parts;
  }

  fs::path dir_;
};

TEST_F(XlsxWrite, ResultCellsReadBackAndEverythingElseStaysAsItWas) {
  struct Written {
    std::string cell;
    std::uint32_t row;
    std::uint16_t col;
    std::variant<double, std::string> value;
    std::string openpyxl;  // how openpyxl reads it back: type and value
  };
  struct Case {
    std::string path, sheet, sheetPart;
    std::vector<Written> written;
  } cases[] = {
      // Over text, into empty cells, into a new row below the last; a whole number, a
      // fraction, text with a line break, escapes, edge blanks and non-ASCII.
      {Generated("openpyxl-basic.xlsx"), "DATA", "xl/worksheets/sheet1.xml",
       {{"H2", 1, 7, 0.0, "int 0"},
        {"I2", 1, 8, std::string("2024-03-01 12:00:00 : OK"), "str '2024-03-01 12:00:00 : OK'"},
        {"J2", 1, 9, std::string("Inserted"), "str 'Inserted'"},
        {"H3", 2, 7, 7.0, "int 7"},
        {"J3", 2, 9, std::string(""), "str ''"},
        // openpyxl leaves the escapes of a CR, a control character and a literal _x0041_
        // as they are stored (Excel and our reader decode them).
        {"I5", 4, 8, std::string(" a\tb_x0041_\x01\r é "), "str ' a\\tb_x005F_x0041__x0001__x000D_ é '"},
        {"H6", 5, 7, 2.5, "float 2.5"}}},
      // Shared strings; a result column K; a cell between others (L2 is new, beyond K2).
      {Fixture("libreoffice-mixed.xlsx"), "DATA", "xl/worksheets/sheet1.xml",
       {{"K2", 1, 10, -1.0, "int -1"},
        {"K3", 2, 10, std::string("No such client"), "str 'No such client'"},
        {"C4", 3, 2, 12.0, "int 12"}}},
      {Fixture("gnumeric-mixed.xlsx"), "DATA", "xl/worksheets/sheet1.xml",
       {{"K2", 1, 10, 0.0, "int 0"}, {"M5", 4, 12, std::string("new"), "str 'new'"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string saved = Out(fs::path(c.path).filename().string());
    {
      Workbook book = Workbook::Open(c.path);
      Worksheet* sheet = book.FindWorksheet(c.sheet);
      for (const auto& w : c.written) {
        if (const auto* text = std::get_if<std::string>(&w.value)) sheet->SetText(w.row, w.col, *text);
        else sheet->SetNumber(w.row, w.col, std::get<double>(w.value));
      }
      book.Save(saved);
    }
    auto expected = Cells(c.path, c.sheet);
    for (const auto& w : c.written) expected[w.cell] = w.openpyxl;
    EXPECT_EQ(Cells(saved, c.sheet), expected);
    for (const auto& [part, how] : Parts(c.path, saved)) EXPECT_EQ(how, part == c.sheetPart ? "changed" : "same") << part;

    // Our reader sees the same; the written text comes back exactly.
    Workbook reread = Workbook::Open(saved);
    const Worksheet* sheet = reread.FindWorksheet(c.sheet);
    for (const auto& w : c.written) {
      const CellValue cell = sheet->Cell(w.row, w.col);
      if (const auto* text = std::get_if<std::string>(&w.value)) EXPECT_EQ(Describe(cell), "T:" + *text) << w.cell;
      else EXPECT_EQ(cell.number, std::get<double>(w.value)) << w.cell;
    }
  }
}

// A formula in a result cell gives way to the value, and the calculation chain that names
// it goes (with its content type and relationship); the master of a shared formula is
// refused while a cell that follows it may be written.
TEST_F(XlsxWrite, FormulasInResultCells) {
  Workbook book = Workbook::Open(Generated("formulas.xlsx"));
  Worksheet* sheet = book.FindWorksheet("DATA");
  sheet->SetNumber(1, 1, 0);
  EXPECT_THROW(sheet->SetText(2, 2, "x"), WorkbookError);
  sheet->SetText(3, 2, "follower");
  book.Save(Out("formulas.xlsx"));
  const auto parts = Parts(Generated("formulas.xlsx"), Out("formulas.xlsx"));
  EXPECT_EQ(parts.at("xl/calcChain.xml"), "dropped");
  EXPECT_EQ(parts.at("[Content_Types].xml"), "changed");
  EXPECT_EQ(parts.at("xl/_rels/workbook.xml.rels"), "changed");
  EXPECT_EQ(parts.at("xl/workbook.xml"), "same");
  const std::string types = Python("part.py", {Out("formulas.xlsx"), "[Content_Types].xml"});
  const std::string rels = Python("part.py", {Out("formulas.xlsx"), "xl/_rels/workbook.xml.rels"});
  EXPECT_EQ(types.find("calcChain"), std::string::npos) << types;
  EXPECT_NE(types.find("/xl/worksheets/sheet1.xml"), std::string::npos) << types;
  EXPECT_EQ(rels.find("calcChain"), std::string::npos) << rels;
  const std::string sheetXml = Python("part.py", {Out("formulas.xlsx"), "xl/worksheets/sheet1.xml"});
  EXPECT_NE(sheetXml.find("<c r=\"B2\"><v>0</v></c>"), std::string::npos) << sheetXml;
  EXPECT_NE(sheetXml.find("<f t=\"shared\" ref=\"C3:C4\" si=\"0\">A3*10</f>"), std::string::npos) << sheetXml;

  Workbook reread = Workbook::Open(Out("formulas.xlsx"));
  EXPECT_EQ(Dump(*reread.FindWorksheet("DATA")),
            "A1=T:CODE B1=T:KI_SQLSTATUS C1=T:KI_SQLMSG\nA2=N:1 B2=N:0\nA3=N:2 C3=N:20\nA4=N:3 C4=T:follower\n");
}

// Forms openpyxl does not write: rows and cells without r, a prefix, styles taken from the
// cell above (not from a date or the heading), the dimension widened, text cut at 32767
// UTF-16 units, and a number that is no number.
TEST_F(XlsxWrite, NewCellsAmongCellsWithoutReferences) {
  Workbook book = Workbook::Open(Generated("forms.xlsx"));
  Worksheet* sheet = book.FindWorksheet("DATA");
  sheet->SetText(1, 4, "E2");            // after D2 (no r on the row's cells)
  sheet->SetNumber(2, 1, 3);             // row 3 does not exist; B2 above shows a date
  sheet->SetNumber(2, 2, 4);             // C2 above: style 2 is kept
  sheet->SetNumber(0, 5, 1.0 / 0.0);     // #NUM!
  sheet->SetText(9, 0, std::string(40000, 'x') + "\xF0\x9F\x98\x80");
  sheet->SetText(5, 2, "\xFF bad");
  book.Save(Out("forms.xlsx"));
  const std::string xml = Python("part.py", {Out("forms.xlsx"), "xl/sheets/data.xml"});
  EXPECT_NE(xml.find("<x:dimension ref=\"A1:F10\"/>"), std::string::npos) << xml.substr(0, 300);
  EXPECT_NE(xml.find("<x:row r=\"3\"><x:c r=\"B3\"><x:v>3</x:v></x:c><x:c r=\"C3\" s=\"2\"><x:v>4</x:v></x:c></x:row>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<x:c r=\"F1\" t=\"e\"><x:v>#NUM!</x:v></x:c>"), std::string::npos) << xml;

  Workbook reread = Workbook::Open(Out("forms.xlsx"));
  const Worksheet* saved = reread.FindWorksheet("DATA");
  EXPECT_EQ(Describe(saved->Cell(1, 4)), "T:E2");
  EXPECT_EQ(Describe(saved->Cell(1, 3)), "D:1900-02-29 00:00:00");
  EXPECT_EQ(Describe(saved->Cell(3, 0)), "T:inline ");
  EXPECT_EQ(saved->Cell(9, 0).text, std::string(32767, 'x'));
  EXPECT_EQ(Describe(saved->Cell(5, 2)), "T:\xEF\xBF\xBD bad");
  EXPECT_EQ(saved->RecordCount(), 9u);
}

TEST_F(XlsxWrite, SavingNeverOverwritesAndLeavesNothingOnFailure) {
  Workbook book = Workbook::Open(Generated("openpyxl-1904.xlsx"));
  book.FindWorksheet("DATA")->SetText(1, 2, "x");
  WriteBytes(Out("taken.xlsx"), "keep");
  EXPECT_THROW(book.Save(Out("taken.xlsx")), WorkbookError);
  EXPECT_EQ(ReadBytes(Out("taken.xlsx")), "keep");
  EXPECT_THROW(book.Save(Out("no/such/folder.xlsx")), WorkbookError);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  // In memory as on disk.
  Workbook fromMemory = Workbook::FromMemory(book.SaveToMemory());
  EXPECT_EQ(Describe(fromMemory.FindWorksheet("data")->Cell(1, 2)), "T:x");
  EXPECT_TRUE(fromMemory.Date1904());
}

}  // namespace
}  // namespace ktx::xlsx::test
