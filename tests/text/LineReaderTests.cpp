#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "text/FileError.h"
#include "text/LineReader.h"
#include "support/TempFolder.h"

namespace ktx::text {
namespace {

std::vector<std::string> AllLines(LineReader& reader) {
  std::vector<std::string> lines;
  for (std::string line; reader.ReadLine(line);) lines.push_back(line);
  return lines;
}

TEST(LineReader, SplitsAtEveryKindOfLineEnd) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const std::string longLine(70'000, 'x');  // longer than one piece of the file
  std::string splitCrLf(65'535, 'y');       // CR ends the first piece, LF begins the next
  splitCrLf += "\r\nz";
  const Case cases[] = {
      {"", {}},
      {"\r\n", {""}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR: two line ends
      {"a\r\r\nb\n\n", {"a", "", "b", ""}},
      {std::string("n\0l\r\n", 5), {std::string("n\0l", 3)}},
      {"\t \r\n", {"\t "}},
      {longLine + "\r\n" + longLine, {longLine, longLine}},
      {splitCrLf, {std::string(65'535, 'y'), "z"}},
  };
  ktx::test::TempFolder dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes.substr(0, 40)));
    LineReader reader(dir.WriteFile("f.txt", c.bytes).string());
    EXPECT_EQ(AllLines(reader), c.lines) << ::testing::PrintToString(c.bytes.substr(0, 40));
    EXPECT_EQ(reader.BytesConsumed(), c.bytes.size());
  }
}

TEST(LineReader, DecodesEachEncodingToUtf8) {
  struct Case {
    std::string bytes;
    Encoding encoding;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"caf\xE9\r\n\x80", Encoding::Windows1252, {"caf\xC3\xA9", "\xE2\x82\xAC"}},
      {"\xEF\xBB\xBF" "caf\xC3\xA9\n", Encoding::Utf8WithBom, {"caf\xC3\xA9"}},
      {std::string("\xFF\xFE" "a\0\r\0\n\0\xE9\0\r\0", 12), Encoding::Utf16LE, {"a", "\xC3\xA9"}},
      {std::string("\xFE\xFF\0a\0\n\xD8\x3D\xDE\x00", 10), Encoding::Utf16BE, {"a", "\xF0\x9F\x98\x80"}},
      {std::string("\xFF\xFE" "a\0\x0A", 5), Encoding::Utf16LE, {"a\xEF\xBF\xBD"}},  // odd last byte: no line end
  };
  ktx::test::TempFolder dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes.substr(0, 40)));
    LineReader reader(dir.WriteFile("f.txt", c.bytes).string());
    EXPECT_EQ(reader.GetEncoding(), c.encoding);
    EXPECT_EQ(AllLines(reader), c.lines);
  }
}

TEST(LineReader, HandsBackTheUnreadRestUnchanged) {
  const std::string files[] = {
      "first\r\nsecond\rthird\r\n\xE9last",
      std::string("\xFF\xFE" "f\0\n\0s\0\r\0", 10),
  };
  ktx::test::TempFolder dir;
  for (const auto& bytes : files) {
    SCOPED_TRACE(::testing::PrintToString(bytes.substr(0, 40)));
    LineReader reader(dir.WriteFile("f.txt", bytes).string());
    std::string line;
    ASSERT_TRUE(reader.ReadLine(line));
    const auto consumed = reader.BytesConsumed();
    std::string rest;
    for (std::string raw; reader.ReadRawLine(raw);) rest += raw;
    EXPECT_EQ(bytes.substr(consumed), rest);
    EXPECT_EQ(reader.BytesConsumed(), bytes.size());
  }
}

TEST(LineReader, ReportsOpenAndReadErrorsWithTheirReason) {
  ktx::test::TempFolder dir;
  struct Case {
    std::string path;
    int error;
  };
  const Case cases[] = {
      {(dir.Path() / "missing.csv").string(), ENOENT},
      {dir.Path().string(), EISDIR},  // a folder opens, but reading it fails
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      LineReader reader(c.path);
      ADD_FAILURE() << c.path << " was read";
    } catch (const FileError& e) {
      EXPECT_EQ(e.code().value(), c.error);
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(std::generic_category().message(c.error)), std::string::npos);
    }
  }
  // With the encoding given no detection pass runs: the error comes from the first read.
  LineReader reader(dir.Path().string(), Encoding::Windows1252);
  std::string line;
  EXPECT_THROW(reader.ReadLine(line), FileError);
}

TEST(LineReader, LimitedLinesKeepTheirStartAndTheNextLine) {
  ktx::test::TempFolder dir;
  LineReader reader(dir.WriteFile("f.txt", std::string(300'000, 'k') + "\nnext").string());
  reader.LimitLineLength(10);
  EXPECT_EQ(AllLines(reader), (std::vector<std::string>{"kkkkkkkkkk", "next"}));
}

}  // namespace
}  // namespace ktx::text
