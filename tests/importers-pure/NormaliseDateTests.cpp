#include <gtest/gtest.h>

#include "importers/NormaliseDate.h"

namespace ktx::importers {
namespace {

TEST(NormaliseDate, ReadsValuesThroughTheirFormatCode) {
  struct Case {
    const char* code;
    const char* value;
    CivilDate expected;
  };
  const Case cases[] = {
      {"YMD", "20071106", {2007, 11, 6}},
      {"ymd", "20071106", {2007, 11, 6}},
      {"DDMMYYYY", "06112007", {2007, 11, 6}},
      {"DD/MM/YYYY", "06/11/2007", {2007, 11, 6}},
      {"DD/MM/YYYY", "06-11x2007", {2007, 11, 6}},   // the separators are not looked at
      {"MM-DD-YYYY", "11-06-2007", {2007, 11, 6}},
      {"dd.mm.yyyy", "06\xC3\xA9" "11\xC3\xA9" "2007", {2007, 11, 6}},  // places count characters
      {"YYYYMMDD", "2007116", {2007, 11, 6}},         // one short: the day is "6"
      {"YYYMMDD", "07x1106", {2007, 11, 6}},          // three Ys: a two-digit year
      {"YYYYMMDD", "20080229", {2008, 2, 29}},
      {"YYYYMMDD", "20000229", {2000, 2, 29}},
      {"YYYYMMDD", "18991231", {1899, 12, 31}},
      {"YYMMDD", "071106", {2007, 11, 6}},
      {"YYMMDD", "491231", {2049, 12, 31}},
      {"YYMMDD", "500101", {1950, 1, 1}},
      {"YYMMDD", "000101", {2000, 1, 1}},
      {"YYMMDD", "991231", {1999, 12, 31}},
      {"YYYYMMDD", "20071306", kNoDate},              // month 13
      {"YYYYMMDD", "20070230", kNoDate},              // no 30 February
      {"YYYYMMDD", "19000229", kNoDate},              // 1900 was no leap year
      {"YYYYMMDD", "00000000", kNoDate},
      {"YYYYMMDD", "2007 1 6", kNoDate},              // blanks are no digits
      {"YYYYMMDD", "2007+1-6", kNoDate},
      {"YYYYMMDD", "200711", kNoDate},                // the day starts past the end
      {"YYYYMMDD", "", kNoDate},
      {"MMDD", "1106", kNoDate},                      // no year in the code
      {"", "20071106", kNoDate},
      {"X", "20071106", kNoDate},
      {" A", "20071106", kNoDate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.code << " " << c.value);
    const CivilDate date = NormaliseDate(c.code, c.value);
    EXPECT_TRUE(date == c.expected) << "gave " << date.year << "-" << date.month << "-" << date.day;
  }
}

}  // namespace
}  // namespace ktx::importers
