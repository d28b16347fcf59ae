/*
 * Starts image and video renders of the current composition and draws the header that offers them.
 * launch_render checks that a render can start, asks for a destination, checks again when the
 * answer arrives, and gives a job its own copy of the composition together with the prepared
 * scene. The job's handle is kept in tab.running_render; while it is set, the header shows
 * progress and Cancel, and a second start is refused. Scenes come in through apply_scene_prepared,
 * and their key must still match the current composition at launch.
 */
#include "app/render/launch.hpp"

#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/jobs/render_jobs.hpp"
#include "app/kit/facade.hpp"
#include "app/kit/numbers.hpp"
#include "app/kit/widgets.hpp"
#include "app/render/compositions.hpp"
#include "app/render/workspace.hpp"
#include "app/state/app_state.hpp"
#include "app/state/export_gate.hpp"
#include "app/shell/desktop.hpp"
#include "app/ui/dialogs/file_dialogs.hpp"
#include "app/ui/dialogs/pending_dialog.hpp"
#include "app/kit/segmented_control.hpp"
#include "app/kit/text_looks.hpp"
#include "compose/composition_io.hpp"
#include "compose/render_outputs.hpp"
#include "compose/video_job.hpp"

namespace orbel::app::render {

namespace {

constexpr std::string_view kStillPreparing = "the scene is still being prepared";

// The folder a dialog opens in, taken from the last destination: "out/a.png" gives "out", while a
// bare "a.png" has an empty parent and gives none.
std::optional<std::filesystem::path> parent_folder(std::optional<std::filesystem::path> const& destination) {
  if (!destination) return std::nullopt;
  std::filesystem::path const parent = destination->parent_path();
  if (parent.empty()) return std::nullopt;
  return parent;
}

// Asks the save dialog and hands the chosen path to `then` once the user has
// answered; nothing happens when the user cancelled, a failed dialog is
// reported.
void ask_destination(AppState& state, std::string title, std::optional<std::filesystem::path> start,
                     std::string name, std::vector<ui::FileFilter> filters,
                     std::function<void(AppState&, std::filesystem::path)> then) {
  if (!state.file_dialogs) {
    push_notice(state, std::string(ui::kNoFileDialogText), true);
    return;
  }
  ui::DialogQuestion question{.kind = ui::DialogQuestion::Kind::SaveFile,
                              .title = std::move(title),
                              .start_folder = std::move(start),
                              .default_name = std::move(name),
                              .filters = std::move(filters)};
  ui::ask_file_dialog(state, std::move(question), [then = std::move(then)](AppState& s, ui::DialogResult chosen) {
    if (!chosen) {
      push_notice(s, chosen.error(), true);
      return;
    }
    if (*chosen) then(s, std::move(**chosen));
  });
}

// The running render after a start: none when the job's thread was refused
// (the job has already ended failed and said so). A job that has already
// succeeded or been cancelled is still recorded: the frame loop ends it, and
// its message, sent before it finished, is on its way.
void record_start(RenderTabState& tab, std::filesystem::path const& output, core::JobHandle job) {
  if (core::progress_snapshot(job.progress).state == core::kProgressFailed) return;
  tab.running_render = RunningRender{output.string(), std::move(job)};
}

}  // namespace

compose::RenderSettings full_render_settings(viewmodel::Output const& output) {
  return compose::render_settings_for(output);
}

// Uses the caller's pixel size as it is and lets the scene's size decide the supersampling. Draw
// order entries and edges are added up; a sum below kPreviewSupersampleLimit gets 2, and a sum
// equal to the limit already gets 1.
compose::RenderSettings live_preview_settings(std::uint32_t width, std::uint32_t height,
                                              compose::PreparedScene const& scene) {
  compose::RenderSettings s;
  s.edge_budget = kPreviewEdgeBudget;
  s.width = width;
  s.height = height;
  s.batch_capacity = kRenderBatchCapacity;
  std::uint64_t const items = scene.draw_order.size() + scene.edges.size();
  s.supersample = items < kPreviewSupersampleLimit ? 2 : 1;
  s.segments = 16;
  s.max_tile = 4096;
  return s;
}

// Derived just as in full_render_settings, so a checked frame uses the settings of the final
// output.
compose::RenderSettings checked_frame_settings(viewmodel::Output const& output) {
  return compose::render_settings_for(output);
}

// An empty string means rendering is allowed. The header uses the result both to disable the
// button and as its tooltip. Image mode is not refused here.
std::string render_disabled_reason(viewmodel::Composition const& composition) {
  if (composition.mode != viewmodel::Mode::Video) return {};
  auto const checked = compose::check_video_settings(composition);
  return checked ? std::string() : checked.error().text();
}

std::string render_button_tooltip(viewmodel::Composition const& composition) {
  auto const& out = composition.output;
  std::string_view const quality = compose::quality_label(out.quality);
  if (composition.mode != viewmodel::Mode::Video) return fmt::format("{}×{} PNG, {}", out.width, out.height, quality);
  return fmt::format("{} frames, {}×{}, {}, {}", format_grouped_u64(compose::frame_total(composition)), out.width,
                     out.height, compose::video_format_label(out.format), quality);
}

namespace {

// Pushed as the item spacing in draw_composition_header and counted again in the width sums of
// draw_render_actions. The two must agree, or the right-aligned row misses its edge; the latter
// relies on its caller for the push.
constexpr float kHeaderSpacing = 10.0f;
constexpr float kProgressWidth = 140.0f;

// A tooltip that shows while the pointer is over the rectangle, whether or
// not the control under it takes input.
void tooltip_over(Response const& response, std::string_view text) {
  // Works on a copy, so the forced hover state does not reach the caller's response.
  Response over = response;
  over.hovered = ImGui::IsMouseHoveringRect(response.rect.Min, response.rect.Max);
  on_hover_text(over, text);
}

// Falls back to the path as given when it cannot be made absolute.
std::string absolute_text(std::filesystem::path const& path) {
  std::error_code ec;
  std::filesystem::path const absolute = std::filesystem::absolute(path, ec);
  return (ec ? path : absolute).string();
}

}  // namespace

// Only asks the job to stop and marks its progress. running_render stays set, so the header goes
// on showing the job and ready_to_launch goes on refusing until the entry is cleared elsewhere.
void cancel_running_render(RenderTabState& tab) {
  if (!tab.running_render) return;
  core::cancel_job(tab.running_render->job);
  core::progress_mark_cancelling(tab.running_render->job.progress);
}

void draw_composition_header(AppState& state, viewmodel::Composition const& composition) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kHeaderSpacing, ImGui::GetStyle().ItemSpacing.y));
  ImGui::AlignTextToFramePadding();
  ui::label(ui::medium_text(composition.name, 13.0f));
  ImGui::SameLine();
  // EndChild stands outside the condition because ImGui requires it even when BeginChild returns
  // false.
  if (ImGui::BeginChild("mode-switch", ImVec2(130.0f, 24.0f), false,
                        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar))
    draw_mode_switch(composition.mode, state);
  ImGui::EndChild();
  ImGui::SameLine();
  draw_render_actions(state, composition);
  ImGui::PopStyleVar();
}

