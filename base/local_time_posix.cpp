/*
 * Takes the offset from tm_gmtoff, which localtime_r sets along with the other fields.
 */
#include "base/local_time.hpp"

namespace kest::base {

LocalTime localTime(std::time_t moment) {
  LocalTime result;
  localtime_r(&moment, &result.fields);
  result.offsetSeconds = result.fields.tm_gmtoff;
  return result;
}

}  // namespace kest::base
