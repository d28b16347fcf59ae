#pragma once
// The bodies of the Data tab: the open bundle, the layout on screen, the
// repairs its import made, and every background job with its progress,
// elapsed time and a Cancel button. The bodies take plain values and draw;
// the only write is a job's cancellation, which goes to the job's own flag
// and progress lock.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/kit/facade.hpp"
#include "core/job.hpp"
#include "store/layout/meta.hpp"
#include "store/manifest.hpp"

namespace orbel::app::ui {

// "queued", "starting", "running", "cancelling", "done", "failed",
// "cancelled" for the progress states 0 to 6; "unknown" beyond.
std::string_view job_state_name(std::uint8_t state);

// "{state} · 4.2 s" below 60 seconds, "{state} · 2:05 min" from 60 on; a
// negative or NaN time counts as 0.
std::string job_elapsed_text(std::string_view state_name, double seconds);

// The last name component of a bundle path, trailing separators ignored,
// with bytes that are not UTF-8 replaced; empty when there is none ("/").
std::string bundle_location_text(std::filesystem::path const& path);

// The caption under an active job's bar: the stage alone when the bar is
// determinate or nothing was counted yet, else the stage and the grouped
// counter.
std::string job_progress_caption(core::ProgressSnapshot const& snapshot);

void dataset_info_section(std::filesystem::path const& bundle_path, store::Manifest const& manifest);
// The layout's "Time" row: "{:.1f} s on {backend}", "under 0.1 s on …" for
// a quick one, "not recorded (on …)" where the bundle stores none.
std::string layout_time_text(double wall_seconds, std::string_view backend);
// Without metadata only "Computing layout…" while `computing`.
void layout_info_section(std::optional<store::LayoutMeta> const& meta, bool computing);
void import_repairs_section(std::map<std::string, std::uint64_t> const& repairs);
// Newest first: the job list keeps them oldest first.
void jobs_section(std::span<core::JobHandle const> jobs);
// Right to left at the end of `row`: the Cancel button while the job is
// active, then the elapsed text.
void job_row_trailer(ImRect row, std::uint8_t state, double elapsed_seconds, std::string_view state_name,
                     core::JobHandle const& job);

}  // namespace orbel::app::ui
