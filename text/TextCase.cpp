#include "text/TextCase.h"

#include <algorithm>

#include "text/Utf8.h"

namespace ktx::text {

namespace {

// Code points first, first + stride, ..., last map to themselves plus delta.
struct CaseRun {
  char32_t first;
  char32_t last;
  int stride;
  int delta;
};

#include "text/CaseTables.inc"

template <std::size_t N>
char32_t Map(const CaseRun (&runs)[N], char32_t cp) {
  const auto* run = std::lower_bound(std::begin(runs), std::end(runs), cp,
                                     [](const CaseRun& r, char32_t value) { return r.last < value; });
  if (run == std::end(runs) || cp < run->first || (cp - run->first) % run->stride != 0) return cp;
  return static_cast<char32_t>(static_cast<int>(cp) + run->delta);
}

char32_t UpperOf(char32_t cp) {
  if (cp < 0x80) return (cp >= U'a' && cp <= U'z') ? cp - 32 : cp;
  return Map(kUpperRuns, cp);
}

char32_t LowerOf(char32_t cp) {
  if (cp < 0x80) return (cp >= U'A' && cp <= U'Z') ? cp + 32 : cp;
  return Map(kLowerRuns, cp);
}

std::string MapUtf8(std::string_view utf8, char32_t (*mapOne)(char32_t)) {
  std::string out;
  out.reserve(utf8.size());
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (const char c : utf8) out.push_back(static_cast<char>(mapOne(static_cast<unsigned char>(c))));
    return out;
  }
  for (const char32_t cp : DecodeUtf8(utf8)) AppendUtf8(out, mapOne(cp));
  return out;
}

}  // namespace

char32_t ToUpper(char32_t cp) { return UpperOf(cp); }
char32_t ToLower(char32_t cp) { return LowerOf(cp); }
std::string ToUpper(std::string_view utf8) { return MapUtf8(utf8, UpperOf); }
std::string ToLower(std::string_view utf8) { return MapUtf8(utf8, LowerOf); }

std::u32string ToUpper(std::u32string_view codePoints) {
  std::u32string out(codePoints);
  for (char32_t& cp : out) cp = UpperOf(cp);
  return out;
}

}  // namespace ktx::text
