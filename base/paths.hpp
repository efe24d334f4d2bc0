#pragma once
// Paths as the user typed them are UTF-8 texts. These helpers join and clean them
// the same way everywhere, and convert them to and from filesystem paths without
// passing through a narrow code page.

#include <filesystem>
#include <string>
#include <string_view>

namespace kest::base {

// The platform's preferred separator: '/' here, '\\' on Windows.
char pathSeparator();

// Lexical clean-up: repeated separators and "." elements dropped, ".." resolved against
// the element before it where there is one, no trailing separator; "" becomes ".".
std::string cleanPath(std::string_view path);

// Joins the non-empty parts with the separator and cleans the result; "" when all are empty.
std::string joinPath(std::string_view directory, std::string_view name);

// The last element of a path ("docs/part1.pdf" gives "part1.pdf"), after trailing separators.
std::string baseName(std::string_view path);

// True when both paths name one existing file, also through links and, where the file
// system compares names without regard to case, in another letter case.
bool isSameFile(std::string_view a, std::string_view b);

// UTF-8 text to a filesystem path and back.
std::filesystem::path toFsPath(std::string_view utf8);
std::string fromFsPath(const std::filesystem::path& path);

}  // namespace kest::base
