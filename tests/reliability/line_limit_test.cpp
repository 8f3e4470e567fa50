// The line reader's refusal of overlong lines, which keeps a hostile data file from
// filling memory: exactly where the limit falls and what the refusal says.

#include <gtest/gtest.h>

#include "text/FileError.h"
#include "text/LineReader.h"
#include "support/TempFolder.h"

namespace ktx::text {
namespace {

TEST(LineLimit, RefusesTheFirstLineBeyondTheLimit) {
  constexpr std::size_t kLimit = 100000;  // beyond one 64 KiB piece of the reader
  const std::string full(kLimit, 'x');
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t linesRead;  // before the refusal, or all of them
    bool refused;
  } cases[] = {
      {"at the limit, line ends not counted", "a\r\n" + full + "\r\n" + full + "\n" + full, 4, false},
      {"one byte over", "a\r\n" + full + "y\r\nb\r\n", 1, true},
      {"one byte over without a line end", "a\n" + full + "y", 1, true},
      {"a lone CR ends the line before it", full + "\ry" + full, 1, true},
      {"UTF-16 counts bytes", "\xFF\xFE" + std::string(kLimit / 2 * 2, 'x') + std::string("\n\0a\0", 4) + "x", 2,
       false},
  };
  test::TempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = folder.WriteFile("lines.csv", c.bytes).string();
    LineReader reader(path);
    reader.RefuseLinesLongerThan(kLimit);
    std::size_t lines = 0;
    std::string line;
    try {
      while (reader.ReadLine(line)) ++lines;
      EXPECT_FALSE(c.refused);
    } catch (const FileLimitError& e) {
      EXPECT_TRUE(c.refused);
      EXPECT_EQ(std::string(e.what()), "Cannot read " + path + ": line " + std::to_string(lines + 1) +
                                           " is longer than 100000 bytes");
      EXPECT_EQ(e.code().value(), EFBIG);
    }
    EXPECT_EQ(lines, c.linesRead);
  }
}

}  // namespace
}  // namespace ktx::text
