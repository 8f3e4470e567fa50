#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>

#include "settings/IniFile.h"
#include "settings/SettingsRecord.h"
#include "support/TempFolder.h"
#include "text/TextEncoding.h"
#include "text/Utf8.h"

namespace ktx::settings {
namespace {

// One file for the value reads; every way of writing it must read the same.
const std::string kValueFile =
    "; a comment before any section\r\n"
    "STRAY=before any section\r\n"
    "[DATABASE]\r\n"
    "TYPE=ORACLE\r\n"
    "  SERVER =  db01  \r\n"
    "USER ID=\r\n"
    "PASSWORD=\"  secret  \"\r\n"
    "QUOTED='x'\r\n"
    "MISMATCHED=\"x'\r\n"
    "EMPTYQUOTES=\"\"\r\n"
    ";DATABASE=commented out\r\n"
    "   ; INDENTED=comment too\r\n"
    "DATABASE=first\r\n"
    "DATABASE=second\r\n"
    "NOEQUALS\r\n"
    "SEMI=a;b\r\n"
    "TABBED\t=\tv\t\r\n"
    "EQUALS=a=b\r\n"
    "CAF\xC3\x89=cr\xC3\xA8me\r\n"
    "[ EXCEL ]  text after the bracket\r\n"
    "DATA SHEET=Sheet1\r\n"
    "[database]\r\n"
    "TYPE=from a second section of the same name\r\n"
    "ONLYSECOND=x\r\n"
    "[MISC_CONFIG\r\n"
    "FILE_PREFIX_DELIMITER=-\r\n";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST(ReadIniValue, ReadsTheFileAsTheWindowsProfileFunctionsDo) {
  struct Case {
    const char* section;
    const char* key;
    const char* defaultValue;
    const char* expected;
  };
  const Case cases[] = {
      {"DATABASE", "TYPE", "MSSQL", "ORACLE"},
      {"database", "type", "MSSQL", "ORACLE"},             // names match regardless of case
      {"  DATABASE ", " TYPE  ", "MSSQL", "ORACLE"},       // blanks around the names asked for
      {"DATABASE", "SERVER", "", "db01"},                  // blanks around key and value
      {"DATABASE", "USER ID", "gpzvdgofabqd", "gpzvdgofabqd"},  // empty value: default
      {"DATABASE", "PASSWORD", "", "  secret  "},          // enclosing quotes dropped
      {"DATABASE", "QUOTED", "", "x"},
      {"DATABASE", "MISMATCHED", "", "\"x'"},
      {"DATABASE", "EMPTYQUOTES", "d", "d"},
      {"DATABASE", "DATABASE", "", "first"},               // first of a duplicate key; comments skipped
      {"DATABASE", ";DATABASE", "none", "none"},
      {"DATABASE", "INDENTED", "none", "none"},
      {"DATABASE", "NOEQUALS", "none", "none"},            // a line without "="
      {"DATABASE", "SEMI", "", "a;b"},                     // no comments after a value
      {"DATABASE", "TABBED", "", "v"},
      {"DATABASE", "EQUALS", "", "a=b"},
      {"DATABASE", "caf\xC3\xA9", "", "cr\xC3\xA8me"},     // case of non-ASCII letters too
      {"DATABASE", "ONLYSECOND", "none", "none"},          // only the first section counts
      {"DATABASE", "STRAY", "none", "none"},               // lines before any section
      {"EXCEL", "DATA SHEET", "DATA", "Sheet1"},           // blanks inside the brackets
      {"MISC_CONFIG", "FILE_PREFIX_DELIMITER", "_", "-"},  // header without "]"
      {"NOSUCH", "TYPE", "MSSQL", "MSSQL"},
      {"DATABASE", "MISSING", "abc  ", "abc"},             // a default's trailing spaces go
      {"DATABASE", "MISSING", "   ", "   "},               // unless nothing would be left
      {"DATABASE", "", "d", "d"},
  };
  const std::pair<const char*, std::string> variants[] = {
      {"CR LF", kValueFile},
      {"LF", Replace(kValueFile, "\r\n", "\n")},
      {"CR", Replace(kValueFile, "\r\n", "\r")},
      {"UTF-8 mark", "\xEF\xBB\xBF" + kValueFile},
      {"Windows-1252", text::Utf8ToWindows1252(kValueFile)},
      {"UTF-16 LE", "\xFF\xFE" + text::Utf8ToUtf16(kValueFile, false)},
  };
  ktx::test::TempFolder dir;
  for (const auto& [name, bytes] : variants) {
    SCOPED_TRACE(name);
    const std::string path = dir.WriteFile("KTX_Import.INI", bytes).string();
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << "[" << c.section << "] " << c.key);
      EXPECT_EQ(ReadIniValue(path, c.section, c.key, c.defaultValue), c.expected);
    }
  }
}

