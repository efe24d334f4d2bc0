#pragma once
// The few operating-system services the PDF engine needs that the standard library
// does not give in one portable call: opening a file named by UTF-8 text, and the
// local time together with its offset from UTC.

#include <cstdio>
#include <ctime>
#include <string>

namespace kest::base {

// Opens `utf8Path` for binary reading; nullptr with errno set on failure.
std::FILE* openForReading(const std::string& utf8Path);

// Broken-down local time of `moment` and its offset east of UTC in seconds.
struct LocalTime {
  std::tm fields{};
  long offsetSeconds = 0;
};
LocalTime localTime(std::time_t moment);

}  // namespace kest::base
