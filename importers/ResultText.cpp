#include "importers/ResultText.h"

#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace ktx::importers {

namespace {

// The LC_TIME locale name the environment asks for, as setlocale would pick it.
std::string TimeLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  return "C";
}

bool IsPlainC(const std::string& name) {
  return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

}  // namespace

MessageClock::MessageClock(Clock clock) : clock_(std::move(clock)) {
  const std::string name = TimeLocaleName();
  if (!IsPlainC(name)) locale_ = newlocale(LC_TIME_MASK, name.c_str(), static_cast<locale_t>(nullptr));
}

MessageClock::~MessageClock() {
  if (locale_) freelocale(static_cast<locale_t>(locale_));
}

std::string MessageClock::Format(std::time_t when) const {
  std::tm local{};
  localtime_r(&when, &local);
  char text[128] = {};
  if (locale_) {
    if (strftime_l(text, sizeof text, "%x %X", &local, static_cast<locale_t>(locale_)) > 0) return text;
  }
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string MessageClock::Stamp(std::string_view message) const {
  return Format(clock_()) + " : " + std::string(message);
}

std::string StatusText(std::int32_t status) { return std::to_string(status); }

}  // namespace ktx::importers
