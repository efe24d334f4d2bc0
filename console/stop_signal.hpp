#pragma once
// A rendezvous channel carrying one boolean: the sender waits until the receiver
// has taken the value; nothing is buffered. The busy spinner polls it without
// waiting; the thread running the PDF engine sends once when the engine returns.

#include <condition_variable>
#include <mutex>
#include <optional>

namespace kest::console {

class StopSignal {
 public:
  // Offers the value and waits until a receiver has taken it.
  void send(bool value);

  // Takes an offered value without waiting; nothing when no sender is waiting.
  std::optional<bool> tryTake();

 private:
  std::mutex mutex_;
  std::condition_variable taken_;
  std::optional<bool> offered_;
  unsigned long long sent_ = 0;
  unsigned long long received_ = 0;
};

}  // namespace kest::console
