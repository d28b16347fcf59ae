#pragma once
// The bodies of the jobs behind two analysis views: the profile of one group
// ("community profile") and the communities followed across the time slices
// of the stored temporal result ("communities over time"). Each calls its
// view's computation, shares the outcome and ends with one message; a
// failure ends the job with its text. Both watch the job's cancellation flag
// while they compute and look at it once more before sending: a cancelled
// job ends cancelled, without a result and without a failure notice.
#include <cstdint>
#include <memory>
#include <string>

#include "app/jobs/job_list.hpp"
#include "app/jobs/job_msg.hpp"
#include "core/budget.hpp"
#include "render/scene.hpp"
#include "store/dataset.hpp"

namespace orbel::app {

// "community profile": stage "profile {key}"; `mode` says whether `value` is
// a node (1) or a group label (0); positions may be absent. The result
// carries `generation`, the request's number, so that the state can tell it
// from the result of a request made later.
JobBody community_profile_job_body(Epoch epoch, std::uint64_t generation, store::DatasetHandle dataset, std::string key,
                                   std::uint32_t mode, std::uint32_t value, render::PositionsHandle positions);

// "communities over time": stage "track communities across slices"; the
// slice labels are reserved from `budget` when one is given.
JobBody communities_over_time_job_body(Epoch epoch, store::DatasetHandle dataset,
                                       std::shared_ptr<core::MemoryBudget const> budget);

}  // namespace orbel::app
