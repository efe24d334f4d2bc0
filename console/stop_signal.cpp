/*
 * Hands a boolean between threads through one mutex-guarded slot, with counters telling each
 * sender when its own value was taken.
 */
#include "console/stop_signal.hpp"

namespace kest::console {

void StopSignal::send(bool value) {
  std::unique_lock lock(mutex_);
  // One sender at a time: wait until an earlier offer was taken.
  changed_.wait(lock, [this] { return !offered_.has_value(); });
  offered_ = value;
  const unsigned long long ticket = ++sent_;
  changed_.notify_all();
  // Testing for an empty slot wouldn't do: another sender may refill it before this one wakes.
  changed_.wait(lock, [this, ticket] { return received_ >= ticket; });
}

std::optional<bool> StopSignal::takeWithin(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  if (wait.count() > 0) changed_.wait_for(lock, wait, [this] { return offered_.has_value(); });
  if (!offered_) return std::nullopt;
  std::optional<bool> value = offered_;
  offered_.reset();
  ++received_;
  // Wakes both the served sender and those queued for the slot.
  changed_.notify_all();
  return value;
}

}  // namespace kest::console
