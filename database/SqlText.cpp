#include "database/SqlText.h"

namespace ktx::db {

std::string QuoteSql(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted;
}

std::string SqlLiteral(const std::optional<std::string>& value, std::string_view typeCode) {
  if (!value) return "null";
  if (typeCode == "C" || typeCode == "c") return " N'" + QuoteSql(*value) + "'";
  return "null";
}

}  // namespace ktx::db
