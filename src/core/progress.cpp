/*
 * Keeps a long operation's progress in one shared record that setters change and progress_snapshot
 * copies out, both under its mutex. Elapsed time is worked out at each snapshot, from the start
 * stamp to the finish stamp, or to now while there is none. The mutex is not recursive, so no
 * function here calls another while holding it.
 */
#include "core/progress.hpp"

#include <limits>
#include <mutex>

#include "core/numeric.hpp"

namespace orbel::core {

struct ProgressCell::Record {
  std::mutex mu;
  std::string label;
  std::string stage;
  std::optional<std::uint64_t> total;
  std::uint64_t done = 0;
  std::string unit;
  std::optional<std::string> message;
  Clock::time_point started;
  std::optional<Clock::time_point> finished;
  std::uint8_t state = kProgressCreated;
};

ProgressCell::ProgressCell(std::string label) : r_(std::make_shared<Record>()) {
  r_->label = std::move(label);
  r_->started = Clock::now();
}

void progress_set_state(ProgressCell const& cell, std::uint8_t state) {
  auto now = ProgressCell::Clock::now();
  auto& r = *cell.record();
  std::lock_guard lock(r.mu);
  if (progress_state_finished(state)) r.finished = now;
  else if (state == kProgressRunning && r.state != kProgressRunning) r.started = now;
  r.state = state;
}

void progress_mark_cancelling(ProgressCell const& cell) {
  auto& r = *cell.record();
  std::lock_guard lock(r.mu);
  if (!progress_state_finished(r.state)) r.state = kProgressCancelling;
}

ProgressSnapshot progress_snapshot(ProgressCell const& cell) {
  // Read before the lock, so a start stamped while this thread waits can be later than now; the
  // comparison below then gives 0, not a negative time.
  auto now = ProgressCell::Clock::now();
  auto& r = *cell.record();
  std::lock_guard lock(r.mu);
  auto end = r.finished.value_or(now);
  double elapsed = end > r.started ? std::chrono::duration<double>(end - r.started).count() : 0.0;
  return ProgressSnapshot{
      .total = r.total,
      .stage = r.stage,
      .unit = r.unit,
      .done = r.done,
      .label = r.label,
      .message = r.message,
      .elapsed_seconds = elapsed,
      .state = r.state,
  };
}

void set_progress_stage(ProgressCell const& cell, std::string_view stage, std::optional<std::uint64_t> total,
                        std::string_view unit) {
  // Copies are made before the lock so that nothing allocates under it.
  std::string stage_copy(stage);
  std::string unit_copy(unit);
  auto& r = *cell.record();
  std::lock_guard lock(r.mu);
  // The swaps leave the old strings in the copies, which are freed after the lock is released
  // because they were declared before it.
  r.stage.swap(stage_copy);
  r.unit.swap(unit_copy);
  r.total = total;
  r.done = 0;
}

void set_progress_message(ProgressCell const& cell, std::optional<std::string> message) {
  auto& r = *cell.record();
  std::lock_guard lock(r.mu);
  r.message.swap(message);
}

void set_progress_done(ProgressCell const& cell, std::uint64_t done) {
  auto& r = *cell.record();
  std::lock_guard lock(r.mu);
  r.done = done;
}

void add_progress_done(ProgressCell const& cell, std::uint64_t delta) {
  auto& r = *cell.record();
  std::lock_guard lock(r.mu);
  // The builtin stores the wrapped sum even on overflow: the largest count less 1, plus 5, leaves
  // 3, which is replaced before the lock is released.
  if (__builtin_add_overflow(r.done, delta, &r.done)) r.done = std::numeric_limits<std::uint64_t>::max();
}

void set_progress_fraction(ProgressCell const& cell, float fraction) {
  // 0.25 becomes 250, and 1.5 becomes 1500, as nothing caps the count at 1000.
  set_progress_done(cell, saturating_cast<std::uint64_t>(fraction * 1000.0f));
}

}  // namespace orbel::core
