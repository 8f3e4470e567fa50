#include "importers/CsvField.h"

#include "text/TextBlanks.h"
#include "text/TextCase.h"

namespace ktx::importers {

namespace {

// Every pair of double quotes replaced by one.
std::string CollapseQuotePairs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') ++i;
  }
  return out;
}

// The 1-based position just past the comma at or after 0-based `from`, or past the end.
std::size_t PastNextComma(std::string_view line, std::size_t from) {
  const auto comma = line.find(',', from);
  return comma == std::string_view::npos ? line.size() + 1 : comma + 2;
}

}  // namespace

std::string ReadCsvField(std::string_view line, std::size_t& position) {
  std::size_t i = position == 0 ? 0 : position - 1;  // 0-based
  if (i >= line.size()) return {};
  while (i < line.size() && line[i] == ' ') ++i;
  if (i >= line.size()) {
    position = line.size() + 1;
    return {};
  }
  if (line[i] == ',') {
    position = i + 2;
    return {};
  }
  std::string_view text;
  if (line[i] == '"') {
    const std::size_t start = i + 1;
    std::size_t j = start;
    while (j < line.size()) {
      if (line[j] == '"') {
        if (j + 1 < line.size() && line[j + 1] == '"') {
          j += 2;
          continue;
        }
        break;
      }
      ++j;
    }
    text = line.substr(start, j - start);
    position = j >= line.size() ? line.size() + 1 : PastNextComma(line, j + 1);
  } else {
    const auto comma = line.find(',', i);
    text = text::TrimBlanks(line.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i));
    position = PastNextComma(line, i);
  }
  return CollapseQuotePairs(text);
}

std::vector<std::string> ReadCsvHeadings(std::string_view line) {
  std::vector<std::string> headings;
  for (std::size_t position = 1; position <= line.size();)
    headings.push_back(text::ToUpper(ReadCsvField(line, position)));
  return headings;
}

std::vector<std::string> ReadCsvRow(std::string_view line, std::size_t columnCount) {
  std::vector<std::string> values;
  values.reserve(columnCount);
  std::size_t position = 1;
  for (std::size_t column = 0; column < columnCount; ++column) values.push_back(ReadCsvField(line, position));
  return values;
}

std::string EncodeCsvValue(std::string_view value) {
  const std::string flat = text::ReplaceLineBreaks(value);
  if (flat.find('"') != std::string::npos) {
    std::string out = "\"";
    for (const char c : flat) {
      out.push_back(c);
      if (c == '"') out.push_back('"');
    }
    out.push_back('"');
    return out;
  }
  if (flat.find(',') != std::string::npos) return "\"" + flat + "\"";
  if (flat == "NULL") return {};
  return flat;
}

std::vector<CsvFieldExtent> CsvFieldExtents(std::string_view line) {
  std::vector<CsvFieldExtent> extents;
  for (std::size_t begin = 0;;) {
    std::size_t i = begin;
    while (i < line.size() && line[i] == ' ') ++i;
    std::size_t from = i;  // where the comma that ends the field is looked for
    if (i < line.size() && line[i] == '"') {
      std::size_t j = i + 1;
      while (j < line.size() && !(line[j] == '"' && (j + 1 >= line.size() || line[j + 1] != '"')))
        j += line[j] == '"' ? 2 : 1;
      from = j >= line.size() ? line.size() : j + 1;  // no closing quote: the rest of the line
    }
    const std::size_t comma = from < line.size() ? line.find(',', from) : std::string_view::npos;
    const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
    extents.push_back({begin, end});
    if (comma == std::string_view::npos) return extents;
    begin = end + 1;
  }
}

void WriteCsvFields(text::EncodedLine& line, const std::map<std::size_t, std::string>& values) {
  if (values.empty()) return;
  const std::vector<CsvFieldExtent> extents = CsvFieldExtents(line.Skeleton());
  // Fields missing at the end first, then the present ones from right to left, so the
  // places still to write keep their positions.
  std::string tail;
  for (std::size_t field = extents.size(); field <= values.rbegin()->first; ++field) {
    tail.push_back(',');
    if (const auto it = values.find(field); it != values.end()) tail += EncodeCsvValue(it->second);
  }
  line.Append(tail);
  for (auto it = values.rbegin(); it != values.rend(); ++it) {
    if (it->first >= extents.size()) continue;
    const CsvFieldExtent& extent = extents[it->first];
    line.Replace(extent.begin, extent.end - extent.begin, EncodeCsvValue(it->second));
  }
}

}  // namespace ktx::importers
