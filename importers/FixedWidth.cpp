#include "importers/FixedWidth.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "text/TextBlanks.h"
#include "text/TextCase.h"
#include "text/Utf8.h"

namespace ktx::importers {

namespace {

// The leading number of a definition item, rounded half to even; nothing when it does
// not fit a 16-bit signed number.
std::optional<std::int16_t> DefinitionNumber(std::string_view item) {
  const auto start = item.find_first_not_of(" \t");
  if (start == std::string_view::npos) return 0;
  item.remove_prefix(start);
  bool negative = false;
  if (item.front() == '+' || item.front() == '-') {
    negative = item.front() == '-';
    item.remove_prefix(1);
  }
  const bool digitFirst = !item.empty() && (std::isdigit(static_cast<unsigned char>(item.front())) ||
                                            (item.front() == '.' && item.size() > 1 &&
                                             std::isdigit(static_cast<unsigned char>(item[1]))));
  if (!digitFirst) return 0;
  double value = 0;
  const auto result = std::from_chars(item.data(), item.data() + item.size(), value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) return std::nullopt;
  if (result.ec != std::errc()) return 0;
  const double rounded = std::nearbyint(negative ? -value : value);  // ties to even
  if (rounded < std::numeric_limits<std::int16_t>::min() || rounded > std::numeric_limits<std::int16_t>::max())
    return std::nullopt;
  return static_cast<std::int16_t>(rounded);
}

std::vector<std::string_view> SplitAtCommas(std::string_view value) {
  std::vector<std::string_view> items;
  for (;;) {
    const auto comma = value.find(',');
    items.push_back(value.substr(0, comma));
    if (comma == std::string_view::npos) return items;
    value.remove_prefix(comma + 1);
  }
}

FieldDefinition ParseDefinition(const settings::IniEntry& entry) {
  FieldDefinition field;
  field.name = entry.key;
  const auto items = SplitAtCommas(entry.value);
  const auto start = DefinitionNumber(items[0]);
  const auto length = items.size() > 1 ? DefinitionNumber(items[1]) : std::optional<std::int16_t>(0);
  field.inRange = start && length;
  field.start = start.value_or(0);
  field.length = length.value_or(0);
  if (items.size() > 2) field.type = std::string(items[2]);
  return field;
}

void LayOver(text::EncodedLine& line, const ResultPlace& place, std::string_view value) {
  if (place.start <= 0 || place.length <= 0) return;
  const auto from = static_cast<std::size_t>(place.start - 1);
  if (from >= line.Size()) return;
  const std::u32string chars = text::DecodeUtf8(text::ReplaceLineBreaks(value));
  const std::size_t count = std::min({chars.size(), static_cast<std::size_t>(place.length), line.Size() - from});
  line.Replace(from, count, text::EncodeUtf8(std::u32string_view(chars).substr(0, count)));
}

}  // namespace

FieldTable BuildFieldTable(const settings::IniSection& section) {
  FieldTable table;
  for (const auto& entry : section) {
    FieldDefinition field = ParseDefinition(entry);
    const ResultPlace place =
        field.inRange ? ResultPlace{field.start, field.length} : ResultPlace{};
    const std::string key = text::ToUpper(field.name);
    if (key == "KI_SQLSTATUS" || key == "KI_SQLMSG" || key == "KI_SQLMSG_OK") {
      (key == "KI_SQLSTATUS" ? table.status : key == "KI_SQLMSG" ? table.message : table.success) = place;
      table.hasResultFields = true;
    }
    table.fields.push_back(std::move(field));
  }
  return table;
}

std::string CutField(std::u32string_view line, const FieldDefinition& field) {
  if (!field.CanBeCut()) return {};
  const auto from = static_cast<std::size_t>(field.start - 1);
  if (from >= line.size()) return {};
  return text::EncodeUtf8(text::TrimBlanks(line.substr(from, static_cast<std::size_t>(field.length))));
}

FieldValue ReadFieldValue(std::u32string_view line, const FieldDefinition& field) {
  FieldValue value{CutField(line, field), std::nullopt};
  if (field.IsText()) return value;
  const CivilDate date = NormaliseDate(field.type, value.text);
  value.text.clear();
  if (date.year != kNoDate.year) value.date = date;
  return value;
}

int OutputWidth(std::size_t firstLineLength, const FieldTable& table) {
  long long width = static_cast<long long>(firstLineLength);
  for (const ResultPlace* place : {&table.status, &table.message, &table.success})
    width = std::max<long long>(width, place->start + place->length);
  return static_cast<int>(std::min<long long>(width, std::numeric_limits<int>::max()));
}

std::string BuildResultLine(text::EncodedLine line, int width, const FieldTable& table,
                            std::string_view status, std::string_view message, std::string_view success) {
  if (width > 0 && line.Size() < static_cast<std::size_t>(width))
    line.Append(std::string(static_cast<std::size_t>(width) - line.Size(), ' '));
  LayOver(line, table.status, status);
  LayOver(line, table.message, message);
  LayOver(line, table.success, success);
  return line.Bytes();
}

}  // namespace ktx::importers
