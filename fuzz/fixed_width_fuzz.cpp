// Feeds arbitrary field definitions, data lines and values to the fixed-width routines
// and the date reader. Input: definition, "\n", result definition, "\n", data line.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "importers/FixedWidth.h"
#include "importers/NormaliseDate.h"
#include "text/Utf8.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

std::string_view NextPart(std::string_view& rest) {
  const auto end = rest.find('\n');
  const std::string_view part = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ktx::importers;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string definition(NextPart(rest));
  const std::string resultDefinition(NextPart(rest));
  const std::string line = ktx::text::SanitiseUtf8(rest);

  const FieldTable table = BuildFieldTable(
      {{"FIELD", definition}, {"KI_SQLSTATUS", resultDefinition}, {"KI_SQLMSG", definition}});
  const std::u32string chars = ktx::text::DecodeUtf8(line);
  const FieldValue value = ReadFieldValue(chars, table.fields[0]);
  Check(ktx::text::IsValidUtf8(value.text));
  if (value.date) {
    Check(value.date->year != 1899 && value.date->month >= 1 && value.date->month <= 12);
    Check(value.date->day >= 1 && value.date->day <= 31);
  }
  const CivilDate date = NormaliseDate(definition, line);
  Check(date == kNoDate || (date.month >= 1 && date.month <= 12 && date.day >= 1 && date.day <= 31));

  const int width = OutputWidth(chars.size() / 2, table);
  // The line as the file holds it, invalid bytes included: they stay, one character each.
  const ktx::text::EncodedLine dataLine(std::string(line), ktx::text::Encoding::Utf8);
  const std::string result =
      BuildResultLine(dataLine, width, table, "-123456", ktx::text::SanitiseUtf8(line), "Inserted");
  const ktx::text::EncodedLine written(result, ktx::text::Encoding::Utf8);
  Check(written.Size() == std::max(dataLine.Size(), static_cast<std::size_t>(width)));
  return 0;
}
