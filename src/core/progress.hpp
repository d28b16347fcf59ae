#pragma once
// The progress cell of a long operation: a small record behind a mutex that
// the worker writes and any thread reads as a snapshot. Every access holds the
// cell's mutex only for a few field copies; readers format and draw from the
// snapshot, never under the lock.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace orbel::core {

// State numbers. 1 (starting) is never set by the system; 3 (cancelling) is
// set only by a canceller. 0 to 3 are unfinished, 4 to 6 finished.
inline constexpr std::uint8_t kProgressCreated = 0;
inline constexpr std::uint8_t kProgressStarting = 1;
inline constexpr std::uint8_t kProgressRunning = 2;
inline constexpr std::uint8_t kProgressCancelling = 3;
inline constexpr std::uint8_t kProgressSucceeded = 4;
inline constexpr std::uint8_t kProgressFailed = 5;
inline constexpr std::uint8_t kProgressCancelled = 6;

inline bool progress_state_finished(std::uint8_t state) { return state >= kProgressSucceeded; }

struct ProgressSnapshot {
  std::optional<std::uint64_t> total;
  std::string stage;
  std::string unit;
  std::uint64_t done = 0;
  std::string label;
  // The running progress line while the job runs; the failure text once failed.
  std::optional<std::string> message;
  double elapsed_seconds = 0.0;
  std::uint8_t state = kProgressCreated;

  bool finished() const { return progress_state_finished(state); }
};

// A shared handle (reference counted; copies share the record).
class ProgressCell {
 public:
  using Clock = std::chrono::steady_clock;
  // state 0, empty stage, no total, done 0, empty unit, no message,
  // started = now, not finished.
  explicit ProgressCell(std::string label);

  struct Record;
  std::shared_ptr<Record> const& record() const { return r_; }

 private:
  std::shared_ptr<Record> r_;
};

inline ProgressCell new_progress_cell(std::string label) { return ProgressCell(std::move(label)); }

// Sets the state; 4, 5 and 6 stamp the finish time; moving to 2 from another
// state stamps the start time (setting 2 again keeps the first start).
void progress_set_state(ProgressCell const& cell, std::uint8_t state);
ProgressSnapshot progress_snapshot(ProgressCell const& cell);
// Moves an unfinished cell to 3 (cancelling) in one step under the lock, so a
// job finishing at the same moment keeps its final state.
void progress_mark_cancelling(ProgressCell const& cell);

// Announces a new stage: replaces stage, total and unit and resets done to 0,
// under one lock. Stages without a measure pass no total and an empty unit.
void set_progress_stage(ProgressCell const& cell, std::string_view stage, std::optional<std::uint64_t> total = {},
                        std::string_view unit = {});
// Replaces the optional message (progress line, or failure text).
void set_progress_message(ProgressCell const& cell, std::optional<std::string> message);
void set_progress_done(ProgressCell const& cell, std::uint64_t done);
// Adds to done, saturating at the largest count.
void add_progress_done(ProgressCell const& cell, std::uint64_t delta);
// done = fraction x 1000 toward zero; negative and NaN give 0, too large the
// largest count. Stages measured this way set a total of 1000 first.
void set_progress_fraction(ProgressCell const& cell, float fraction);

}  // namespace orbel::core
