#pragma once
// The job handle: a job's progress cell and its cancellation flag, both
// shared between the job's thread and its readers. Every long operation takes
// the flag (or the handle) and checks it at its pass or sweep boundaries.

#include <atomic>
#include <memory>
#include <string>

#include "core/error.hpp"
#include "core/progress.hpp"

namespace orbel::core {

// Set once by a canceller, read by workers at their checkpoints. Only ends work
// early, so no ordering with other data is needed.
using CancelFlag = std::atomic<bool>;

// Whether the flag is present and set: the test every checkpoint makes.
inline bool cancel_requested(CancelFlag const* flag) { return flag && flag->load(std::memory_order_relaxed); }

struct JobHandle {
  ProgressCell progress;
  std::shared_ptr<CancelFlag> cancel;

  bool cancel_requested() const { return core::cancel_requested(cancel.get()); }
};

// A cell in state 0 labelled `label`, and a flag set to false.
JobHandle new_job_handle(std::string label);

// Sets the flag, then moves an unfinished job to 3 (cancelling); a finished
// job keeps its state.
void cancel_job(JobHandle const& job);

// Records the end of a job body: success gives 4; `Cancelled` gives 6; any
// other error stores its display text as the message, then gives 5.
void finish_job(ProgressCell const& cell, Status const& outcome);
template <class T>
void finish_job(ProgressCell const& cell, Result<T> const& outcome) {
  if (outcome) finish_job(cell, Status{});
  else finish_job(cell, Status(std::unexpected(outcome.error())));
}

// Cancelled when the flag is present and set. For checkpoints:
//   ORBEL_TRY_VOID(check_cancelled(cancel));
inline Status check_cancelled(CancelFlag const* flag) {
  if (cancel_requested(flag)) return std::unexpected(CoreError::cancelled());
  return {};
}
inline Status check_cancelled(JobHandle const& job) { return check_cancelled(job.cancel.get()); }

}  // namespace orbel::core
