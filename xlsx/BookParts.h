#pragma once
// The workbook-wide parts a worksheet's cells refer to: the shared strings and which cell
// styles show dates; and the package's relationships between parts.

#include "xlsx/Package.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ktx::xlsx::detail {

struct BookData {
  std::vector<std::string> strings;  // shared strings, decoded
  std::vector<bool> dateStyles;      // by cell style (cellXfs) index: shows a date or time
  bool date1904 = false;
};

// The shared strings part: each item's text, rich-text runs joined, phonetic runs left out.
std::vector<std::string> ReadSharedStrings(std::string bytes, const std::string& partName);
// The styles part: for each cell style, whether its number format shows a date or time.
std::vector<bool> ReadDateStyles(std::string bytes, const std::string& partName);

struct Relationship {
  std::string id, type, target;  // target: the part's name, resolved (no leading '/')
  bool external = false;
};
// The relationships of a part (or of the package, for source ""), from its .rels part;
// none when there is no such part.
std::vector<Relationship> ReadRelationships(Package& package, const std::string& source);
// The .rels part that holds a part's relationships.
std::string RelationshipsPart(const std::string& source);
// A relationship's type ends with this name (transitional and strict types alike).
bool HasType(const Relationship& relationship, std::string_view name);

}  // namespace ktx::xlsx::detail
