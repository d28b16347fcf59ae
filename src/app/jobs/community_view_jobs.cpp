/*
 * Wraps two long computations over a dataset as job bodies: one group's profile, and communities
 * tracked across slices. Each passes the raw cancel flag down, checks for cancellation before it
 * looks at the outcome, and then shares the result as an immutable object. The dataset is
 * dereferenced unchecked, so callers must pass a non-null handle.
 */
#include "app/jobs/community_view_jobs.hpp"

#include <optional>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "app/views/communities_over_time.hpp"
#include "app/views/community_profile.hpp"
#include "core/progress.hpp"
#include "core/try.hpp"

namespace orbel::app {

JobBody community_profile_job_body(Epoch epoch, std::uint64_t generation, store::DatasetHandle dataset, std::string key,
                                   std::uint32_t mode, std::uint32_t value, render::PositionsHandle positions) {
  return [=](JobContext const& ctx) -> core::Result<std::optional<JobMsg>> {
    core::set_progress_stage(ctx.handle.progress, fmt::format("profile {}", key));
    // Absent positions stay nullopt, which the computation can tell from an empty span. The
    // captured handle keeps the points alive meanwhile.
    std::optional<std::span<render::Point const>> points;
    if (positions) points = std::span<render::Point const>(*positions);
    auto profile = views::compute_community_profile(*dataset, key, mode, value, points, ctx.handle.cancel.get());
    // Whatever the computation gave, a cancel seen now sends nothing.
    ORBEL_TRY_VOID(core::check_cancelled(ctx.handle));
    if (!profile) return std::unexpected(core::CoreError::message(std::move(profile).error()));
    return JobMsg(msg::CommunityProfileReady{epoch, std::make_shared<CommunityProfile const>(std::move(*profile)),
                                             generation});
  };
}

JobBody communities_over_time_job_body(Epoch epoch, store::DatasetHandle dataset,
                                       std::shared_ptr<core::MemoryBudget const> budget) {
  return [=](JobContext const& ctx) -> core::Result<std::optional<JobMsg>> {
    core::set_progress_stage(ctx.handle.progress, "track communities across slices");
    auto tracked = views::track_communities_over_time(*dataset, budget.get(), ctx.handle.cancel.get());
    // Comes before the failure test, so a computation cut short by a cancel ends the job as
    // cancelled and not with an error text.
    ORBEL_TRY_VOID(core::check_cancelled(ctx.handle));
    if (!tracked) return std::unexpected(core::CoreError::message(std::move(tracked).error()));
    return JobMsg(
        msg::CommunitiesOverTimeReady{epoch, std::make_shared<CommunitiesOverTime const>(std::move(*tracked))});
  };
}

}  // namespace orbel::app
