#pragma once
// The time that the importers stamp each row's message with and name a result file by:
// the system's, or one that a test fixes so that it can compare whole messages.

#include <ctime>
#include <functional>

namespace ktx::importers {

using Clock = std::function<std::time_t()>;

inline std::time_t SystemTime() { return std::time(nullptr); }

}  // namespace ktx::importers