// The control changes a local value, which is then compared with the mode passed in. Only a real
// change is written to the current composition, and it also clears the play start.
void draw_mode_switch(viewmodel::Mode mode, AppState& state) {
  static constexpr std::pair<viewmodel::Mode, std::string_view> kModes[] = {{viewmodel::Mode::Image, "Image"},
                                                                             {viewmodel::Mode::Video, "Video"}};
  viewmodel::Mode picked = mode;
  ui::segmented_control_pairs(picked, std::span<std::pair<viewmodel::Mode, std::string_view> const>(kModes));
  RenderTabState& tab = state.render_tab;
  if (picked == mode || !tab.current) return;
  tab.current->mode = picked;
  tab.play_start.reset();
}

void draw_render_actions(AppState& state, viewmodel::Composition const& composition) {
  RenderTabState& tab = state.render_tab;
  float const left = ImGui::GetCursorPosX();
  float const right = left + ImGui::GetContentRegionAvail().x;
  ImGui::PushID("render-actions");
  if (tab.running_render) {
    core::ProgressSnapshot const snap = core::progress_snapshot(tab.running_render->job.progress);
    std::string const name = std::filesystem::path(tab.running_render->output_path).filename().string();
    std::string const text = snap.message ? fmt::format("Rendering {}: {}", name, *snap.message)
                                          : fmt::format("Rendering {}", name);
    KitButton const cancel{.text = "Cancel", .compact = true, .style = ButtonStyle::Secondary};
    // CalcTextSize measures at the current font size, so the width is scaled to size 11: 220
    // measured at size 20 becomes 121.
    float const label_width = ImGui::CalcTextSize(text.c_str()).x * (11.0f / ImGui::GetFontSize());
    float const width = label_width + kProgressWidth + kit_button_width(cancel) + 2 * kHeaderSpacing;
    // When the row is wider than the space left, it starts at the left edge instead of running
    // back over the mode switch.
    ImGui::SetCursorPosX(std::max(left, right - width));
    ImGui::AlignTextToFramePadding();
    ui::small_grey_label(text);
    ImGui::SameLine();
    std::optional<float> fraction;
    // Without a total the fraction stays unset. A total of 0 is divided as 1, which avoids a
    // division by zero; 30 of 120 gives 0.25.
    if (snap.total)
      fraction = static_cast<float>(static_cast<double>(snap.done) /
                                    static_cast<double>(std::max<std::uint64_t>(*snap.total, 1)));
    kit_progress_bar(fraction, kProgressWidth);
    ImGui::SameLine();
    if (kit_button(cancel).clicked) cancel_running_render(tab);
    ImGui::PopID();
    return;
  }

  bool const video = composition.mode == viewmodel::Mode::Video;
  KitButton const render{.text = video ? "Render video…" : "Render image…", .compact = true};
  KitButton const open{.text = "Open", .compact = true, .style = ButtonStyle::Quiet};
  KitButton const reveal{.text = "Reveal", .compact = true, .style = ButtonStyle::Quiet};
  float width = kit_button_width(render);
  if (tab.last_output) width += kit_button_width(open) + kit_button_width(reveal) + 2 * kHeaderSpacing;
  ImGui::SetCursorPosX(std::max(left, right - width));
  if (tab.last_output) {
    std::filesystem::path const output(*tab.last_output);
    if (kit_button(open).clicked) open_url_external(absolute_text(output));
    ImGui::SameLine();
    // Made absolute before the parent is taken, since a bare file name has an empty parent.
    if (kit_button(reveal).clicked) open_url_external(absolute_text(std::filesystem::absolute(output).parent_path()));
    ImGui::SameLine();
  }
  std::string const reason = render_disabled_reason(composition);
  ImGui::BeginDisabled(!reason.empty());
  Response const clicked = kit_button(render);
  ImGui::EndDisabled();
  tooltip_over(clicked, reason.empty() ? render_button_tooltip(composition) : reason);
  if (reason.empty() && clicked.clicked) launch_render(state);
  ImGui::PopID();
}

