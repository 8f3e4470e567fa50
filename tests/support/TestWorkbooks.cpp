#include "support/TestWorkbooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "support/RunProgram.h"

namespace ktx::test {

void MakeWorkbook(const std::string& kind, const std::filesystem::path& out, std::optional<int> rows) {
  using namespace std::chrono_literals;
  std::vector<std::string> arguments{KTX_SOURCE_DIR "/tests/support/make_workbook.py", kind, out.string()};
  if (rows) arguments.push_back(std::to_string(*rows));
  const ProgramResult made = RunProgram("/usr/bin/python3", arguments, "", 60s);
  ASSERT_EQ(made.exitCode, 0) << made.Describe();
}

}  // namespace ktx::test
