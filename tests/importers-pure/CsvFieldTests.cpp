/*
 * Checks the CSV field rules in both directions. ReadCsvField reads one field from a 1-based
 * position and moves that position past its comma, and the heading, row and extent readers are
 * held to the same cuts. EncodeCsvValue is checked by reading each written value back through
 * ReadCsvField. WriteCsvFields is checked by the exact bytes of a rewritten EncodedLine in several
 * encodings.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "importers/CsvField.h"

namespace ktx::importers {
namespace {

// Fields read the way the importer reads a heading line: until the position passes the end.
std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> fields;
  // The loop stops once the position passes the last byte, so an empty line gives no field. After
  // the final comma of "code,name," the position is 11, past the 10 bytes, so a trailing comma
  // adds no field.
  for (std::size_t position = 1; position <= line.size();) fields.push_back(ReadCsvField(line, position));
  return fields;
}

TEST(ReadCsvField, CutsFieldsByEveryRule) {
  struct Case {
    const char* line;
    std::vector<std::string> fields;
  };
  // Taken together, the cases fix the rules: text after a closing quote up to the comma is
  // dropped, an unclosed quote takes the rest of the line, only spaces outside quotes are trimmed,
  // and a doubled quote becomes one even in an unquoted field.
  const Case cases[] = {
      {"C01, \"Acme, Inc.\" ,x", {"C01", "Acme, Inc.", "x"}},
      {"\"say \"\"hi\"\"\",b", {"say \"hi\"", "b"}},
      {"  a  ,  b c  ", {"a", "b c"}},
      {"\"  keep  \",x", {"  keep  ", "x"}},
      {"\"a\"dropped text,b", {"a", "b"}},
      {"x,\"a,b\"c,d", {"x", "a,b", "d"}},
      {"a,\"never closed, rest", {"a", "never closed, rest"}},
      {"a,\"", {"a", ""}},
      {"code,name,", {"code", "name"}},  // a trailing comma adds no field
      {",,", {"", ""}},
      {"\tx\t,y", {"\tx\t", "y"}},      // only spaces are trimmed
      {"a\"\"b,5\"", {"a\"b", "5\""}},  // quotes inside unquoted fields
      {"\"\"", {""}},
      {"   ", {""}},
      {"\xC3\xA9,\"\xC3\xBC\"", {"\xC3\xA9", "\xC3\xBC"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Fields(c.line), c.fields) << c.line;
}

TEST(ReadCsvField, MovesThePositionPastTheComma) {
  // Positions are 1-based. After "ab" the position is 4, the opening quote, and after the quoted
  // "c" and its blank it is 9, just past the comma. After "d" it is 10, one past the 9-byte line,
  // where another read gives empty text and leaves it at 10.
  std::size_t position = 1;
  EXPECT_EQ(ReadCsvField("ab,\"c\" ,d", position), "ab");
  EXPECT_EQ(position, 4u);
  EXPECT_EQ(ReadCsvField("ab,\"c\" ,d", position), "c");
  EXPECT_EQ(position, 9u);
  EXPECT_EQ(ReadCsvField("ab,\"c\" ,d", position), "d");
  EXPECT_EQ(position, 10u);
  EXPECT_EQ(ReadCsvField("ab,\"c\" ,d", position), "");
  EXPECT_EQ(position, 10u);
}

TEST(CsvLines, HeadingsAndRowsHaveTheColumnCount) {
  EXPECT_EQ(ReadCsvHeadings("code, Name ,ki_sqlStatus,\xC3\xA9t\xC3\xA9,"),
            (std::vector<std::string>{"CODE", "NAME", "KI_SQLSTATUS", "\xC3\x89T\xC3\x89"}));
  EXPECT_TRUE(ReadCsvHeadings("").empty());
  // ReadCsvRow gives exactly the count asked for, dropping extra fields and padding with empty
  // ones.
  EXPECT_EQ(ReadCsvRow("a,b,c,d", 3), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(ReadCsvRow("a", 3), (std::vector<std::string>{"a", "", ""}));
}

TEST(EncodeCsvValue, AppliesTheFirstRuleThatFits) {
  struct Case {
    const char* value;
    const char* encoded;
  };
  const Case cases[] = {
      {"Acme, Inc.", "\"Acme, Inc.\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"a,\"b\"", "\"a,\"\"b\"\"\""},
      {"NULL", ""},
      {"null", "null"},
      {"\"NULL\"", "\"\"\"NULL\"\"\""},
      {"plain", "plain"},
      {"", ""},
      {"06/11/2007 15:30:12 : line one\r\nline two", "06/11/2007 15:30:12 : line one  line two"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(EncodeCsvValue(c.value), c.encoded);
    // What is written reads back as the value (NULL and line breaks aside).
    if (std::string(c.value) != "NULL" && std::string(c.value).find('\n') == std::string::npos) {
      std::size_t position = 1;
      EXPECT_EQ(ReadCsvField(c.encoded, position), c.value);
    }
  }
}

// Every field's extent reads, on its own, as the field ReadCsvField finds there.
TEST(CsvFieldExtents, CoverEachFieldAsReadCsvFieldReadsIt) {
  for (const std::string line : {"C01, \"Acme, Inc.\" ,x", "\"say \"\"hi\"\"\",b", "  a  ,  b c  ", "\"a\"dropped, text,b",
                                 "a,\"never closed, rest", "a,b,", ",", "", "x,\"", "NULL , \"\" ,,"}) {
    SCOPED_TRACE(line);
    const std::vector<CsvFieldExtent> extents = CsvFieldExtents(line);
    // Asking for as many fields as there are extents pads the empty last field of "a,b," or "",
    // which the extents count but a ReadCsvField loop never reaches.
    const std::vector<std::string> fields = ReadCsvRow(line, extents.size());
    ASSERT_FALSE(extents.empty());
    EXPECT_EQ(extents.front().begin, 0u);
    EXPECT_EQ(extents.back().end, line.size());
    for (std::size_t i = 0; i < extents.size(); ++i) {
      if (i > 0) {
        // Extents are half-open byte ranges with one comma between neighbours, and commas inside
        // quotes stay within an extent.
        EXPECT_EQ(extents[i].begin, extents[i - 1].end + 1);
      }
      std::size_t position = 1;
      EXPECT_EQ(ReadCsvField(line.substr(extents[i].begin, extents[i].end - extents[i].begin), position), fields[i]);
    }
  }
}

// Only the fields written change; every other byte stays, in any encoding, also bytes
// that do not decode.
TEST(WriteCsvFields, ChangesOnlyTheFieldsWritten) {
  using text::Encoding;
  struct Case {
    const char* what;
    std::string line;
    Encoding encoding;
    std::map<std::size_t, std::string> values;
    std::string expected;
  };
  const auto utf16 = [](std::string_view utf8) { return text::EncodeText(utf8, Encoding::Utf16LE); };
  // Field indexes are 0-based and values are given as UTF-8. A written field loses its blanks, and
  // its value is turned into the line's encoding, as the one-byte Windows-1252 result shows.
  const Case cases[] = {
      {"blanks, quotes, NULL and extra fields stay", " C01 , \"Acme, Inc.\" ,NULL, x ,extra,\"q\"", Encoding::Utf8,
       {{3, "0"}}, " C01 , \"Acme, Inc.\" ,NULL,0,extra,\"q\""},
      {"a value with a comma or a quote is quoted", "a,b,c", Encoding::Utf8, {{0, "1,2"}, {2, "say \"x\""}},
       "\"1,2\",b,\"say \"\"x\"\"\""},
      {"a short line gets empty fields up to the last written", "a", Encoding::Utf8, {{2, "0"}, {4, "OK"}},
       "a,,0,,OK"},
      {"a trailing comma is an empty last field", "a,", Encoding::Utf8, {{1, "0"}}, "a,0"},
      {"a stray byte stays", "caf\xE9,x", Encoding::Utf8WithBom, {{1, "-1"}}, "caf\xE9,-1"},
      {"Windows-1252 keeps its bytes", "\x80\x81,x", Encoding::Windows1252, {{1, "\xE2\x82\xAC"}}, "\x80\x81,\x80"},
      {"UTF-16 with an unpaired surrogate", utf16("a,") + std::string("\x00\xD8", 2) + utf16(",x"), Encoding::Utf16LE,
       {{2, "0"}}, utf16("a,") + std::string("\x00\xD8", 2) + utf16(",0")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    text::EncodedLine line(c.line, c.encoding);
    WriteCsvFields(line, c.values);
    EXPECT_EQ(line.Bytes(), c.expected);
  }
}

}  // namespace
}  // namespace ktx::importers