namespace {

// Whether a render can start now; when not, the user is told why.
bool ready_to_launch(AppState& state) {
  // A scene prepared under another key does not count: the composition has changed since in a way
  // that scene_key notices, and the scene would not match what is rendered.
  RenderTabState& tab = state.render_tab;
  if (!tab.current || !tab.prepared || !tab.prepared->scene || tab.prepared->key != scene_key(*tab.current)) {
    push_notice(state, std::string(kStillPreparing), true);
    return false;
  }
  if (tab.running_render) {
    push_notice(state, "a render is already running", true);
    return false;
  }
  return true;
}

// Call only after ready_to_launch has returned true, since the current composition and the
// prepared scene are dereferenced unchecked. The destination is stored before the copy is made, so
// both carry it and the next dialog opens in its folder.
void launch_image(AppState& state, std::filesystem::path const& chosen) {
  RenderTabState& tab = state.render_tab;
  viewmodel::Composition& current = *tab.current;
  Epoch const epoch = state.workspace ? state.workspace->epoch : 0;
  current.output.destination = chosen;
  viewmodel::Composition copy = current;
  // The overriding camera goes into the rendered copy alone; the current composition keeps its
  // own.
  if (tab.camera_override) {
    copy.camera.center = {tab.camera_override->x, tab.camera_override->y};
    copy.camera.zoom = tab.camera_override->zoom;
  }
  gpu::GpuContext const* const gpu = offline_gpu(state);
  if (gpu == nullptr) {
    push_notice(state, fmt::format("{}: no GPU context", kRenderImageLabel), true);
    return;
  }
  // Members are initialized in the order written, so the copy has already been moved away when
  // quality is read; that is why it comes from current. Later edits in the window do not reach the
  // job's composition.
  RenderImageRequest request{.epoch = epoch,
                             .gpu = *gpu,
                             .composition = std::move(copy),
                             .output = chosen,
                             .scene = tab.prepared->scene,
                             .quality = static_cast<std::uint8_t>(current.output.quality),
                             .budget = nullptr};
  record_start(tab, chosen,
               start_job(state.job_list, std::string(kRenderImageLabel), render_image_body(std::move(request))));
}

void launch_video(AppState& state, std::filesystem::path const& chosen) {
  RenderTabState& tab = state.render_tab;
  viewmodel::Composition& current = *tab.current;
  Epoch const epoch = state.workspace ? state.workspace->epoch : 0;
  current.output.destination = chosen;
  viewmodel::Composition copy = current;
  compose::RenderSettings const settings = full_render_settings(copy.output);
  // The count serves the notice and is not handed to the job. It is taken with the same
  // composition, settings and folder that the request then carries, which is why it precedes the
  // move of the copy.
  std::uint64_t const reusable = compose::resumable_frame_count(copy, settings, chosen);
  if (reusable > 0)
    push_notice(state,
                fmt::format("resuming: {} of {} frames are already rendered", format_grouped_u64(reusable),
                            format_grouped_u64(compose::frame_total(copy))),
                false);
  gpu::GpuContext const* const gpu = offline_gpu(state);
  if (gpu == nullptr) {
    push_notice(state, fmt::format("{}: no GPU context", kRenderVideoLabel), true);
    return;
  }
  RenderVideoRequest request{.epoch = epoch,
                             .gpu = *gpu,
                             .composition = std::move(copy),
                             .settings = settings,
                             .folder = chosen,
                             .scene = tab.prepared->scene,
                             .budget = nullptr};
  record_start(tab, chosen,
               start_job(state.job_list, std::string(kRenderVideoLabel), render_video_body(std::move(request))));
}

}  // namespace

