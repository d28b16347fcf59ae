/*
 * Turns plain values into short texts and draws them as key/value rows, grey labels and job rows.
 * The text functions keep no state and draw nothing, so the section functions call them afresh on
 * each draw. For a job, one progress snapshot feeds the whole row: the trailer is drawn first and
 * its width decides how much room the label gets, then the bar, caption or failure message follow
 * below. A click on Cancel is handed straight to the job's handle.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/ui/side_tabs/data_sections.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/kit/icons.hpp"
#include "app/kit/numbers.hpp"
#include "app/kit/widgets.hpp"
#include "app/ui/side_tabs/label_rows.hpp"
#include "app/kit/row_layout.hpp"
#include "app/ui/side_tabs/side_rows.hpp"
#include "app/kit/text_looks.hpp"
#include "core/error.hpp"
#include "store/layout/params.hpp"

namespace orbel::app::ui {
namespace {

// Indexed by the numeric progress state, so the order here must follow the state numbers;
// inserting or moving a name would mislabel jobs.
constexpr std::array<std::string_view, 7> kStateNames{"queued", "starting", "running",  "cancelling",
                                                      "done",   "failed",   "cancelled"};
// Counted in characters, not bytes; the row's hover text carries the whole ID.
constexpr std::size_t kIdShown = 12;

bool job_active(std::uint8_t state) { return !core::progress_state_finished(state); }

// The first `count` characters of a UTF-8 text (continuation bytes never
// start a character).
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  // Stops at the lead byte of the character after the last wanted one, so a multi-byte character
  // is never cut in half. With "aéb" and a count of 2, the scan skips é's second byte, stops at
  // "b" and returns the first 3 bytes. The result is a view into the argument and must not outlive
  // it.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == count) return text.substr(0, i);
    ++seen;
  }
  return text;
}

}  // namespace

std::string_view job_state_name(std::uint8_t state) {
  return state < kStateNames.size() ? kStateNames[state] : std::string_view("unknown");
}

std::string job_elapsed_text(std::string_view state_name, double seconds) {
  // Written as a negated comparison because every ordered comparison with NaN is false; `seconds <
  // 0.0` would let NaN through.
  if (!(seconds >= 0.0)) seconds = 0.0;
  if (seconds < 60.0) return fmt::format("{} \u00b7 {:.1f} s", state_name, seconds);
  // Beyond any real job's run, but keeps the conversion defined.
  double const capped = std::min(seconds, 1e15);
  // Drops the fraction before splitting, so 125.7 becomes 125 and prints as 2:05. Minutes are not
  // split into hours: 3600 seconds print as 60:00.
  auto const whole = static_cast<std::uint64_t>(capped);
  return fmt::format("{} \u00b7 {}:{:02} min", state_name, whole / 60, whole % 60);
}

std::string bundle_location_text(std::filesystem::path const& path) {
  // Works on a copy because the trailing separators are cut off: "/data/run/" becomes "/data/run"
  // and yields "run", while "/" becomes empty and yields an empty name.
  std::string text = path.native();
  while (!text.empty() && text.back() == '/') text.pop_back();
  std::size_t const slash = text.rfind('/');
  std::string_view const name =
      slash == std::string::npos ? std::string_view(text) : std::string_view(text).substr(slash + 1);
  return core::lossy_utf8(name);
}

std::string job_progress_caption(core::ProgressSnapshot const& s) {
  // A total of 0 counts as no total, the same test that jobs_section uses for the bar's fraction,
  // so bar and caption agree. Without a total, stage "Reading" and 7 done give "Reading 7".
  bool const determinate = s.total && *s.total > 0;
  if (s.done == 0 || determinate) return s.stage;
  if (s.stage.empty()) return format_grouped_u64(s.done);
  return fmt::format("{} {}", s.stage, format_grouped_u64(s.done));
}

void dataset_info_section(std::filesystem::path const& bundle_path, store::Manifest const& manifest) {
  key_value_row("Name", manifest.name);
  Response const id = key_value_row("Dataset ID", first_characters(manifest.dataset_id, kIdShown));
  on_hover_text(id, manifest.dataset_id);
  Response const location = key_value_row("Location", bundle_location_text(bundle_path));
  on_hover_text(location, core::path_text(bundle_path));
  key_value_row("Nodes", format_grouped_u64(manifest.node_count));
  key_value_row("Edges", format_grouped_u64(manifest.edge_count));
  key_value_row("Node properties", format_grouped_usize(manifest.nodes.fields.size()));
}

std::string layout_time_text(double wall_seconds, std::string_view backend) {
  // The shipped samples store no time (their bundles are made the same on
  // every build); a real layout under a tenth of a second is not "0.0 s".
  if (!(wall_seconds > 0.0)) return fmt::format("not recorded (on {})", backend);
  // Below 0.05 one decimal would round down to 0.0; from 0.05 on it prints at least 0.1.
  if (wall_seconds < 0.05) return fmt::format("under 0.1 s on {}", backend);
  return fmt::format("{:.1f} s on {}", wall_seconds, backend);
}

void layout_info_section(std::optional<store::LayoutMeta> const& meta, bool computing) {
  // Metadata wins over `computing`: while a new layout is computed, the rows of the one passed in
  // stay up.
  if (!meta) {
    if (computing) small_grey_label("Computing layout\u2026");
    return;
  }
  key_value_row("Algorithm", store::algorithm_display_name(meta->algorithm_id));
  key_value_row("Status", meta->status);
  // Imported positions were not computed here: no time, no backend and no
  // component count belong to them.
  bool const imported = meta->algorithm_id == store::AlgorithmId::Imported;
  key_value_row("Time", imported ? std::string("not computed here (positions from a file)")
                                 : layout_time_text(meta->wall_seconds, meta->backend));
  if (!imported) key_value_row("Components", format_grouped_u64(meta->components));
  small_grey_label_wrapped("Projection: weak and symmetric, loops excluded.");
  if (meta->stochastic)
    small_grey_label_wrapped("Stochastic: recomputing gives a different drawing of the same graph.");
  small_grey_label_wrapped(
      "Spatial proximity is a navigational drawing on a symmetric projection, not evidence of flow, community or "
      "reachability.");
}

// The map iterates in key order, so the rows keep a stable order between frames; an empty map
// draws nothing.
void import_repairs_section(std::map<std::string, std::uint64_t> const& repairs) {
  for (auto const& [kind, count] : repairs) key_value_row(kind, format_grouped_u64(count));
}

namespace {

// Draws the trailer into the row's right end and returns the points it took.
float place_trailer(ImRect row, std::uint8_t state, std::string_view text, core::JobHandle const& job) {
  // Places are handed out from the right edge inwards, so the button, placed first, sits outermost
  // and the text moves to the right edge once the job is finished. The returned width covers both.
  RightToLeft places(row, 4.0f);
  if (job_active(state)) {
    ImRect const button = places.place(22.0f, 22.0f);
    if (draw_at(button.Min, [] { return icon_button(IconKind::Close, false, "Cancel"); }).clicked)
      core::cancel_job(job);
  }
  ImVec2 const size = measure_text(text, 11.0f);
  ImRect const at = places.place(size.x, size.y);
  draw_at(at.Min, [&] { return small_grey_label(text); });
  return places.used();
}

}  // namespace

void job_row_trailer(ImRect row, std::uint8_t state, double elapsed_seconds, std::string_view state_name,
                     core::JobHandle const& job) {
  place_trailer(row, state, job_elapsed_text(state_name, elapsed_seconds), job);
}

void jobs_section(std::span<core::JobHandle const> jobs) {
  // Tests before decrementing, which keeps the unsigned index from wrapping: 3 jobs are visited as
  // 2, 1, 0, and an empty list not at all.
  for (std::size_t k = jobs.size(); k-- > 0;) {
    core::JobHandle const& job = jobs[k];
    // Taken once per row, so that state, time, fraction and caption all describe the same moment
    // even if the job moves on meanwhile.
    core::ProgressSnapshot const s = core::progress_snapshot(job.progress);
    // Keeps the widgets of different rows apart, since their Cancel buttons share one label. The
    // index counts from the oldest job, so appending a job leaves the IDs of the others unchanged.
    ImGui::PushID(static_cast<int>(k));
    ImVec2 const start = ImGui::GetCursorScreenPos();
    float const width = ImGui::GetContentRegionAvail().x;
    // The trailer goes first (it takes no room in the flow), so that the
    // label can be cut where it begins rather than run under it.
    float const trailer = place_trailer(ImRect(start, start + ImVec2(width, 24.0f)), s.state,
                                        job_elapsed_text(job_state_name(s.state), s.elapsed_seconds), job);
    // A width of 300 with a trailer of 90 leaves 202 after the gap of 8; a panel narrower than the
    // trailer gives 0, not a negative width.
    float const label_width = std::max(width - trailer - 8.0f, 0.0f);
    ImGui::PushClipRect(start, start + ImVec2(label_width, 24.0f), true);
    job_row(s.label, s.state, label_width);
    ImGui::PopClipRect();
    if (job_active(s.state)) {
      // Stays empty when the total is absent or 0, which also avoids a division by zero. The
      // operands become doubles first, as 3 / 4 in integers would be 0 instead of 0.75.
      std::optional<float> fraction;
      if (s.total && *s.total > 0)
        fraction = static_cast<float>(static_cast<double>(s.done) / static_cast<double>(*s.total));
      kit_progress_bar(fraction, ImGui::GetContentRegionAvail().x);
      std::string const caption = job_progress_caption(s);
      if (!caption.empty()) small_grey_label(caption);
    }
    if (s.state == core::kProgressFailed && s.message && !s.message->empty()) small_grey_label_wrapped(*s.message);
    ImGui::PopID();
  }
}

}  // namespace orbel::app::ui
