/*
 * Checks how input files are opened, read at offsets and watched for changes, using real files in
 * a scratch directory. Opening records a stamp of the file; the tests then alter the file behind
 * the open handle and ask whether unchanged() notices. Comparing that stamp with one from a fresh
 * opening tells a changed file from another file under the same name.
 */
#include "base/file_input.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "base/paths.hpp"
#include "tests/scratch_directory.hpp"

namespace kest::base {
namespace {

namespace fs = std::filesystem;

class FileInputTest : public testutil::ScratchDirectoryTest {
 protected:
  // Replaces any earlier contents in place. The temporary stream closes at the end of its
  // statement, so the bytes are written out before the path is returned.
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return fromFsPath(dir_ / name);
  }
};

TEST_F(FileInputTest, InputFilesAreReadAtAnyOffsetAndPastFourGigabytes) {
  const std::string path = write("sparse.jpg", "head");
  // This is 4294967306: an offset cut to 32 bits would land at 10 instead. Seeking there before
  // writing spares the test from writing the gap itself.
  const std::uint64_t tail = (std::uint64_t{1} << 32) + 10;
  {
    // Opening for both in and out keeps "head"; out alone would empty the file.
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
  // Reading past the end is a success with 0 bytes. The fallback is 9 so that an error cannot pass
  // for that.
  EXPECT_EQ(file->readAt(tail + 100, bytes, 1).value_or(9), 0u);
}

// A file is measured once, at opening: reads never go past that size, and a change since
// shows, also one that a look at the file now would miss.
TEST_F(FileInputTest, AnOpenFileTellsWhetherItIsStillAsMeasured) {
  char bytes[16] = {};
  const std::string path = write("a.png", "0123456789");
  {
    auto file = InputFile::open(path);
    ASSERT_TRUE(file.has_value()) << file.error().message();
    EXPECT_EQ(file->stamp().size, 10u);
    EXPECT_EQ(file->readAt(0, bytes, sizeof bytes).value_or(0), 10u);
    EXPECT_TRUE(file->unchanged()) << "left alone";
  }
  {
    auto file = InputFile::open(path);
    std::ofstream(path, std::ios::binary | std::ios::app) << "grown";
    // The file now has 15 bytes, but it was measured at 10, so a read from 8 gets 2.
    EXPECT_EQ(file->readAt(8, bytes, sizeof bytes).value_or(0), 2u) << "not past the measured size";
    EXPECT_FALSE(file->unchanged()) << "grown";
  }
#ifndef _WIN32  // the library's file times are whole seconds there: none is put back exactly
  {
    write("a.png", "0123456789");
    auto file = InputFile::open(path);
    const auto modified = fs::last_write_time(path);
    fs::resize_file(path, 4);
    // With the file cut to 4 bytes, a read of 4 from offset 2 gets only 2, although 10 were
    // measured. That short read must be remembered, since the size and time are put back next.
    EXPECT_EQ(file->readAt(2, bytes, 4).value_or(0), 2u);
    write("a.png", "0123456789");
    fs::last_write_time(path, modified);
    const FileStamp now = InputFile::open(path).value().stamp();
    // Only size and modification time are compared: these are what was restored, and the rest of
    // the stamp may differ.
    EXPECT_EQ(std::pair(now.size, now.modified), std::pair(file->stamp().size, file->stamp().modified))
        << "put back as it was";
    EXPECT_FALSE(file->unchanged()) << "a read came up short";
  }
  {
    write("a.png", "0123456789");
    auto file = InputFile::open(path);
    const auto modified = fs::last_write_time(path);
    write("a.png", "9876543210");
    fs::last_write_time(path, modified);
    EXPECT_FALSE(file->unchanged()) << "written in place, its size and modification time put back";
    // Size and modification time are equal here, so the stamp has to hold more than those two to
    // differ.
    EXPECT_NE(InputFile::open(path).value().stamp(), file->stamp());
  }
#endif
  {
    write("a.png", "0123456789");
    auto file = InputFile::open(path);
    write("a.png", "0123456789");
    // The time is moved on explicitly, because two quick writes could otherwise share one
    // timestamp.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(1));
    EXPECT_FALSE(file->unchanged()) << "written in place, its size kept";
  }
#ifndef _WIN32  // a file open there is not replaced under its name
  {
    auto file = InputFile::open(path);
    write("b.png", "0123456789");
    // The rename gives the name to a new file, while the open handle still refers to the old one,
    // whose contents nobody touched.
    fs::rename(dir_ / "b.png", path);
    EXPECT_TRUE(file->unchanged()) << "the open file is still the one measured";
    EXPECT_NE(InputFile::open(path).value().stamp(), file->stamp()) << "another file by that name";
  }
#endif
}

TEST_F(FileInputTest, OnlyRegularFilesAreOpened) {
  const std::string missing = fromFsPath(dir_ / "missing.png");
  EXPECT_EQ(InputFile::open(missing).error().message(), "open " + missing + ": " + std::strerror(ENOENT));
  const std::string directory = fromFsPath(dir_);
  // A directory gets the system's own wording for EISDIR, unlike the other kinds refused below.
  EXPECT_EQ(InputFile::open(directory).error().message(), "open " + directory + ": " + std::strerror(EISDIR));
#ifndef _WIN32
  // A FIFO would block the opening until a writer came; a device never ends.
  const std::string fifo = fromFsPath(dir_ / "x.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(InputFile::open(fifo).error().message(), "open " + fifo + ": not a regular file");
  const std::string device = fromFsPath(dir_ / "y.png");
  // The device is reached through a link, so the kind that counts is that of the link's target.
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
