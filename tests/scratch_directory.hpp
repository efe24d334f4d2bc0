#pragma once
// A fresh, empty directory for each test of a fixture, removed again afterwards. The name
// holds the process id and the test's name, so tests running side by side never meet.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/process.hpp"

namespace kest::testutil {

class ScratchDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / directoryName();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // The directory's name under the system's temporary directory: one per test, also when
  // all tests run in one process.
  virtual std::filesystem::path directoryName() const {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return "kest-test-" + std::to_string(base::currentProcessId()) + "-" + test->test_suite_name() + "-" + test->name();
  }

  std::filesystem::path dir_;
};

}  // namespace kest::testutil
