// Replays every saved fuzz finding (tests/fuzz/regressions/<target>/*) through its target:
// each once crashed, hung or leaked, and must now pass cleanly (the sanitizer build
// catches what a plain build would not).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/file_contents.hpp"
#include "tests/fuzz/targets.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path kRegressions = fs::path(KEST_TEST_SOURCE) / "fuzz" / "regressions";

TEST(FuzzRegressions, EveryFolderNamesATarget) {
  if (!fs::is_directory(kRegressions)) GTEST_SKIP() << "no regressions saved";
  for (const auto& folder : fs::directory_iterator(kRegressions)) {
    if (!folder.is_directory()) continue;
    bool known = false;
    for (const auto& target : kest::fuzz::kTargets) known = known || folder.path().filename() == target.name;
    EXPECT_TRUE(known) << folder.path() << " is not the name of a fuzz target";
  }
}

TEST(FuzzRegressions, SavedInputsPassTheirTarget) {
  for (const auto& target : kest::fuzz::kTargets) {
    const fs::path folder = kRegressions / target.name;
    if (!fs::is_directory(folder)) continue;
    std::vector<fs::path> inputs;
    for (const auto& file : fs::directory_iterator(folder)) inputs.push_back(file.path());
    std::sort(inputs.begin(), inputs.end());
    for (const auto& input : inputs) {
      SCOPED_TRACE(input.string());
      const std::string data = kest::testutil::fileContents(input);
      EXPECT_EQ(target.run(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), 0);
    }
  }
}

}  // namespace
