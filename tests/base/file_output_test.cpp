#include "base/file_output.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/file_input.hpp"
#include "base/paths.hpp"

namespace fs = std::filesystem;
using kest::base::Error;
using kest::base::replaceFile;

namespace {

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kest-file-output-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string contents(const fs::path& p) {
    return kest::base::readFile(kest::base::fromFsPath(p)).value_or("");
  }
  size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }

  fs::path dir_;
};

TEST_F(ReplaceFileTest, WritesNewFileWithModeUnderUmask) {
  mode_t old = ::umask(022);
  auto path = (dir_ / "out.pdf").string();
  ASSERT_TRUE(replaceFile(path, "%PDF-1.7\n", 0666).has_value());
  ::umask(old);
  EXPECT_EQ(contents(path), "%PDF-1.7\n");
#ifndef _WIN32  // no permission bits there
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
#endif
  EXPECT_EQ(entries(), 1u) << "no temporary file may be left behind";
}

TEST_F(ReplaceFileTest, ReplacesAnEarlierFile) {
  auto path = (dir_ / "out.pdf").string();
  std::ofstream(path) << "old contents that are longer than the new ones";
  ASSERT_TRUE(replaceFile(path, "new", 0644).has_value());
  EXPECT_EQ(contents(path), "new");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(ReplaceFileTest, MissingDirectoryNamesTheTargetAndLeavesNothing) {
  auto path = (dir_ / "missing" / "out.pdf").string();
  auto result = replaceFile(path, "x", 0644);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "open " + path + ": No such file or directory");
  EXPECT_EQ(entries(), 0u);
}

TEST_F(ReplaceFileTest, TargetThatIsADirectoryKeepsItAndLeavesNoTemporary) {
  fs::create_directory(dir_ / "taken");
  auto result = replaceFile((dir_ / "taken").string(), "x", 0644);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(fs::is_directory(dir_ / "taken"));
  EXPECT_EQ(entries(), 1u);
}

}  // namespace
