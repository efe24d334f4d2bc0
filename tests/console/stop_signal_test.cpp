/*
 * Exercises a one-value handover between two threads: the sender blocks until a receiver takes the
 * value, and the receiver waits no longer than its limit. Each test with a sender runs it on its
 * own thread, because a send with no taker would block the test itself.
 */
#include "console/stop_signal.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using kest::console::StopSignal;
using std::chrono::milliseconds;

TEST(StopSignalTest, NothingToTakeBeforeASend) {
  StopSignal signal;
  EXPECT_FALSE(signal.takeWithin(milliseconds(0)).has_value());
  EXPECT_FALSE(signal.takeWithin(milliseconds(20)).has_value()) << "a wait without a sender ends empty";
}

TEST(StopSignalTest, SendWaitsUntilTheValueIsTaken) {
  StopSignal signal;
  std::atomic<bool> returned{false};
  std::thread sender([&] {
    signal.send(true);
    returned = true;
  });
  // Polls without waiting, so the value is taken only once the sender has offered it.
  std::optional<bool> value;
  while (!(value = signal.takeWithin(milliseconds(0)))) std::this_thread::sleep_for(milliseconds(1));
  sender.join();
  EXPECT_TRUE(*value);
  EXPECT_TRUE(returned);
  EXPECT_FALSE(signal.takeWithin(milliseconds(0)).has_value()) << "one send delivers one value";
}

TEST(StopSignalTest, SenderIsStillWaitingWhileNobodyTakes) {
  StopSignal signal;
  std::atomic<bool> returned{false};
  std::thread sender([&] {
    signal.send(false);
    returned = true;
  });
  // Gives the sender ample time to reach its send; a send that didn't block would have set the
  // flag by now.
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_FALSE(returned);
  // A sent false is a filled optional, distinct from the empty one that a timeout gives.
  EXPECT_EQ(signal.takeWithin(milliseconds(10 * 1000)), std::optional<bool>(false));
  sender.join();
  EXPECT_TRUE(returned);
}

TEST(StopSignalTest, AValueSentDuringAWaitEndsItAtOnce) {
  StopSignal signal;
  std::thread sender([&] {
    std::this_thread::sleep_for(milliseconds(30));
    signal.send(true);
  });
  // A wait far longer than any machine's delay: only the send can end it early.
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(signal.takeWithin(milliseconds(60 * 1000)), std::optional<bool>(true));
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
  sender.join();
}

}  // namespace
