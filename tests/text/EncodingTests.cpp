#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "support/TempFolder.h"
#include "text/TextBlanks.h"
#include "text/TextCase.h"
#include "text/TextEncoding.h"
#include "text/Utf8.h"

namespace ktx::text {
namespace {

TEST(Utf8, ValidityFollowsTheStrictRules) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"\xC3\xA9t\xC3\xA9", true},          // été
      {"\xE2\x82\xAC", true},                // €
      {"\xF0\x9F\x98\x80", true},            // U+1F600
      {std::string("a\0b", 3), true},        // NUL is a character
      {"\xE9t\xE9", false},                  // Windows-1252 été
      {"\xC0\x80", false},                   // overlong NUL
      {"\xE0\x80\xAF", false},               // overlong three-byte form
      {"\xED\xA0\x80", false},               // surrogate U+D800
      {"\xF4\x90\x80\x80", false},           // above U+10FFFF
      {"\xE2\x82", false},                   // cut short at the end
      {"\x80", false},                       // continuation without lead
      {"\xFF", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
    // The streamed check gives the same answer whatever the pieces.
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      SCOPED_TRACE(::testing::Message() << "cut at " << cut);
      Utf8Validator validator;
      validator.Feed(std::string_view(c.bytes).substr(0, cut));
      validator.Feed(std::string_view(c.bytes).substr(cut));
      EXPECT_EQ(validator.Finish(), c.valid) << ::testing::PrintToString(c.bytes) << " cut at " << cut;
    }
  }
}

TEST(Utf8, InvalidSequencesDecodeToReplacementCharacters) {
  EXPECT_EQ(DecodeUtf8("a\xE2\x82"), U"a\uFFFD");                 // one for a cut-short sequence
  EXPECT_EQ(DecodeUtf8("\xC0\x80z"), U"\uFFFD\uFFFDz");           // each byte of a bad form
  EXPECT_EQ(DecodeUtf8("\xF0\x9F\x98\x80!"), U"\U0001F600!");
  EXPECT_EQ(EncodeUtf8(U"\U0001F600\u00E9"), "\xF0\x9F\x98\x80\xC3\xA9");
  EXPECT_EQ(EncodeUtf8(std::u32string{0xD800, 0x110000}), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(SanitiseUtf8("ok\xFF"), "ok\xEF\xBF\xBD");
  EXPECT_EQ(CountCodePoints("\xC3\xA9t\xC3\xA9\xFF"), 4u);
}

TEST(TextCase, MapsLatinAndOtherLettersWhateverTheLocale) {
  struct Case {
    const char* lower;
    const char* upper;
  };
  const Case cases[] = {
      {"client_code", "CLIENT_CODE"},
      {"\xC3\xA9l\xC3\xA8ve", "\xC3\x89L\xC3\x88VE"},  // élève / ÉLÈVE
      {"\xC3\xBF", "\xC5\xB8"},                         // ÿ / Ÿ (Latin Extended-A)
      {"\xC5\x82\xC3\xB3" "d\xC5\xBA", "\xC5\x81\xC3\x93" "D\xC5\xB9"},  // łódź / ŁÓDŹ
      {"\xC7\x8E", "\xC7\x8D"},                         // ǎ / Ǎ (Latin Extended-B)
      {"\xE1\xBA\xA1", "\xE1\xBA\xA0"},                 // ạ / Ạ (Latin Extended Additional)
      {"\xCF\x83\xD0\xB6", "\xCE\xA3\xD0\x96"},         // σж / ΣЖ
      {"123 _-", "123 _-"},
  };
  for (const char* locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    std::setlocale(LC_ALL, locale);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.lower);
      EXPECT_EQ(ToUpper(c.lower), c.upper);
      EXPECT_EQ(ToLower(c.upper), c.lower);
    }
  }
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(ToUpper("stra\xC3\x9F" "e"), "STRA\xC3\x9F" "E");  // ß has no one-letter capital
  EXPECT_EQ(ToUpper(U"\u00E9a"), U"\u00C9A");
}

