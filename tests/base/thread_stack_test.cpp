#include "base/thread_stack.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace kest::base {
namespace {

// Uses about one kilobyte of stack per level.
int descend(int levels) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(levels);
  if (levels == 0) return frame[0];
  return descend(levels - 1) + frame[0] - static_cast<char>(levels);
}

TEST(RunWithStack, RunsTheWorkOnAThreadWithThatStack) {
  std::thread::id worker;
  int result = -1;
  // 40 MiB of frames: more than any main thread gets by default.
  auto ran = runWithStack(std::size_t{96} << 20, [&] {
    worker = std::this_thread::get_id();
    result = descend(40 * 1024);
  });
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_EQ(result, 0);
  EXPECT_NE(worker, std::this_thread::get_id());
}

}  // namespace
}  // namespace kest::base
