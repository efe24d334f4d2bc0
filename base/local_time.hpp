#pragma once
// The local time together with its offset from UTC, which the standard library does
// not give in one portable call.

#include <ctime>

namespace kest::base {

// Broken-down local time of `moment` and its offset east of UTC in seconds.
struct LocalTime {
  std::tm fields{};
  long offsetSeconds = 0;
};
LocalTime localTime(std::time_t moment);

}  // namespace kest::base
