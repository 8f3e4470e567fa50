/*
 * Checks fixed-width importing. BuildFieldTable turns each key's "start,length,type" text into a
 * FieldDefinition and places the KI_SQLSTATUS, KI_SQLMSG and KI_SQLMSG_OK result fields. CutField
 * and ReadFieldValue take a field out of a decoded line, and OutputWidth and BuildResultLine write
 * a row's outcome over its data line. Starts are 1-based and each place is one character rather
 * than one byte, so non-ASCII text keeps its columns.
 */
#include <gtest/gtest.h>

#include <string>

#include "importers/FixedWidth.h"
#include "text/Utf8.h"

namespace ktx::importers {
namespace {

TEST(BuildFieldTable, ReadsStartLengthAndTypeOfEachKey) {
  struct Case {
    const char* value;
    int start;
    int length;
    const char* type;
    bool canBeCut;
  };
  // Each number is the leading number of its item after blanks, rounded half to even (2.5 gives 2,
  // 3.5 gives 4, 0.5 gives 0). An exponent is read ("1e1" is 10). A value outside the 16-bit range
  // is stored as 0 and makes the field uncuttable, so "1,-32769" cannot be cut while "7", also of
  // length 0, can.
  const Case cases[] = {
      {"1,10,A", 1, 10, "A", true},
      {"  11 ,  40,N", 11, 40, "N", true},   // blanks before a number are ignored
      {"1,10, A", 1, 10, " A", true},        // the type is taken as written
      {"63,8,YYYYMMDD,ignored", 63, 8, "YYYYMMDD", true},
      {"2.5,3.5,A", 2, 4, "A", true},        // halves go to the even neighbour
      {"1.5,0.5,A", 2, 0, "A", true},
      {"7abc,12x", 7, 12, "", true},         // the leading number of each item
      {"abc,,", 0, 0, "", false},
      {"", 0, 0, "", false},
      {"7", 7, 0, "", true},
      {"1e1,2", 10, 2, "", true},
      {"32767,32767,A", 32767, 32767, "A", true},
      {"5,-3,A", 5, -3, "A", false},
      {"32768,1,A", 0, 1, "A", false},       // beyond the 16-bit range
      {"1,-32769,A", 1, 0, "A", false},
      {"99999999999999999999999,1,A", 0, 1, "A", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const FieldTable table = BuildFieldTable({{"NAME", c.value}});
    ASSERT_EQ(table.fields.size(), 1u);
    const FieldDefinition& field = table.fields[0];
    EXPECT_EQ(field.start, c.start);
    EXPECT_EQ(field.length, c.length);
    EXPECT_EQ(field.type, c.type);
    EXPECT_EQ(field.CanBeCut(), c.canBeCut);
    EXPECT_FALSE(table.hasResultFields);
  }
}

TEST(BuildFieldTable, FindsTheResultFieldsByUpperCasedKey) {
  // Keys are matched upper-cased and the last definition of a repeated result key wins.
  // KI_SQLMSG_OK's start of 40000 is out of range, so the table still has result fields but
  // success keeps its default place.
  const FieldTable table = BuildFieldTable({{"CLIENT_CODE", "1,10,A"},
                                            {"ki_sqlstatus", "71,6,A"},
                                            {"KI_SQLMSG", "77,60,A"},
                                            {"Ki_SqlMsg", "80,10,A"},  // the last one counts
                                            {"KI_SQLMSG_OK", "40000,5"},
                                            {"OPEN_DATE", "63,8,YYYYMMDD"}});
  EXPECT_TRUE(table.hasResultFields);
  EXPECT_EQ(table.status, (ResultPlace{71, 6}));
  EXPECT_EQ(table.message, (ResultPlace{80, 10}));
  EXPECT_EQ(table.success, (ResultPlace{}));  // out of range: present, but placed nowhere
  ASSERT_EQ(table.fields.size(), 6u);         // result keys stay in the table as well
  EXPECT_EQ(table.fields.back().name, "OPEN_DATE");

  const FieldTable statusAtZero = BuildFieldTable({{"KI_SQLSTATUS", "0,6,A"}});
  EXPECT_TRUE(statusAtZero.hasResultFields);
  EXPECT_EQ(statusAtZero.status, (ResultPlace{0, 6}));
}

TEST(CutField, CountsCharactersAndTrimsBlanks) {
  struct Case {
    const char* line;
    const char* definition;
    const char* expected;
  };
  // A start below 1, a length of 0 or less, or an out-of-range start gives empty text. A field
  // running past the line gives what is there, trimmed of spaces only. With two é and one €, start
  // 3 and length 2 take the € and "a".
  const Case cases[] = {
      {"C01       Acme", "1,10,A", "C01"},
      {"C01       Acme", "11,40,A", "Acme"},    // runs past the end: what is there
      {"C01", "11,40,A", ""},                  // starts past the end
      {"C01", "4,2,A", ""},
      {"  a b  |", "1,7,A", "a b"},
      {"\ta\t", "1,3,A", "\ta\t"},             // tabs are not blanks
      {"\xC3\xA9\xC3\xA9\xE2\x82\xAC" "ab", "3,2,A", "\xE2\x82\xAC" "a"},  // one place per character
      {"abcdef", "0,3,A", ""},                 // start below 1
      {"abcdef", "2,-1,A", ""},
      {"abcdef", "2,0,A", ""},
      {"abcdef", "40000,2,A", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.line << " / " << c.definition);
    const FieldDefinition field = BuildFieldTable({{"F", c.definition}}).fields[0];
    EXPECT_EQ(CutField(text::DecodeUtf8(c.line), field), c.expected);
  }
}

TEST(ReadFieldValue, SendsTextOrADateOrEmptyText) {
  struct Case {
    const char* definition;
    const char* line;
    const char* text;
    std::optional<CivilDate> date;
  };
  // Only the exact types "A" and "N" give trimmed text. Any other type, "a" and " A" included, is
  // read as a date code, and a date that does not read, or one in 1899, gives neither text nor
  // date. A missing type gives nothing either.
  const Case cases[] = {
      {"1,8,A", " 0012 ", "0012", std::nullopt},
      {"1,8,N", "20071106", "20071106", std::nullopt},
      {"1,8,YMD", "20071106", "", CivilDate{2007, 11, 6}},
      {"1,8,YMD", "00000000", "", std::nullopt},
      {"1,8,YYYYMMDD", "18990101", "", std::nullopt},  // a year of 1899 counts as no date
      {"1,8, A", "text", "", std::nullopt},             // " A" is a date code without parts
      {"1,8,a", "text", "", std::nullopt},
      {"1,8", "text", "", std::nullopt},
      {"20,8,YMD", "short", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.definition << " " << c.line);
    const FieldValue value = ReadFieldValue(text::DecodeUtf8(c.line), BuildFieldTable({{"F", c.definition}}).fields[0]);
    EXPECT_EQ(value.text, c.text);
    EXPECT_EQ(value.date.has_value(), c.date.has_value());
    if (value.date && c.date) {
      EXPECT_TRUE(*value.date == *c.date);
    }
  }
}

// `text` with `value` written over it from 1-based `start`.
std::string Put(std::string text, std::size_t start, const std::string& value) {
  // Overwrites value.size() bytes from start - 1 and grows the text if they reach past its end.
  // start - 1 must not exceed text.size(), or replace throws std::out_of_range.
  return text.replace(start - 1, value.size(), value);
}

TEST(BuildResultLine, LaysTheOutcomeOverTheDataLine) {
  const std::string line140(140, 'd');
  const std::string line136(136, 'd');
  struct Case {
    const char* what;
    std::string firstLine;
    std::string dataLine;
    settings::IniSection definition;
    const char* status;
    const char* message;
    const char* success;
    std::string expected;
  };
  const settings::IniSection inside{{"KI_SQLSTATUS", "71,6,A"}, {"KI_SQLMSG", "77,60,A"}};
  // Only each value's own characters are written. A shorter message leaves the rest of the old
  // field ("OK such client "), a longer status is cut to its field ("-1234"), and line breaks
  // become blanks. Status, message and success are written in that order, so an overlap keeps the
  // later one. A line shorter than the width is padded with blanks, and a longer one stays whole.
  const Case cases[] = {
      {"fields inside 140-character lines", line140, line140, inside, "0", "OK", "",
       Put(Put(line140, 71, "0"), 77, "OK")},
      {"message ending on the last of 136 characters", line136, line136, inside, "7", "No such client", "",
       Put(Put(line136 + " ", 71, "7"), 77, "No such client")},
      {"fields past the data line's end", line136, line136,
       {{"KI_SQLSTATUS", "140,5,A"}, {"KI_SQLMSG_OK", "146,10,A"}}, "0", "OK", "Inserted",
       Put(Put(line136 + std::string(20, ' '), 140, "0"), 146, "Inserted")},
      {"a data line shorter than the status start", "C01", "C01", {{"KI_SQLSTATUS", "10,3,A"}}, "0", "", "",
       "C01      0   "},  // one blank after the farthest field
      {"a status longer than its field", "C01", "C01", {{"KI_SQLSTATUS", "5,5,A"}}, "-123456", "", "",
       "C01 -1234 "},
      {"a shorter message over an old one", "No such client", "No such client", {{"KI_SQLMSG", "1,14,A"}}, "",
       "OK", "", "OK such client "},
      {"overlapping fields: the later write wins", "0123456789", "0123456789",
       {{"KI_SQLSTATUS", "2,4,A"}, {"KI_SQLMSG", "4,3,A"}, {"KI_SQLMSG_OK", "5,1,A"}}, "SSSS", "MMM", "K",
       "0SSMKM6789"},
      {"a data line longer than the width stays whole", "short", "0123456789ABCDEF",
       {{"KI_SQLSTATUS", "3,2,A"}}, "42", "", "", "0142456789ABCDEF"},
      {"a status start of 0 writes nothing", "abc", "abc", {{"KI_SQLSTATUS", "0,6,A"}}, "0", "", "",
       "abc   "},
      {"line breaks in a message become blanks", "abcdefgh", "abcdefgh", {{"KI_SQLMSG", "2,5,A"}}, "",
       "x\r\ny", "", "ax  yfgh"},
      {"non-ASCII characters take one place each", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", {{"KI_SQLSTATUS", "2,2,A"}}, "\xE2\x82\xAC" "1", "", "",
       "\xC3\xA9\xE2\x82\xAC" "1\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FieldTable table = BuildFieldTable(c.definition);
    // The width comes from the first line's character count, never from each data line's own
    // length.
    const int width = OutputWidth(text::CountCodePoints(c.firstLine), table);
    EXPECT_EQ(BuildResultLine(text::EncodedLine(c.dataLine, text::Encoding::Utf8), width, table, c.status, c.message,
                              c.success),
              c.expected)
        << c.what;
  }
}

TEST(OutputWidth, IsTheFarthestOfTheFirstLineAndTheResultFields) {
  const FieldTable table = BuildFieldTable({{"KI_SQLSTATUS", "71,6,A"}, {"KI_SQLMSG", "77,60,A"}});
  // The width is the larger of the first line's length and start + length of the farthest result
  // field, one place past its end. The message at 77,60 ends at 136, so 136 gives 137 while 140
  // stays 140, and 32767 + 32767 gives 65534.
  EXPECT_EQ(OutputWidth(140, table), 140);
  EXPECT_EQ(OutputWidth(136, table), 137);
  EXPECT_EQ(OutputWidth(0, BuildFieldTable({{"KI_SQLMSG_OK", "32767,32767"}})), 65534);
}

}  // namespace
}  // namespace ktx::importers
