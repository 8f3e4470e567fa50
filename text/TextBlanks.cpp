#include "text/TextBlanks.h"

namespace ktx::text {

namespace {

template <typename Char>
std::basic_string_view<Char> Trim(std::basic_string_view<Char> text) {
  const auto first = text.find_first_not_of(Char(' '));
  if (first == text.npos) return {};
  const auto last = text.find_last_not_of(Char(' '));
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) { return Trim(text); }
std::u32string_view TrimBlanks(std::u32string_view text) { return Trim(text); }

std::string ReplaceLineBreaks(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

}  // namespace ktx::text