// The first round of checks spares the user a dialog for a render that cannot start. The second,
// in the callback, decides, because the composition, the scene or a running job may have changed
// meanwhile.
void launch_render(AppState& state) {
  if (!ready_to_launch(state)) return;
  viewmodel::Composition const& current = *state.render_tab.current;
  bool const video = current.mode == viewmodel::Mode::Video;
  if (video) {
    if (auto const checked = compose::check_video_settings(current); !checked) {
      push_notice(state, checked.error().text(), true);
      return;
    }
  }
  // The window keeps taking input while the dialog is open: the render
  // starts only if it still can, and only as what was asked for.
  auto then = [video](AppState& s, std::filesystem::path chosen) {
    if (!ready_to_launch(s)) return;
    // Looked up again from the state passed in; the reference taken before the dialog may no
    // longer be valid. Of the earlier state only the mode is captured, by value, to compare with
    // the present one.
    viewmodel::Composition const& now = *s.render_tab.current;
    if ((now.mode == viewmodel::Mode::Video) != video) {
      push_notice(s, "the composition changed while the file dialog was open: nothing was rendered", true);
      return;
    }
    // The dialog asked before replacing a file; the gate keeps the render
    // out of every bundle and off the files the window reads.
    if (refused_destinations(s, video ? kRenderVideoLabel : kRenderImageLabel,
                             compose::render_outputs(chosen, video, video ? kGateFolder : kGateFile),
                             analysis::RequestOrigin::CommandLine))
      return;
    if (video) {
      if (auto const checked = compose::check_video_settings(now); !checked) {
        push_notice(s, checked.error().text(), true);
        return;
      }
      launch_video(s, chosen);
    } else {
      launch_image(s, chosen);
    }
  };
  // A video is written as frames into a folder, so its dialog has no file filter and suggests a
  // folder name: a composition "Orbit" gives "Orbit frames", or "Orbit.png" as an image.
  if (video)
    ask_destination(state, "Folder for the frames", parent_folder(current.output.destination),
                    fmt::format("{} frames", current.name), {}, std::move(then));
  else
    ask_destination(state, "Render image", parent_folder(current.output.destination),
                    fmt::format("{}.png", current.name), {ui::FileFilter{"PNG image", {"png"}}}, std::move(then));
}

// Clearing the running entry brings the render button back, and the recorded output makes Open and
// Reveal appear beside it.
void finish_render(AppState& state, std::filesystem::path const& output, std::string_view summary) {
  RenderTabState& tab = state.render_tab;
  tab.running_render.reset();
  tab.last_output = output.string();
  push_notice(state, fmt::format("rendered {} ({})", output.string(), summary), false);
}

// The save comes first, because the assignment discards the current composition with everything
// else in the tab.
void reset_render_tab(AppState& state) {
  save_current_composition(state);
  state.render_tab = RenderTabState{};
}

// Accepts a result only for the preparation being waited for. If key 7 is awaited, a late result
// for key 5 is dropped and the wait goes on; with nothing awaited, any result is dropped. A null
// handle counts as a failure, with "no scene" as its text.
void apply_scene_prepared(AppState& state, std::variant<compose::PreparedSceneHandle, std::string> scene,
                          std::uint64_t key) {
  RenderTabState& tab = state.render_tab;
  if (!tab.preparation || *tab.preparation != key) return;
  tab.preparation.reset();
  if (auto* handle = std::get_if<compose::PreparedSceneHandle>(&scene); handle && *handle) {
    tab.prepared = PreparedEntry{key, std::move(*handle)};
    tab.preparation_failure.reset();
  } else {
    // An earlier prepared scene is left in place on failure; its own key still tells
    // ready_to_launch whether it fits the current composition.
    auto* text = std::get_if<std::string>(&scene);
    tab.preparation_failure = PreparationFailure{key, text ? std::move(*text) : std::string("no scene")};
  }
}

}  // namespace orbel::app::render
