#pragma once
// The one monotonic clock the loop, the frame and the state read, so that
// tests step time instead of waiting for it.
#include <atomic>
#include <chrono>
#include <memory>

namespace orbel::app {

class AppClock {
 public:
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~AppClock() = default;
  virtual time_point now() const { return std::chrono::steady_clock::now(); }
};

// A clock that moves only when told; starts at an arbitrary fixed instant.
class ManualClock final : public AppClock {
 public:
  time_point now() const override { return time_point(duration(ticks_.load(std::memory_order_acquire))); }
  void advance(duration d) { ticks_.fetch_add(d.count(), std::memory_order_acq_rel); }

 private:
  std::atomic<duration::rep> ticks_{std::chrono::duration_cast<duration>(std::chrono::hours(1)).count()};
};

using ClockHandle = std::shared_ptr<AppClock const>;
inline ClockHandle steady_clock_handle() { return std::make_shared<AppClock>(); }

}  // namespace orbel::app
