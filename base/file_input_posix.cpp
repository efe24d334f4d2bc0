#include "base/file_input.hpp"

namespace kest::base {

std::FILE* openForReading(const std::string& utf8Path) { return std::fopen(utf8Path.c_str(), "rb"); }

}  // namespace kest::base