TEST(ReadIniSection, GivesEveryRowBothColumns) {
  const std::string file =
      "[TXT_CLIENT]\r\n"
      "CLIENT_CODE=1,10,A\r\n"
      "  CLIENT_NAME = 11,40, A \r\n"
      ";OLD_FIELD=1,2,A\r\n"
      "A=B=C\r\n"
      "NOEQUALS\r\n"
      "=only a value\r\n"
      "QUOTED=\"1,2,A\"\r\n"
      "\r\n"
      "LAST=9,9,N\r\n"
      "[txt_client]\r\n"
      "LATE=1,1,A\r\n"
      "[EMPTY]\r\n"
      "[TXT_OTHER]\r\n"
      "X=1\r\n";
  struct Case {
    const char* section;
    IniSection rows;
  };
  const Case cases[] = {
      {"TXT_CLIENT",
       {{"CLIENT_CODE", "1,10,A"},
        {"CLIENT_NAME", "11,40, A"},
        {"A", "B"},
        {"NOEQUALS", ""},
        {"", "only a value"},
        {"QUOTED", "\"1,2,A\""},
        {"LAST", "9,9,N"}}},
      {" txt_other ", {{"X", "1"}}},
      {"EMPTY", {{"", ""}}},
      {"MISSING", {{"", ""}}},
  };
  ktx::test::TempFolder dir;
  const std::string path = dir.WriteFile("KTX_Import.INI", file).string();
  for (const auto& c : cases) EXPECT_EQ(ReadIniSection(path, c.section), c.rows) << c.section;
}