TEST(TextBlanks, OnlyTheSpaceIsABlank) {
  EXPECT_EQ(TrimBlanks("  a b  "), "a b");
  EXPECT_EQ(TrimBlanks("\ta\t"), "\ta\t");
  EXPECT_EQ(TrimBlanks(U"  \u00E9 "), U"\u00E9");
  EXPECT_TRUE(IsBlank("   "));
  EXPECT_FALSE(IsBlank("\t"));
  EXPECT_EQ(ReplaceLineBreaks("a\r\nb\rc\nd"), "a  b c d");
}

TEST(Windows1252, EveryByteSurvivesARoundTrip) {
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::string utf8 = Windows1252ToUtf8(byte);
    EXPECT_TRUE(IsValidUtf8(utf8)) << b;
    EXPECT_EQ(Utf8ToWindows1252(utf8), byte) << b;
  }
  EXPECT_EQ(Windows1252ToUtf8("\x80\x9F\xE9"), "\xE2\x82\xAC\xC5\xB8\xC3\xA9");  // € Ÿ é
  EXPECT_EQ(Windows1252ToUtf8("\x81"), "\xC2\x81");                              // undefined: C1 code point
  EXPECT_EQ(Utf8ToWindows1252("\xE6\x97\xA5|\xC2\x80|\xF0\x9F\x98\x80"), "?|?|?");
}

TEST(Utf16, SurrogatePairsAndDamagedInput) {
  const std::string utf8 = "A\xC3\xA9\xF0\x9F\x98\x80";  // A é U+1F600
  const std::string le("A\0\xE9\0\x3D\xD8\x00\xDE", 8);
  const std::string be("\0A\0\xE9\xD8\x3D\xDE\x00", 8);
  EXPECT_EQ(Utf8ToUtf16(utf8, false), le);
  EXPECT_EQ(Utf8ToUtf16(utf8, true), be);
  EXPECT_EQ(Utf16ToUtf8(le, false), utf8);
  EXPECT_EQ(Utf16ToUtf8(be, true), utf8);
  EXPECT_EQ(Utf16ToUtf8(std::string("\x3D\xD8" "A\0", 4), false), "\xEF\xBF\xBD" "A");  // lone high
  EXPECT_EQ(Utf16ToUtf8(std::string("\x00\xDE", 2), false), "\xEF\xBF\xBD");             // lone low
  EXPECT_EQ(Utf16ToUtf8(std::string("A\0B", 3), false), "A\xEF\xBF\xBD");                // odd byte
}

TEST(DetectEncoding, MarksFirstThenWholeFileUtf8Validity) {
  struct Case {
    std::string bytes;
    Encoding expected;
  };
  std::string lateInvalid(200'000, 'x');  // the first wrong byte lies pieces beyond the start
  lateInvalid += '\xE9';
  std::string straddling(65'535, 'x');    // a character split between two pieces read
  straddling += "\xC3\xA9";
  const Case cases[] = {
      {"", Encoding::Utf8},
      {"CODE,NAME\r\n", Encoding::Utf8},
      {"caf\xC3\xA9", Encoding::Utf8},
      {"caf\xE9", Encoding::Windows1252},
      {"\xEF\xBB\xBF" "caf\xC3\xA9", Encoding::Utf8WithBom},
      {"\xFF\xFE" "A\0", Encoding::Utf16LE},
      {"\xFE\xFF\0A", Encoding::Utf16BE},
      {lateInvalid, Encoding::Windows1252},
      {straddling, Encoding::Utf8},
  };
  ktx::test::TempFolder dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(DetectEncoding(c.bytes), c.expected);
    EXPECT_EQ(DetectFileEncoding(dir.WriteFile("f", c.bytes).string()), c.expected);
  }
}

TEST(EncodeText, WritesEachEncodingWithItsMark) {
  EXPECT_EQ(EncodeText("caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5", Encoding::Windows1252), "caf\xE9 \x80 ?");
  EXPECT_EQ(EncodeText("\xC3\xA9", Encoding::Utf8WithBom), "\xC3\xA9");
  EXPECT_EQ(EncodeText("\xC3\xA9", Encoding::Utf16BE), std::string("\0\xE9", 2));
  EXPECT_EQ(ByteOrderMark(Encoding::Utf8WithBom), "\xEF\xBB\xBF");
  EXPECT_EQ(ByteOrderMark(Encoding::Utf16LE), "\xFF\xFE");
  EXPECT_EQ(ByteOrderMark(Encoding::Windows1252), "");
}

}  // namespace
}  // namespace ktx::text
