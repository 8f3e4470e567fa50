#pragma once
// Texts written into result columns.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "importers/Clock.h"

namespace ktx::importers {

// The date and time put before a row's message: the user's short date and time with
// seconds (LC_TIME), or 2007-11-06 15:30:12 under the C or POSIX locale.
class MessageClock {
 public:
  explicit MessageClock(Clock clock = SystemTime);
  ~MessageClock();
  MessageClock(const MessageClock&) = delete;
  MessageClock& operator=(const MessageClock&) = delete;

  std::string Format(std::time_t when) const;
  // Date, time, " : " and the message, for the current time.
  std::string Stamp(std::string_view message) const;

 private:
  Clock clock_;
  void* locale_ = nullptr;  // locale_t of the user's LC_TIME; null for the ISO form
};

std::string StatusText(std::int32_t status);

}  // namespace ktx::importers
