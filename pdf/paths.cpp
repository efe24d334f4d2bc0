/*
 * Treats paths as plain text without looking at the file system, so links play no part when ".."
 * is resolved. Joining goes through cleaning, and the last two functions convert between UTF-8
 * strings and std::filesystem paths. Both '/' and the platform's own separator are recognised on
 * input, but only the platform's is written.
 */
#include "pdf/paths.hpp"

#include <vector>

namespace kest::pdf {

namespace {

bool isSeparator(char c) { return c == '/' || c == pathSeparator(); }

}  // namespace

char pathSeparator() { return static_cast<char>(std::filesystem::path::preferred_separator); }

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = isSeparator(path.front());
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && isSeparator(path[i])) ++i;
    size_t start = i;
    while (i < path.size() && !isSeparator(path[i])) ++i;
    std::string_view part = path.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    // Takes back the last named part. With none left, ".." is kept in a relative path and dropped
    // at the root: "a/../../b" becomes "../b", "/../b" becomes "/b".
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  if (rooted) out += pathSeparator();
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += pathSeparator();
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string joinPath(std::string_view directory, std::string_view name) {
  if (directory.empty() && name.empty()) return "";
  if (directory.empty()) return cleanPath(name);
  if (name.empty()) return cleanPath(directory);
  std::string joined(directory);
  joined += pathSeparator();
  joined += name;
  return cleanPath(joined);
}

// "a/b/" gives "b"; a lone separator gives an empty string.
std::string baseName(std::string_view path) {
  while (path.size() > 1 && isSeparator(path.back())) path.remove_suffix(1);
  size_t i = path.size();
  while (i > 0 && !isSeparator(path[i - 1])) --i;
  return std::string(path.substr(i));
}

// char8_t marks the bytes as UTF-8; plain char would be read in the native narrow encoding on
// Windows.
std::filesystem::path toFsPath(std::string_view utf8) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string fromFsPath(const std::filesystem::path& path) {
  std::u8string s = path.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

}  // namespace kest::pdf
