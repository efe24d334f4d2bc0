/*
 * Checks cleanPath, joinPath and baseName against expected values written with forward slashes.
 * Cleaned and joined results are compared after native() has put in the platform's separator, so
 * the same expectations hold on every platform; baseName's results contain no separator and are
 * compared as they stand.
 */
#include "base/paths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// The expected path with the platform's own separator ('\\' on Windows).
std::string native(std::string path) {
  std::replace(path.begin(), path.end(), '/', kest::base::pathSeparator());
  return path;
}

using kest::base::baseName;
using kest::base::cleanPath;
using kest::base::joinPath;

// A ".." cancels the name before it, stays in front of a relative path and vanishes at the root:
// in "a/../../b" the first removes "a" and the second remains, giving "../b".
TEST(PathsTest, CleanPathTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},       {"a/b", "a/b"},  {"a//b", "a/b"},  {"a/./b", "a/b"},
      {"a/b/", "a/b"}, {"a/../b", "b"}, {"../a", "../a"}, {"a/../../b", "../b"},
      {"/../a", "/a"}, {"/", "/"},      {"./", "."},      {"scans/./x.png", "scans/x.png"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(cleanPath(in), native(want)) << in;
}

// Two empty parts give an empty path, not the "." that cleanPath makes of an empty string.
TEST(PathsTest, JoinPathCleansAndSkipsEmptyParts) {
  EXPECT_EQ(joinPath("scans/", "a.png"), native("scans/a.png"));
  EXPECT_EQ(joinPath("out", "sub/book.pdf"), native("out/sub/book.pdf"));
  EXPECT_EQ(joinPath("", "a.pdf"), native("a.pdf"));
  EXPECT_EQ(joinPath("out", ""), native("out"));
  EXPECT_EQ(joinPath("", ""), native(""));
  EXPECT_EQ(joinPath("a/b", "../c.pdf"), native("a/c.pdf"));
}

TEST(PathsTest, BaseNameTakesTheLastElement) {
  EXPECT_EQ(baseName("docs/part1.pdf"), "part1.pdf");
  EXPECT_EQ(baseName("part1.pdf"), "part1.pdf");
  EXPECT_EQ(baseName("in/notes"), "notes");
  EXPECT_EQ(baseName("dir/"), "dir");
}

}  // namespace
