#include <time.h>

#include "base/local_time.hpp"

namespace kest::base {

LocalTime localTime(std::time_t moment) {
  LocalTime result;
  localtime_s(&result.fields, &moment);
  std::tm utc{};
  gmtime_s(&utc, &moment);
  utc.tm_isdst = result.fields.tm_isdst;
  // mktime reads its argument as local time, so the difference is the zone's offset.
  result.offsetSeconds = static_cast<long>(std::difftime(moment, std::mktime(&utc)));
  return result;
}

}  // namespace kest::base
