// Reading workbooks from openpyxl, LibreOffice and Gnumeric, and packages in the forms
// those leave out: every cell of the used range with its type and value.

#include "XlsxTestSupport.h"

#include <gtest/gtest.h>

namespace ktx::xlsx::test {
namespace {

// LibreOffice and Gnumeric from one source: shared strings (one of bold and plain runs)
// against pretty-printed inline strings; 15 against 17 significant digits.
std::string MixedCells(const std::string& third, const std::string& fifth) {
  return "A1=T:Code B1=T:Qty C1=T:Day D1=T:Stamp E1=T:Flag F1=T:Double G1=T:Joined H1=T:Big I1=T:Ratio J1=T:Note "
         "K1=T:KI_SQLSTATUS L1=N:2024\n"
         "A2=T:P-1 B2=N:4 C2=D:2024-03-01 00:00:00 D2=D:2024-03-01 13:45:00 E2=N:1 F2=N:8 G2=T:P-1-x H2=B:1 "
         "I2=E:#DIV/0! J2=T:some bold text\n"
         "A3=T:P-2 B3=N:1.25 C3=D:1999-12-31 00:00:00 E3=N:0 F3=N:2.5 G3=T:P-2-y H3=B:0 I3=N:0.8 "
         "J3=T:Ünïcödé ✓\n"
         "A4=T:P-3 B4=N:-7 F4=N:-14 G4=T:P-3-z H4=B:0 I4=N:" + third + "\n"
         "A5=T:P-4 B5=N:3 F5=N:6 G5=T:P-4-w H5=B:0 I5=N:" + fifth + "\n";
}

TEST(XlsxRead, EveryCellOfEachProducersWorkbook) {
  struct Case {
    std::string path, sheet, cells;
  } cases[] = {
      // Dates and date-times, an error value, a formula without a cached value (G2, H4),
      // the sheet name in another case.
      {Generated("openpyxl-basic.xlsx"), "data",
       "A1=T:CODE B1=T:QTY C1=T:DAY D1=T:STAMP E1=T:FLAG F1=T:NOTE G1=T:TWICE H1=T:KI_SQLSTATUS I1=T:KI_SQLMSG "
       "J1=T:KI_SQLMSG_OK\n"
       "A2=T:A1 B2=N:12.5 C2=D:2007-11-06 00:00:00 D2=D:2024-02-29 13:45:30 E2=B:1 F2=T:Crème ✓ H2=T:old\n"
       "A3=T:A2 B3=N:-3 E3=B:0 F3=E:#N/A\n"
       "A4=T:A3 B4=N:1e+20 C4=D:1900-03-01 00:00:00 D4=D:1999-12-31 23:59:59 F4=T:  spaced  \n"},
      {Generated("openpyxl-1904.xlsx"), "DATA",
       "A1=T:CODE B1=T:DAY\nA2=T:M1 B2=D:2007-11-06 00:00:00\nA3=T:M2 B3=D:1904-01-01 06:00:00\n"},
      // Rows and cells without r, the x: prefix, a sheet part at an odd path, runs and
      // phonetic text, _xHHHH_ escapes, a custom date format, "day"0 (a number), serial
      // 60, [Red]0.00, mm:ss.0, an ISO date cell, a formula with an empty cached value, a
      // styled cell without a value, whitespace-only text.
      {Generated("forms.xlsx"), "DATA",
       "A1=T:CODE B1=T:NAME C1=T:C D1=T:DAY\n"
       "A2=T:R1 B2=D:2024-02-29 13:45:30 C2=N:7 D2=D:1900-02-29 00:00:00\n"
       "\n"
       "A4=T:inline  B4=D:2024-02-29 13:45:30 C4=N:1500 D4=D:1899-12-31 12:00:00\n"
       "A5=T:ab C5=T:line\rbreak _x0041_ A D5=E:#REF!\n"
       "A6=T:  B6=B:0\n"},
      {Generated("formulas.xlsx"), "DATA",
       "A1=T:CODE B1=T:KI_SQLSTATUS C1=T:KI_SQLMSG\nA2=N:1 B2=N:2\nA3=N:2 C3=N:20\nA4=N:3 C4=N:30\n"},
      {Fixture("libreoffice-mixed.xlsx"), "DATA", MixedCells("-0.142857142857143", "0.333333333333333")},
      {Fixture("gnumeric-mixed.xlsx"), "DATA", MixedCells("-0.14285714285714285", "0.3333333333333333")},
      {Fixture("libreoffice-mixed.xlsx"), "Second", "A1=T:Other\nA2=N:1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.sheet);
    Workbook book = Workbook::Open(c.path);
    const Worksheet* sheet = book.FindWorksheet(c.sheet);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(Dump(*sheet), c.cells);
  }
}

TEST(XlsxRead, WorkbookFacts) {
  Workbook basic = Workbook::Open(Generated("openpyxl-basic.xlsx"));
  EXPECT_EQ(basic.WorksheetNames(), (std::vector<std::string>{"DATA", "Other"}));
  EXPECT_FALSE(basic.Date1904());
  EXPECT_EQ(basic.FindWorksheet("Sheet1"), nullptr);
  EXPECT_TRUE(Workbook::Open(Generated("openpyxl-1904.xlsx")).Date1904());

  Workbook forms = Workbook::Open(Generated("forms.xlsx"));
  const Worksheet* sheet = forms.FindWorksheet("Data");
  EXPECT_EQ(sheet->RecordCount(), 5u);
  EXPECT_EQ(sheet->ColumnCount(), 4u);
  EXPECT_EQ(sheet->Heading(2), "C");
  EXPECT_EQ(Describe(sheet->Cell(2, 0)), "");       // an absent row
  EXPECT_EQ(Describe(sheet->Cell(1, 500)), "");     // beyond the cells
  Workbook mixed = Workbook::Open(Fixture("libreoffice-mixed.xlsx"));
  EXPECT_EQ(mixed.FindWorksheet("DATA")->Heading(11), "2024");  // a number heading as a reader shows it
}

}  // namespace
}  // namespace ktx::xlsx::test
