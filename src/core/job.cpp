/*
 * Drives a job's cell and flag from creation through cancellation to its final state.
 */
#include "core/job.hpp"

namespace orbel::core {

JobHandle new_job_handle(std::string label) {
  return JobHandle{ProgressCell(std::move(label)), std::make_shared<CancelFlag>(false)};
}

void cancel_job(JobHandle const& job) {
  // A handle without a flag still has its cell marked as cancelling.
  if (job.cancel) job.cancel->store(true, std::memory_order_relaxed);
  progress_mark_cancelling(job.progress);
}

void finish_job(ProgressCell const& cell, Status const& outcome) {
  if (outcome) {
    progress_set_state(cell, kProgressSucceeded);
  } else if (outcome.error().is(CoreError::Kind::Cancelled)) {
    progress_set_state(cell, kProgressCancelled);
  } else {
    // Stored before the state, so failure isn't set ahead of its text.
    set_progress_message(cell, outcome.error().display());
    progress_set_state(cell, kProgressFailed);
  }
}

}  // namespace orbel::core
