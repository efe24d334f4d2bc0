// img2pdf when memory runs out. This program (a test binary of its own) replaces the global
// operator new (tests/failing_allocations.hpp) so that, while a run is under test, every
// allocation from a chosen size on fails as it does when memory is exhausted. Wherever that
// happens (the writer, a worker, starting the workers), the run must end with an error that
// says so and leave nothing behind: never an abort.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/file_input.hpp"
#include "base/paths.hpp"
#include "processor/image.hpp"
#include "tests/failing_allocations.hpp"
#include "tests/scratch_directory.hpp"

namespace {

namespace fs = std::filesystem;

int appendToString(GifFileType* gif, const GifByteType* bytes, int count) {
  static_cast<std::string*>(gif->UserData)
      ->append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
  return count;
}

// A GIF of 4 colours in diagonal stripes, `side` pixels square.
std::string stripedGif(int side) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, appendToString, &error);
  const GifColorType colors[] = {{200, 30, 30}, {0, 0, 0}, {255, 255, 255}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifPutScreenDesc(gif, side, side, 2, 0, map);
  EGifPutImageDesc(gif, 0, 0, side, side, false, nullptr);
  std::vector<GifPixelType> row(static_cast<std::size_t>(side));
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) row[static_cast<std::size_t>(x)] = static_cast<GifPixelType>((x + y) / 7 % 4);
    EGifPutLine(gif, row.data(), side);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

class ImageOutOfMemoryTest : public kest::testutil::ScratchDirectoryTest {
 protected:
  // Converts `dir_/in` into `dir_/out/book.pdf` with allocations from `limit` bytes on
  // failing.
  kest::base::Result<> convertFailingFrom(std::size_t limit) {
    kest::testutil::failAllocationsFrom = limit;
    auto result = kest::processor::ImageToPDF((dir_ / "in").string(), (dir_ / "out").string(), "book.pdf", "A4");
    kest::testutil::failAllocationsFrom = SIZE_MAX;
    return result;
  }

  void putExamples(const std::vector<std::string>& names) {
    fs::create_directories(dir_ / "in");
    for (const auto& name : names)
      fs::copy_file(fs::path(KEST_TEST_SOURCE) / ".." / "examples" / "images" / name, dir_ / "in" / name);
  }
};

TEST_F(ImageOutOfMemoryTest, EveryFailedAllocationEndsTheRunWithAnErrorAndLeavesNothing) {
  const std::vector<std::vector<std::string>> sets = {
      {"01-gradient.png", "02-shapes.jpg"},  // pages copied by the writer
      {"03-alpha.png"},  // alpha split and compressed on a worker
      {"02-shapes.jpg", "03-alpha.png", "g.png"},  // all kinds, a GIF among them
  };
  // From far more than the run needs down to small pieces: each fails somewhere else.
  const std::size_t limits[] = {std::size_t{64} << 20,
                                std::size_t{4} << 20,
                                std::size_t{1} << 20,
                                300000,
                                std::size_t{256} << 10,
                                std::size_t{64} << 10,
                                std::size_t{16} << 10,
                                4096,
                                1024};
  for (const auto& set : sets) {
    for (std::size_t limit : limits) {
      SCOPED_TRACE(set.back() + ", allocations of " + std::to_string(limit) + " bytes and more fail");
      TearDown();
      SetUp();
      std::vector<std::string> examples;
      for (const auto& name : set)
        if (name != "g.png") examples.push_back(name);
      putExamples(examples);
      if (examples.size() < set.size()) std::ofstream(dir_ / "in" / "g.png", std::ios::binary) << stripedGif(600);

      auto result = convertFailingFrom(limit);
      if (result) {
        EXPECT_NE(limit, limits[std::size(limits) - 1]) << "the smallest limit must stop every run";
        EXPECT_TRUE(fs::exists(dir_ / "out" / "book.pdf"));
        continue;
      }
      EXPECT_NE(limit, limits[0]) << "far more than the run needs: " << result.error().message();
      const std::string message = result.error().message();
      EXPECT_TRUE(message.ends_with("out of memory")) << message;
      EXPECT_FALSE(fs::exists(dir_ / "out")) << message;  // no file, no temporary file, no directory made for them
    }
  }
}

}  // namespace
