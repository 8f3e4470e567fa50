// Feeds arbitrary lines to the CSV field reader, and checks that what the writer encodes
// reads back.

#include <cstddef>
#include <cstdint>
#include <string>

#include "importers/CsvField.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  std::size_t position = 1;
  while (position <= line.size()) {
    const std::size_t before = position;
    const std::string field = ktx::importers::ReadCsvField(line, position);
    Check(position > before);                 // the reader never stalls
    Check(field.size() <= line.size());
    const bool readsBack = field != "NULL" && field.find_first_of("\r\n") == std::string::npos &&
                           (field.empty() || (field.front() != ' ' && field.back() != ' '));
    if (readsBack) {
      const std::string encoded = ktx::importers::EncodeCsvValue(field);
      std::size_t again = 1;
      Check(ktx::importers::ReadCsvField(encoded, again) == field);
      Check(again > encoded.size());          // one field: the whole encoded value
    }
  }
  const auto row = ktx::importers::ReadCsvRow(line, 7);
  Check(row.size() == 7);
  return 0;
}
