#pragma once
// The bytes of a file as a test checks them, read by the standard library rather than by the
// program's own readers (a wide path on Windows, so any name opens).

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kest::testutil {

// The whole file `path`, or "" when it cannot be opened.
inline std::string fileContents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kest::testutil
