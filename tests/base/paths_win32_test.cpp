/*
 * Checks how the path functions treat drives, network shares and mixed separators, and how paths
 * convert to and from the filesystem type. Inputs mix both slashes, while cleaned and joined
 * results must hold backslashes only.
 */
#include <gtest/gtest.h>

#include "base/paths.hpp"

namespace {

using kest::base::baseName;
using kest::base::cleanPath;
using kest::base::fromFsPath;
using kest::base::joinPath;
using kest::base::toFsPath;

// Windows takes both separators and writes its own; volume names stay in front.
TEST(PathsWin32Test, CleanPathTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"a/b", "a\\b"},
      {"a\\\\b/./c\\", "a\\b\\c"},
      {"C:\\x\\..\\y", "C:\\y"},
      {"C:/../a", "C:\\a"},
      {"C:\\..", "C:\\"},
      {"c:", "c:"},
      {"C:x\\..", "C:."},
      {"C:out/../in", "C:in"},
      {"\\\\server\\share\\a\\..\\b", "\\\\server\\share\\b"},
      {"//server/share/../..", "\\\\server\\share\\"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"\\..\\a", "\\a"},
      {"..\\a/b", "..\\a\\b"},
  };
  // ".." can't climb above a volume's root, so "C:\\.." stays "C:\\". Without a separator after
  // the colon the path is relative to that drive's current directory, so "C:x\\.." becomes "C:."
  // instead.
  for (auto [in, want] : cases) EXPECT_EQ(cleanPath(in), want) << in;
}

TEST(PathsWin32Test, JoinAndBaseNameTakeBothSeparators) {
  EXPECT_EQ(joinPath("C:\\out\\", "book.pdf"), "C:\\out\\book.pdf");
  EXPECT_EQ(joinPath("out/sub", "../book.pdf"), "out\\book.pdf");
  // No separator may be added after a bare drive: "C:\\book.pdf" would name a file in the drive's
  // root, not in its current directory.
  EXPECT_EQ(joinPath("C:", "book.pdf"), "C:book.pdf");
  EXPECT_EQ(joinPath("\\\\server\\share", "book.pdf"), "\\\\server\\share\\book.pdf");
  EXPECT_EQ(baseName("docs\\part1.pdf"), "part1.pdf");
  EXPECT_EQ(baseName("docs/sub\\part1.pdf"), "part1.pdf");
  EXPECT_EQ(baseName("in\\notes\\"), "notes");
}

// File names reach the system in UTF-16, whatever the code page.
TEST(PathsWin32Test, FilesystemPathsAreUtf16) {
  const std::string name = "made-\xF0\x9F\x9A\x80-\xC3\xBC.pdf";  // made-🚀-ü.pdf
  EXPECT_EQ(toFsPath(name).wstring(), L"made-\U0001F680-\u00FC.pdf");
  EXPECT_EQ(fromFsPath(toFsPath(name)), name);
}

}  // namespace
