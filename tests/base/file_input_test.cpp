#include "base/file_input.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/paths.hpp"
#include "tests/scratch_directory.hpp"

namespace kest::base {
namespace {

namespace fs = std::filesystem;

class FileInputTest : public testutil::ScratchDirectoryTest {
 protected:
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return fromFsPath(dir_ / name);
  }
};

TEST_F(FileInputTest, InputFilesAreReadAtAnyOffsetAndPastFourGigabytes) {
  const std::string path = write("sparse.jpg", "head");
  const std::uint64_t tail = (std::uint64_t{1} << 32) + 10;
  {
    std::fstream f(dir_ / "sparse.jpg", std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(tail));
    f << "tail";
  }
  auto file = InputFile::open(path);
  ASSERT_TRUE(file.has_value()) << file.error().message();
  EXPECT_EQ(file->size(), tail + 4);
  EXPECT_EQ(file->path(), path);
  char bytes[8] = {};
  EXPECT_EQ(file->readAt(tail, bytes, sizeof bytes).value_or(0), 4u) << "short only at the end";
  EXPECT_EQ(std::string(bytes, 4), "tail");
  EXPECT_EQ(file->readAt(1, bytes, 3).value_or(0), 3u);
  EXPECT_EQ(std::string(bytes, 3), "ead");
  EXPECT_EQ(file->readAt(tail + 100, bytes, 1).value_or(9), 0u);
}

TEST_F(FileInputTest, OnlyRegularFilesAreOpened) {
  const std::string missing = fromFsPath(dir_ / "missing.png");
  EXPECT_EQ(InputFile::open(missing).error().message(), "open " + missing + ": " + std::strerror(ENOENT));
  const std::string directory = fromFsPath(dir_);
  EXPECT_EQ(InputFile::open(directory).error().message(), "open " + directory + ": " + std::strerror(EISDIR));
#ifndef _WIN32
  // A FIFO would block the opening until a writer came; a device never ends.
  const std::string fifo = fromFsPath(dir_ / "x.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(InputFile::open(fifo).error().message(), "open " + fifo + ": not a regular file");
  const std::string device = fromFsPath(dir_ / "y.png");
  fs::create_symlink("/dev/zero", dir_ / "y.png");
  EXPECT_EQ(InputFile::open(device).error().message(), "open " + device + ": not a regular file");
  // A link to a regular file is that file.
  write("z.png", "bytes");
  fs::create_symlink(dir_ / "z.png", dir_ / "link.png");
  EXPECT_EQ(InputFile::open(fromFsPath(dir_ / "link.png")).value().size(), 5u);
#endif
}

}  // namespace
}  // namespace kest::base
