#include "console/stop_signal.hpp"

namespace kest::console {

void StopSignal::send(bool value) {
  std::unique_lock lock(mutex_);
  // One sender at a time: wait until an earlier offer was taken.
  taken_.wait(lock, [this] { return !offered_.has_value(); });
  offered_ = value;
  const unsigned long long ticket = ++sent_;
  taken_.wait(lock, [this, ticket] { return received_ >= ticket; });
}

std::optional<bool> StopSignal::tryTake() {
  std::lock_guard lock(mutex_);
  if (!offered_) return std::nullopt;
  std::optional<bool> value = offered_;
  offered_.reset();
  ++received_;
  taken_.notify_all();
  return value;
}

}  // namespace kest::console
