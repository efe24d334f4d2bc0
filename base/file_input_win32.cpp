#include "base/file_input.hpp"
#include "base/paths.hpp"

namespace kest::base {

std::FILE* openForReading(const std::string& utf8Path) { return _wfopen(toFsPath(utf8Path).c_str(), L"rb"); }

}  // namespace kest::base
