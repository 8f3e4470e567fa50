#include "text/TextNumber.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "text/TextBlanks.h"

namespace ktx::text {

// std::from_chars reads the C form of a number whatever the process locale is: the
// window run sets the user's locale, and a comma-decimal one must not change a status.
std::optional<double> ParseNumber(std::string_view text) {
  std::string_view trimmed = TrimBlanks(text);
  if (trimmed.starts_with('+')) {
    trimmed.remove_prefix(1);
    if (trimmed.starts_with('-')) return std::nullopt;
  }
  if (trimmed.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  if (ec != std::errc() || end != trimmed.data() + trimmed.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace ktx::text
