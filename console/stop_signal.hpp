#pragma once
// A rendezvous channel carrying one boolean: the sender waits until the receiver
// has taken the value; nothing is buffered. The busy spinner waits on it between
// two frames, so a value sent wakes it at once; the thread running the PDF engine
// sends once when the engine returns.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace kest::console {

class StopSignal {
 public:
  // Offers the value and waits until a receiver has taken it.
  void send(bool value);

  // Takes an offered value, waiting up to `wait` for one (0: only looks); nothing when
  // no sender came in that time.
  std::optional<bool> takeWithin(std::chrono::milliseconds wait);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;  // a value offered or taken
  std::optional<bool> offered_;
  unsigned long long sent_ = 0;
  unsigned long long received_ = 0;
};

}  // namespace kest::console
