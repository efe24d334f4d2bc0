// merge and split when memory runs out, in the program of tests/failing_allocations.hpp:
// wherever an allocation fails (reading an input, the engine's own objects, the optimiser,
// writing), the run ends with an error that says memory ran out, leaves no file behind and
// prints nothing of the library's own on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <qpdf/QPDFObjectHandle.hh>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "pdf/engine/links.hpp"
#include "pdf/engine/merge.hpp"
#include "pdf/engine/split.hpp"
#include "tests/failing_allocations.hpp"
#include "tests/scratch_directory.hpp"

namespace kest::pdf::engine {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(KEST_CORPUS) / "pdf";

class EngineOutOfMemoryTest : public testutil::ScratchDirectoryTest {
 protected:
  // What `work` writes on standard error (the descriptor, as the library writes it). The
  // work must not throw; memory must be there again when it returns.
  std::string standardErrorOf(const std::function<void()>& work) {
    const fs::path errors = dir_ / "stderr.txt";
    const int saved = ::dup(2);
    const int file = ::open(errors.string().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, 2);
    ::close(file);
    work();
    ::dup2(saved, 2);
    ::close(saved);
    std::ostringstream written;
    written << std::ifstream(errors, std::ios::binary).rdbuf();
    fs::remove(errors);
    return written.str();
  }

  std::vector<std::string> filesIn(const fs::path& dir) const {
    std::vector<std::string> names;
    if (!fs::exists(dir)) return names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    return names;
  }
};

TEST_F(EngineOutOfMemoryTest, EveryFailedAllocationEndsTheRunWithAnErrorAndLeavesNothing) {
  const std::string outlined = (kCorpus / "qpdf_outlines-with-old-root-dests-dict.pdf").string();
  const std::string small = (kCorpus / "pikepdf_fourpages.pdf").string();
  ASSERT_TRUE(fs::exists(outlined) && fs::exists(small)) << "the corpus is at " << kCorpus;
  // From far more than a run needs down to the smallest pieces: each fails somewhere else,
  // the smallest before the engine's thread has started.
  const std::size_t limits[] = {std::size_t{64} << 20,
                                std::size_t{1} << 20,
                                std::size_t{256} << 10,
                                std::size_t{64} << 10,
                                std::size_t{16} << 10,
                                4096,
                                1024,
                                256,
                                64,
                                16};
  // Everything a job is given is made before allocations fail, as the program makes it.
  const fs::path out = dir_ / "out";
  const std::vector<std::string> inputs = {outlined, small, outlined};
  const std::string merged = (out / "m.pdf").string(), outDir = out.string();
  struct Job {
    const char* name;
    std::function<base::Result<>()> run;
  } jobs[] = {
      {"merge", [&] { return mergeToFile(inputs, merged); }},
      {"split by pages", [&] { return splitToFiles(outlined, outDir, 7); }},
      {"split by bookmarks", [&] { return splitToFiles(outlined, outDir, 0); }},
  };
  for (const Job& job : jobs) {
    for (std::size_t limit : limits) {
      SCOPED_TRACE(std::string(job.name) + ", allocations of " + std::to_string(limit) + " bytes and more fail");
      fs::remove_all(out);
      fs::create_directories(out);
      base::Result<> result;
      bool escaped = false;
      const std::string errors = standardErrorOf([&] {
        testutil::failAllocationsFrom = limit;
        try {
          result = job.run();
        } catch (...) { escaped = true; }
        testutil::failAllocationsFrom = SIZE_MAX;
      });
      ASSERT_FALSE(escaped) << "an exception left the engine";
      EXPECT_EQ(errors, "");
      if (result) {
        EXPECT_NE(limit, limits[std::size(limits) - 1]) << "the smallest limit must stop every run";
        continue;
      }
      EXPECT_NE(limit, limits[0]) << "far more than the run needs: " << result.error().message();
      const std::string message = result.error().message();
      EXPECT_TRUE(message.ends_with("out of memory")) << message;
      // Split keeps the files it wrote before the failure; no run leaves a temporary file.
      for (const std::string& name : filesIn(out)) { EXPECT_FALSE(name.starts_with(".")) << name; }
      if (std::string(job.name) == "merge") { EXPECT_EQ(filesIn(out), std::vector<std::string>{}); }
    }
  }
}

// The objects the engine makes are numbered in a document of its own, which libqpdf starts
// by reading an empty PDF: memory running out there is thrown like anywhere else (and
// reported by the engine's edge), never warned about on standard error.
TEST_F(EngineOutOfMemoryTest, TheEnginesOwnDocumentFailsQuietly) {
  for (long long succeeding = 0;; ++succeeding) {
    SCOPED_TRACE("the allocation after the first " + std::to_string(succeeding) + " fails");
    bool failed = false;
    const std::string errors = standardErrorOf([&] {
      Links links;
      QPDFObjectHandle contents = QPDFObjectHandle::newDictionary();
      testutil::allocationsLeft = succeeding;
      try {
        (void)links.make(contents);  // the reference is not needed: only whether it was made
      } catch (const std::bad_alloc&) { failed = true; }
      testutil::allocationsLeft = -1;
    });
    EXPECT_EQ(errors, "");
    if (!failed) break;  // enough allocations for the whole of make()
  }
}

}  // namespace
}  // namespace kest::pdf::engine
