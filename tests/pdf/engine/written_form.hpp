#pragma once

#include <string>

namespace kest::pdf::engine {

// True when a carriage return appears anywhere but inside stream data.
inline bool crOutsideStreams(const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t start = bytes.find("stream\n", at);
    std::size_t stop = start == std::string::npos ? bytes.size() : start;
    if (bytes.find('\r', at) < stop) return true;
    if (start == std::string::npos) break;
    at = bytes.find("endstream", start);
    if (at == std::string::npos) break;
  }
  return false;
}

}  // namespace kest::pdf::engine
