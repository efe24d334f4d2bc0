#include "console/stop_signal.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using kest::console::StopSignal;

TEST(StopSignalTest, NothingToTakeBeforeASend) {
  StopSignal signal;
  EXPECT_FALSE(signal.tryTake().has_value());
}

TEST(StopSignalTest, SendWaitsUntilTheValueIsTaken) {
  StopSignal signal;
  std::atomic<bool> returned{false};
  std::thread sender([&] {
    signal.send(true);
    returned = true;
  });
  std::optional<bool> value;
  while (!(value = signal.tryTake())) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  sender.join();
  EXPECT_TRUE(*value);
  EXPECT_TRUE(returned);
  EXPECT_FALSE(signal.tryTake().has_value()) << "one send delivers one value";
}

TEST(StopSignalTest, SenderIsStillWaitingWhileNobodyTakes) {
  StopSignal signal;
  std::atomic<bool> returned{false};
  std::thread sender([&] {
    signal.send(false);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned);
  while (!signal.tryTake()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  sender.join();
  EXPECT_TRUE(returned);
}

}  // namespace
