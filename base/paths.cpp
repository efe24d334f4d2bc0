/*
 * Cleans, joins and splits paths as text; only isSameFile asks the file system. joinPath puts its
 * parts together and hands the result to cleanPath, which sets a Windows volume name aside, splits
 * the rest into elements and builds it up again. Separators are recognised by isSeparator
 * throughout, so on Windows both slashes count on input and the output carries the preferred one.
 */
#include "base/paths.hpp"

#include <vector>

namespace kest::base {

namespace {

bool isSeparator(char c) { return c == '/' || c == pathSeparator(); }

// The length of the volume name that starts a Windows path: a drive ("C:") or the
// server and share of a network path ("\\server\share"); 0 elsewhere. Cleaning
// keeps it as it is.
size_t volumeNameLength(std::string_view path) {
  if (pathSeparator() != '\\') return 0;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    return 2;
  }
  if (path.size() < 3 || !isSeparator(path[0]) || !isSeparator(path[1]) || isSeparator(path[2])) return 0;
  size_t i = 2;
  while (i < path.size() && !isSeparator(path[i])) ++i;  // server
  // A server without a share is no volume: "\\server" and "\\server\" give 0, while
  // "\\server\share\x" gives 14.
  if (i + 1 >= path.size() || isSeparator(path[i + 1])) return 0;
  ++i;
  while (i < path.size() && !isSeparator(path[i])) ++i;  // share
  return i;
}

}  // namespace

char pathSeparator() { return static_cast<char>(std::filesystem::path::preferred_separator); }

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  if (const size_t volume = volumeNameLength(path); volume > 0) {
    std::string out(path.substr(0, volume));
    for (char& c : out) c = isSeparator(c) ? pathSeparator() : c;
    // What follows the volume is cleaned as a path of its own, so "C:\..\a" becomes "C:\a" and
    // "C:a\.." becomes "C:.".
    if (path.size() > volume) out += cleanPath(path.substr(volume));
    return out;
  }
  const bool rooted = isSeparator(path.front());
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && isSeparator(path[i])) ++i;
    size_t start = i;
    while (i < path.size() && !isSeparator(path[i])) ++i;
    std::string_view part = path.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // An unresolved ".." cannot be cancelled by the next one: "a/../../b" becomes "../b".
      // Nothing lies above a root, so there the element is dropped: "/../a" becomes "/a".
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
  // Only a relative path whose elements all cancel out ends up empty here, such as "a/..".
  return out.empty() ? "." : out;
}

std::string joinPath(std::string_view directory, std::string_view name) {
  if (directory.empty() && name.empty()) return "";
  if (directory.empty()) return cleanPath(name);
  if (name.empty()) return cleanPath(directory);
  std::string joined(directory);
  // A bare drive ("C:") names that drive's current directory: "C:" and "a" make "C:a".
  if (!(directory.size() == 2 && volumeNameLength(directory) == 2)) joined += pathSeparator();
  joined += name;
  return cleanPath(joined);
}

std::string baseName(std::string_view path) {
  while (path.size() > 1 && isSeparator(path.back())) path.remove_suffix(1);
  // A path made of separators alone is down to one by now and gives an empty name.
  size_t i = path.size();
  while (i > 0 && !isSeparator(path[i - 1])) --i;
  return std::string(path.substr(i));
}

bool isSameFile(std::string_view a, std::string_view b) {
  std::error_code error;
  // A failure to examine the files makes the answer false instead of throwing.
  return std::filesystem::equivalent(toFsPath(a), toFsPath(b), error) && !error;
}

std::filesystem::path toFsPath(std::string_view utf8) {
  // The char8_t type tells the path constructor that the bytes are UTF-8; plain char would be read
  // in the narrow code page on Windows.
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string fromFsPath(const std::filesystem::path& path) {
  std::u8string s = path.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

}  // namespace kest::base
