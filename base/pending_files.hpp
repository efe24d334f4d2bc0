#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string_view>

namespace kest::base {

// The paths of temporary files being written, kept where a signal or console handler
// can reach them while the process is ending: fixed slots, so that the handler touches
// neither the allocator nor a lock. A path is held while its Hold lives.
template <typename Char, std::size_t Units>
class PendingFiles {
  enum : int { kFree, kFilling, kActive };
  struct Slot {
    std::atomic<int> state{kFree};
    Char path[Units];
  };

 public:
  class Hold {
   public:
    explicit Hold(Slot* slot) : slot_(slot) {}
    ~Hold() {
      if (slot_) slot_->state.store(kFree);
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    Slot* slot_;
  };

  // Holds `path` in a free slot; nothing is held when every slot is taken or the path
  // is too long for one (such a file is then left to the next run's clean-up).
  Hold hold(std::basic_string_view<Char> path) {
    if (path.size() >= Units) return Hold(nullptr);
    for (Slot& slot : slots_) {
      int expected = kFree;
      if (!slot.state.compare_exchange_strong(expected, kFilling)) continue;
      std::copy(path.begin(), path.end(), slot.path);
      slot.path[path.size()] = Char{};
      slot.state.store(kActive);
      return Hold(&slot);
    }
    return Hold(nullptr);
  }

  // For the handler: calls `remove` with each path held at this moment.
  template <typename Remove>
  void forEachHeld(Remove remove) {
    for (Slot& slot : slots_) {
      if (slot.state.load() == kActive) remove(slot.path);
    }
  }

 private:
  Slot slots_[8];
};

}  // namespace kest::base
