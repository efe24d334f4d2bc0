#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/file_output.hpp"
#include "base/paths.hpp"
#include "tests/file_contents.hpp"
#include "tests/scratch_directory.hpp"

namespace fs = std::filesystem;
using kest::base::fromFsPath;
using kest::base::replaceFile;

namespace {

class ReplaceFileWin32Test : public kest::testutil::ScratchDirectoryTest {
 protected:
  // A directory name outside ASCII: the paths below pass through it.
  fs::path directoryName() const override { return L"kest-output-\u00FC-" + std::to_wstring(GetCurrentProcessId()); }

  static std::string contents(const fs::path& p) { return kest::testutil::fileContents(p); }
  std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})); }
};

// Names outside every code page reach the disk intact, with either separator.
TEST_F(ReplaceFileWin32Test, NonAsciiNamesAndBothSeparators) {
  const std::string dir = fromFsPath(dir_);
  for (const char* separator : {"\\", "/"}) {
    const std::string path = dir + separator + "made-\xF0\x9F\x9A\x80-\xE2\x9C\xA8.pdf";
    ASSERT_TRUE(replaceFile(path, std::string("%PDF-1.7\n\0x", 11), 0644).has_value()) << separator;
    EXPECT_EQ(contents(dir_ / L"made-\U0001F680-\u2728.pdf"), std::string("%PDF-1.7\n\0x", 11));
  }
  EXPECT_EQ(entries(), 1u) << "no temporary file may be left behind";
}

// A name close to the length limit leaves no room for a temporary name built on all of it.
// (The whole path is longer than the classic 260 characters: wine takes that, as does
// Windows with long paths turned on.)
TEST_F(ReplaceFileWin32Test, NameNearTheLengthLimit) {
  const std::string name = std::string(240, 'a') + "-\xF0\x9F\x9A\x80.pdf";  // 247 UTF-16 units
  ASSERT_TRUE(replaceFile(fromFsPath(dir_) + "\\" + name, "x", 0644).has_value());
  EXPECT_EQ(contents(dir_ / (std::wstring(240, L'a') + L"-\U0001F680.pdf")), "x");
  EXPECT_EQ(entries(), 1u);
}

// A target that another program holds open can't be replaced: the error names the
// target, the old contents stay, and the temporary file is gone.
TEST_F(ReplaceFileWin32Test, TargetHeldOpenKeepsItsContents) {
  const fs::path target = dir_ / L"busy.pdf";
  std::ofstream(target, std::ios::binary) << "old";
  HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const auto result = replaceFile(fromFsPath(target), "new", 0644);
  CloseHandle(held);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "rename " + fromFsPath(target) + ": Permission denied");
  EXPECT_EQ(contents(target), "old");
  EXPECT_EQ(entries(), 1u);
}

// A leftover is taken only when it can be opened shared with nobody. A file that another
// run holds open the way kest writes (sharing only deletion) stays, though its name gives
// an id that runs nowhere here, and its holder may still delete it by name, as its Ctrl+C
// handler does; a file held for reading by some other program stays too. Closed, it goes.
TEST_F(ReplaceFileWin32Test, LeftoversHeldOpenStayAndGoOnceClosed) {
  const fs::path written = dir_ / L".book.pdf.kest-4294967200-0-0.tmp";
  const fs::path read = dir_ / L".page.pdf.kest-4294967200-0-0.tmp";
  const fs::path deleted = dir_ / L".gone.pdf.kest-4294967200-0-0.tmp";
  HANDLE writer = CreateFileW(written.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW, 0, nullptr);
  HANDLE reader = CreateFileW(read.c_str(), GENERIC_WRITE | GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW, 0, nullptr);
  HANDLE cancelled = CreateFileW(deleted.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  ASSERT_NE(cancelled, INVALID_HANDLE_VALUE);

  EXPECT_FALSE(kest::base::removeIfAbandoned(fromFsPath(written)));
  EXPECT_FALSE(kest::base::removeIfAbandoned(fromFsPath(read)));
  EXPECT_TRUE(fs::exists(written));
  EXPECT_TRUE(fs::exists(read));
  EXPECT_TRUE(DeleteFileW(deleted.c_str())) << GetLastError();
  CloseHandle(cancelled);
  EXPECT_FALSE(fs::exists(deleted));

  CloseHandle(writer);
  CloseHandle(reader);
  EXPECT_TRUE(kest::base::removeIfAbandoned(fromFsPath(written)));
  EXPECT_TRUE(kest::base::removeIfAbandoned(fromFsPath(read)));
  EXPECT_EQ(entries(), 0u);
}

}  // namespace