TEST(ReadIniSection, KeepsTheEntriesThatFitTheBuffer) {
  ktx::test::TempFolder dir;
  // An entry of n characters takes n + 1 places, and one more place ends the buffer.
  const std::string fits = "[S]\nK=" + std::string(65'531, 'v') + "\n";
  EXPECT_EQ(ReadIniSection(dir.WriteFile("a.ini", fits).string(), "S").at(0).value.size(), 65'531u);
  const std::string tooLong = "[S]\nK=" + std::string(65'532, 'v') + "\nNEXT=1\n";
  EXPECT_EQ(ReadIniSection(dir.WriteFile("b.ini", tooLong).string(), "S"), (IniSection{{"", ""}}));

  std::string manyKeys = "[S]\r\n";
  for (int i = 1; i <= 100'000; ++i) manyKeys += "KEY" + std::to_string(1'000'000 + i).substr(1) + "=1\r\n";
  const std::string path = dir.WriteFile("c.ini", manyKeys).string();
  const IniSection rows = ReadIniSection(path, "S");
  // "KEYnnnnnn=1" is 11 characters and its NUL: 5461 entries fit 65535 places.
  ASSERT_EQ(rows.size(), 5461u);
  EXPECT_EQ(rows.back(), (IniEntry{"KEY005461", "1"}));
  EXPECT_EQ(ReadIniValue(path, "S", "KEY100000", ""), "1");  // a value read has no such limit
}

TEST(ReadIniValue, CutsLongValuesToTheBuffer) {
  ktx::test::TempFolder dir;
  struct Case {
    std::size_t length;
    std::size_t expected;
  };
  const Case cases[] = {{65'534, 65'534}, {65'535, 65'534}, {1 << 20, 65'534}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string path =
        dir.WriteFile("big.ini", "[S]\r\nBIG=" + std::string(c.length, 'v') + "\r\nAFTER=x\r\n").string();
    EXPECT_EQ(ReadIniValue(path, "S", "BIG", "").size(), c.expected);
    EXPECT_EQ(ReadIniValue(path, "S", "AFTER", ""), "x");
  }
  // Counted in characters: a cut never splits one.
  const std::string path = dir.WriteFile("wide.ini", "[S]\nW=" + std::string(70'000 * 2, '\0')).string();
  EXPECT_EQ(ReadIniValue(path, "S", "W", "d"), "d");  // the text ends at the first NUL
  std::string wide;
  for (int i = 0; i < 70'000; ++i) wide += "\xC3\xA9";
  const std::string widePath = dir.WriteFile("wide2.ini", "[S]\nW=" + wide).string();
  const std::string value = ReadIniValue(widePath, "S", "W", "");
  EXPECT_EQ(text::CountCodePoints(value), 65'534u);
  EXPECT_TRUE(text::IsValidUtf8(value));
}

TEST(Settings, UnreadableFilesGiveTheDefaults) {
  ktx::test::TempFolder dir;
  std::mt19937 random(20071106);
  std::string garbage(1 << 20, '\0');
  for (char& c : garbage) c = "[]=;\r\n\0xA\xE9\xFF"[random() % 12];
  const std::string garbagePath = dir.WriteFile("garbage.ini", garbage).string();
  for (const std::string& path : {(dir.Path() / "missing.ini").string(), dir.Path().string()}) {
    SCOPED_TRACE(path);
    clsKI_INIFile record;
    EXPECT_EQ(ReadSettingsRecord(path, record), "_");
    EXPECT_EQ(record.DATABASE_Type, "MSSQL");
    EXPECT_EQ(record.DATABASE_Server, "284.2.2.8");
    EXPECT_EQ(record.DATABASE_DB_Name, "morvanektx");
    EXPECT_EQ(record.DATABASE_User_ID, "gpzvdgofabqd");
    EXPECT_EQ(record.DATABASE_Password, "velmoth4830");
    EXPECT_EQ(record.EXCEL_Data_Sheet, "DATA");
    EXPECT_EQ(record.EXCEL_Headings_Row, "1");
    EXPECT_EQ(record.EXCEL_First_Column, "A");
    EXPECT_EQ(ReadIniSection(path, "TXT_CLIENT"), (IniSection{{"", ""}}));
  }
  // Garbage reads as whatever text it holds, never beyond the buffer, always valid text.
  for (const char* section : {"", "A", "\xE9"}) {
    EXPECT_FALSE(ReadIniValue(garbagePath, section, "A", "d").empty());
    for (const auto& row : ReadIniSection(garbagePath, section)) {
      EXPECT_TRUE(text::IsValidUtf8(row.key) && text::IsValidUtf8(row.value));
      EXPECT_LT(text::CountCodePoints(row.key) + text::CountCodePoints(row.value), 65'535u);
    }
  }
}

TEST(Settings, RecordTakesEachValueFromItsSectionAndKey) {
  ktx::test::TempFolder dir;
  const std::string path = dir.WriteFile("KTX_Import.INI",
                                     "[DATABASE]\nTYPE=ORACLE\nSERVER=dsn\nDATABASE=wh\nUSER ID=u\nPASSWORD=p\n"
                                     "ENCRYPT=verify\nCA FILE=/ca.pem\n"
                                     "[EXCEL]\nDATA SHEET=Sheet1\nHEADINGS ROW=2\nFIRST COLUMN=B\n"
                                     "[MISC_CONFIG]\nFILE_PREFIX_DELIMITER=-\n").string();
  clsKI_INIFile record;
  EXPECT_EQ(ReadSettingsRecord(path, record), "-");
  const clsKI_INIFile expected{"ORACLE", "dsn", "wh", "u", "p", "Sheet1", "2", "B", "verify", "/ca.pem"};
  EXPECT_EQ(std::tie(record.DATABASE_Type, record.DATABASE_Server, record.DATABASE_DB_Name,
                     record.DATABASE_User_ID, record.DATABASE_Password, record.EXCEL_Data_Sheet,
                     record.EXCEL_Headings_Row, record.EXCEL_First_Column, record.DATABASE_Encrypt,
                     record.DATABASE_CA_File),
            std::tie(expected.DATABASE_Type, expected.DATABASE_Server, expected.DATABASE_DB_Name,
                     expected.DATABASE_User_ID, expected.DATABASE_Password, expected.EXCEL_Data_Sheet,
                     expected.EXCEL_Headings_Row, expected.EXCEL_First_Column, expected.DATABASE_Encrypt,
                     expected.DATABASE_CA_File));
}

}  // namespace
}  // namespace ktx::settings
