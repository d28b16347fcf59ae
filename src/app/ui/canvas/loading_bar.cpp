/*
 * Works out what the loading bar shows in a frame and paints it. Job snapshots and the open
 * dataset's name give a title and a spec; painting then moves the remembered position towards the
 * spec's target and draws from it. The stages of opening a dataset share one key and split the bar
 * into 0 to 0.1, 0.1 to 0.18 and 0.18 to 1, so it climbs as one. Other stages span the whole bar
 * and start from zero. The memory between frames is a kit record that the painting function reads
 * and writes back.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/ui/canvas/loading_bar.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "app/brand/brand.hpp"
#include "app/kit/facade.hpp"
#include "app/state/app_state.hpp"
#include "core/utf8.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"

namespace orbel::app::ui {

namespace {

constexpr float kTrackHalf = 130.0f;
constexpr float kTrackWidth = 2.0f * kTrackHalf;
constexpr float kReachedSlack = 1e-4f;

// clamp to 0..1; NaN counts as no progress.
float unit_clamp(double v) {
  if (!(v > 0.0)) return 0.0f;
  return static_cast<float>(std::min(v, 1.0));
}

// A total of zero counts as unknown, which keeps counted_fraction from dividing by zero.
bool counted(core::ProgressSnapshot const& job) { return job.total.has_value() && *job.total != 0; }

// Precondition: counted(job) holds, since the total is dereferenced and divided by without a
// check. The result passes 1 when done exceeds the total; unit_clamp limits it later.
float counted_fraction(core::ProgressSnapshot const& job) {
  return static_cast<float>(static_cast<double>(job.done) / static_cast<double>(*job.total));
}

// lo, hi and continuous keep their defaults, so the stage spans the whole bar and its text is the
// memory key.
LoadingBarSpec stage_spec(core::ProgressSnapshot const& job) {
  LoadingBarSpec spec;
  spec.text = core::capitalize_first(job.stage);
  if (counted(job)) {
    spec.has_fraction = true;
    spec.fraction = counted_fraction(job);
  }
  return spec;
}

LoadingBarSpec reading_positions() {
  return {.text = "Reading positions", .lo = 0.1f, .hi = 0.18f, .continuous = true};
}

}  // namespace

// Example without a fraction: 1.5 s into a stage h is 0.632 * 0.85 = 0.54, which puts the target
// of a 0.1 to 0.18 stage at about 0.143.
float loading_bar_target(LoadingBarSpec const& spec, double stage_start, double now) {
  double const h = spec.has_fraction ? static_cast<double>(spec.fraction)
                                     : (1.0 - std::exp(-(now - stage_start) / 1.5)) * 0.85;
  return spec.lo + (spec.hi - spec.lo) * unit_clamp(h);
}

LoadingBarMemory advance_loading_bar(std::optional<LoadingBarMemory> const& stored, LoadingBarSpec const& spec,
                                     double now) {
  std::string_view const key = spec.continuous ? kContinuousKey : std::string_view(spec.text);
  LoadingBarMemory m;
  if (stored && now - stored->last_seen < kLoadingBarForgetSeconds) {
    m = *stored;
  } else {
    m.stage_start = now;
    // With last_seen at now the time step below is zero, so a fresh bar is first painted at 0.
    m.last_seen = now;
  }
  if (m.key != key) {
    m.stage_start = now;
    m.key = std::string(key);
    // A continuous stage takes over the position already shown; any other starts at zero when the
    // key changes.
    if (!spec.continuous) m.shown = 0.0f;
  } else if (spec.continuous && spec.lo - m.shown > kReachedSlack) {
    // The bar is still climbing to where this stage's part begins: its ease
    // starts once it gets there. The climb is exponential and would stop a
    // rounding step short of `lo`, so "there" is within a slack too small to see.
    m.stage_start = now;
  }
  // While the climb above keeps resetting stage_start, no time has passed and an unmeasured
  // stage's target is exactly lo.
  float const target = loading_bar_target(spec, m.stage_start, now);
  // The share of the gap closed follows elapsed time, not the number of frames: a 1/60 s frame
  // closes 1 - exp(-0.2), about 18 %, and two frames of half that length close as much towards the
  // same target.
  float next = m.shown + (target - m.shown) * static_cast<float>(1.0 - std::exp(-12.0 * (now - m.last_seen)));
  if (spec.continuous) next = std::isnan(next) ? m.shown : std::max(m.shown, next);
  m.shown = next;
  m.last_seen = now;
  return m;
}

SweepSegment sweep_segment(double now) {
  // One pass takes 1 / 0.7, about 1.43 s. The head runs to 1.3 rather than 1 so that the tail, 0.3
  // behind, also reaches the end: halfway through the segment is 0.35 to 0.65, at nine tenths it
  // is 0.87 to 1.
  double const t = now * 0.7;
  double const a = 1.3 * (t - std::floor(t));
  return {static_cast<float>(std::max(a - 0.3, 0.0)), static_cast<float>(std::min(a, 1.0))};
}

std::optional<LoadingState> choose_loading_state(std::span<core::ProgressSnapshot const> jobs,
                                                 std::optional<std::string_view> dataset_name) {
  if (!dataset_name) {
    // An import leaves the welcome screen in sight, where it was started
    // from: its progress is in the status bar, and the screen gives way when
    // the bundle it made opens.
    auto const it = std::ranges::find_if(
        jobs, [](core::ProgressSnapshot const& j) { return !j.finished() && j.label == "open dataset"; });
    if (it == jobs.end()) return std::nullopt;
    LoadingBarSpec spec{.lo = 0.0f, .hi = 0.1f, .continuous = true};
    spec.text = it->stage.starts_with("open ") ? std::string("Reading the bundle") : core::capitalize_first(it->stage);
    return LoadingState{"Opening dataset", std::move(spec)};
  }
  std::string title(*dataset_name);
  // The open itself lasts until the map is drawn; what it waits for is the
  // work after it.
  auto const it = std::ranges::find_if(
      jobs, [](core::ProgressSnapshot const& j) { return !j.finished() && j.label != "open dataset"; });
  if (it == jobs.end()) return LoadingState{std::move(title), reading_positions()};
  if (it->label == "load layout") {
    // Without a usable total the layout load is still shown as reading positions, so the bar stays
    // below 0.18 until counts arrive.
    if (!counted(*it)) return LoadingState{std::move(title), reading_positions()};
    // With half the layout counted the target is 0.18 + 0.82 * 0.5 = 0.59.
    return LoadingState{std::move(title),
                        {.text = "Building the spatial index",
                         .has_fraction = true,
                         .fraction = counted_fraction(*it),
                         .lo = 0.18f,
                         .hi = 1.0f,
                         .continuous = true}};
  }
  return LoadingState{std::move(title), stage_spec(*it)};
}

std::optional<LoadingState> current_loading_state(AppState const& state) {
  std::vector<core::ProgressSnapshot> jobs;
  jobs.reserve(state.job_list.jobs().size());
  for (auto const& job : state.job_list.jobs()) jobs.push_back(core::progress_snapshot(job.progress));
  std::optional<std::string_view> name;
  // Only a view of the name is passed on; choose_loading_state copies it into the title it
  // returns.
  if (state.workspace && state.workspace->dataset) name = state.workspace->dataset->manifest().name;
  return choose_loading_state(jobs, name);
}

void loading_bar(ImRect rect, std::string_view title, LoadingBarSpec const& spec) {
  double const now = ImGui::GetTime();
  auto& slot = kit_record<std::optional<LoadingBarMemory>>(kit_id("loading-bar"));
  slot = advance_loading_bar(slot, spec, now);
  float const shown = slot->shown;

  Painter const painter = Painter::current();
  ImVec2 const c = rect.GetCenter();
  paint_brand_logo(painter, ImRect(c.x - 32.0f, c.y - 44.0f - 32.0f, c.x + 32.0f, c.y - 44.0f + 32.0f), kKitBright,
                   now);
  ImVec2 const title_size = measure_text(title, 13.0f);
  painter.text(ImVec2(c.x - title_size.x * 0.5f, c.y + 14.0f - title_size.y * 0.5f), title, 13.0f, kKitBright);

  float const left = c.x - kTrackHalf;
  ImRect const track(left, c.y + 37.0f, c.x + kTrackHalf, c.y + 39.0f);
  painter.rect_filled(track, 1.0f, straight_from_premultiplied(31, 31, 31, 31));
  float const below = track.Max.y + 10.0f;
  if (spec.has_fraction || spec.continuous) {
    float const end = left + kTrackWidth * shown;
    painter.rect_filled(ImRect(left, track.Min.y, end, track.Max.y), 1.0f, kKitBright);
    painter.circle_filled(ImVec2(end, track.GetCenter().y), 3.0f, straight_from_premultiplied(40, 40, 40, 40));
    // The bar eases towards a measured stage's share, but the number says
    // the share itself, as the status bar's job line does beside it.
    float const told = spec.has_fraction ? spec.lo + (spec.hi - spec.lo) * unit_clamp(spec.fraction) : shown;
    std::string const percent = fmt::format("{:.0f}%", 100.0f * told);
    float const w = measure_text(percent, 11.0f, FontFamily::Monospace).x;
    painter.text(ImVec2(track.Max.x - w, below), percent, 11.0f, kKitDim, FontFamily::Monospace);
  } else {
    SweepSegment const s = sweep_segment(now);
    painter.rect_filled(ImRect(left + kTrackWidth * s.from, track.Min.y, left + kTrackWidth * s.to, track.Max.y), 1.0f,
                        kKitBright);
  }
  painter.text(ImVec2(left, below), spec.text, 11.0f, kKitHint);
}

}  // namespace orbel::app::ui
