#pragma once
// The moment an opened dataset's map is first on the screen. An open's job
// holds it until the window has drawn the new map, so that the job's time is
// what the user waited for; the UI thread releases it.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/job.hpp"

namespace orbel::app {

class MapDrawnLatch {
 public:
  // Safe from any thread; later calls do nothing.
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  bool released() const {
    std::lock_guard lock(mutex_);
    return released_;
  }
  // Waits until released (true) or the flag is set (false), looking at the
  // flag every `poll`: a canceller sets it without waking anyone.
  bool wait(core::CancelFlag const* cancel, std::chrono::milliseconds poll = std::chrono::milliseconds(20)) const {
    std::unique_lock lock(mutex_);
    while (!released_) {
      if (core::cancel_requested(cancel)) return false;
      changed_.wait_for(lock, poll);
    }
    return true;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool released_ = false;
};

}  // namespace orbel::app
