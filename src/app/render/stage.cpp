/*
 * Runs the render stage for one GUI frame and holds the camera and layout arithmetic behind it.
 * The composition is first brought up to date by autosave, playback and scene preparation; then
 * the header is drawn, the stage fitted, a live preview requested, the best image painted, and
 * only then are pan and zoom read. Images arrive later than the camera moves, so the one shown is
 * reprojected from the camera it was shot with to the present one. A scene key ties the
 * composition to its prepared scene, and a preview key tells whether a request or checked frame
 * still fits.
 */
#include "app/render/stage.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "app/jobs/render_jobs.hpp"
#include "app/kit/facade.hpp"
#include "app/kit/widgets.hpp"
#include "app/render/compositions.hpp"
#include "app/render/launch.hpp"
#include "app/render/preview_worker.hpp"
#include "app/render/workspace.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/canvas/camera.hpp"
#include "app/kit/text_looks.hpp"
#include "compose/composition_io.hpp"
#include "core/numeric.hpp"

namespace orbel::app::render {

void no_layout_hint() { ui::small_grey_label_wrapped("Compute a layout to compose a render."); }

// Nothing is saved while the pointer is held, so a drag is not written out step by step. Without
// an earlier save a difference is saved at once; after that, more than kAutosaveInterval seconds
// must have passed. A change that is put off is found again by a later frame's call.
void autosave_composition(AppState& state, bool pointer_held) {
  RenderTabState& tab = state.render_tab;
  if (pointer_held || !tab.current || !tab.saved_copy || *tab.current == *tab.saved_copy) return;
  if (tab.last_save &&
      std::chrono::duration<double>(state.now() - *tab.last_save).count() <= kAutosaveInterval)
    return;
  save_current_composition(state);
}

// The time is worked out from the start instant and not added up frame by frame, so slow frames
// cause no drift. Started at 4 s with 7.5 s elapsed and a duration of 10 s, fmod(11.5, 10) gives
// 1.5 s: playback loops.
void advance_playback(AppState& state) {
  RenderTabState& tab = state.render_tab;
  if (!tab.play_start || !tab.current) return;
  double const elapsed = std::chrono::duration<double>(state.now() - tab.play_start->at).count();
  double const length = std::max(tab.current->animation.duration, 0.1);
  double const t = std::fmod(tab.play_start->from + elapsed, length);
  // The 0.1 s floor above keeps fmod from a zero divisor; a duration or start that is not a number
  // still ends here and becomes 0.
  tab.current->time = std::isfinite(t) ? t : 0.0;
}

// Runs every frame, so it returns early when the key is already prepared, has failed or is being
// prepared. If the key changes during a preparation, a second one starts and tab.preparation takes
// the new key, so the earlier answer is no longer awaited.
void ensure_scene_prepared(AppState& state) {
  RenderTabState& tab = state.render_tab;
  if (!tab.current) return;
  std::uint64_t const key = scene_key(*tab.current);
  if (tab.prepared && tab.prepared->key == key) return;
  if (tab.preparation_failure && tab.preparation_failure->key == key) return;
  if (tab.preparation == key || !state.workspace || !state.workspace->dataset) return;
  PrepareRenderRequest request{.epoch = state.workspace->epoch,
                               .composition = *tab.current,
                               .dataset = state.workspace->dataset,
                               .layout_scene = nullptr,
                               .generation = key,
                               .budget = nullptr};
  core::JobHandle const job =
      start_job(state.job_list, std::string(kPrepareRenderLabel), prepare_render_body(std::move(request)));
  core::ProgressSnapshot const snap = core::progress_snapshot(job.progress);
  // A preparation always ends succeeded, its answer sent first; only a
  // refused thread (or a fault of the body) ends failed, with no answer to
  // wait for. A thread that has already succeeded here has its answer in the
  // channel, so the key is still awaited.
  if (snap.state == core::kProgressFailed) {
    // Kept as this key's failure so that it is not retried every frame.
    tab.preparation_failure = PreparationFailure{key, snap.message.value_or("spawn job thread")};
    return;
  }
  tab.preparation = key;
}

namespace {

constexpr float kSideInset = 16.0f;
constexpr float kEndInset = 10.0f;
constexpr float kHeaderGap = 8.0f;
constexpr float kStatusBand = 26.0f;
constexpr float kStatusTop = 4.0f;
constexpr float kStatusGap = 8.0f;
constexpr ImU32 kOverrideOrange = IM_COL32(0xF0, 0x9A, 0x40, 0xFF);

// Clamped before the cast, so a component outside 0 to 1 stays a valid byte: 1.2 gives 255 and
// -0.1 gives 0.
std::uint8_t channel(float v) {
  return core::saturating_cast<std::uint8_t>(std::clamp(static_cast<double>(v) * 255.0, 0.0, 255.0));
}

ImU32 background_colour(viewmodel::Look const& look) {
  return IM_COL32(channel(look.background[0]), channel(look.background[1]), channel(look.background[2]), 255);
}

bool animates_camera(RenderTabState const& tab) { return compose::has_track(tab.timeline, compose::kCameraTrack); }

// The image the stage shows: the checked frame while it is current, else the
// live preview.
ShownFrame const* shown_image(RenderTabState const& tab, bool checked_current) {
  // The caller must pass true only when checked_image holds a frame, as draw_render_stage does;
  // there is no second test here.
  if (checked_current) return &*tab.checked_image;
  return tab.live_image ? &*tab.live_image : nullptr;
}

void paint_image(Painter const& painter, ShownFrame const& image, ImRect stage, std::array<double, 2> reference,
                 RenderCamera view) {
  if (image.texture.id == 0) return;
  ImRect const at = reprojected_image(stage, reference, image.info.camera, view);
  // A zero or broken zoom makes the corners infinite or not a number, and such coordinates must
  // not reach the draw list.
  if (!std::isfinite(at.Min.x) || !std::isfinite(at.Min.y) || !std::isfinite(at.Max.x) || !std::isfinite(at.Max.y))
    return;
  ImDrawList* list = painter.list();
  // Zoomed in since the shot, the image reaches beyond the stage and would cover the header and
  // status row without this clip.
  list->PushClipRect(stage.Min, stage.Max, true);
  list->AddImage(reinterpret_cast<ImTextureID>(image.texture.id), at.Min, at.Max);
  list->PopClipRect();
}

// Pan and zoom of the camera on the stage.
void stage_input(AppState& state, ImRect stage, std::array<double, 2> reference, RenderCamera camera) {
  Response const r = interact(stage, Sense::Drag, ImGui::GetID("render-frame"));
  ImGuiIO const& io = ImGui::GetIO();
  // Drag and wheel both build on this copy, so a frame that brings both loses neither. The drag
  // adds just this frame's mouse delta, since the camera already contains the earlier ones.
  RenderCamera moved = camera;
  if (r.held && (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f))
    moved = dragged_camera(moved, io.MouseDelta, stage.GetHeight());
  // The flag lets the wheel work during a drag, when the stage is the active item and would
  // otherwise block the hover test.
  bool const over = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                    ImGui::IsMouseHoveringRect(stage.Min, stage.Max);
  if (over && io.MouseWheel != 0.0f) {
    // The toolkit's notches as points of scroll, as on the canvas; SDL on X11
    // reports no pinch, so its factor is 1.
    double const scroll = static_cast<double>(io.MouseWheel) * ui::kWheelPointsPerNotch;
    // With an exponential, scrolling forward and back by the same amount multiplies to 1 and
    // returns to the same zoom.
    double const factor = std::exp(scroll * kStageZoomPerPoint);
    if (std::abs(factor - 1.0) > 0.0001) moved = zoomed_camera(moved, factor, io.MousePos, stage, reference);
  }
  // Applied only on a change. Otherwise merely drawing a composition with an animated camera would
  // set an override, and the view would stop following the animation.
  if (moved != camera) apply_stage_camera(state.render_tab, moved);
}

}  // namespace

// Takes the full width first and falls back to the full height when that is too tall, then centres
// the result. For a 1920×1080 output, an area of 800×600 gives 800×450 with 75 above and below;
// 800×300 gives about 533×300 with 133 on each side.
ImRect fit_stage(ImRect area, viewmodel::Output const& output) {
  float const aspect = static_cast<float>(static_cast<double>(std::max<std::uint32_t>(output.width, 1)) /
                                          static_cast<double>(std::max<std::uint32_t>(output.height, 1)));
  float const aw = std::max(area.GetWidth(), 0.0f), ah = std::max(area.GetHeight(), 0.0f);
  float w = aw, h = aw / aspect;
  if (h > ah) {
    h = ah;
    w = ah * aspect;
  }
  ImVec2 const min(area.Min.x + (aw - w) * 0.5f, area.Min.y + (ah - h) * 0.5f);
  return ImRect(min, ImVec2(min.x + w, min.y + h));
}

// Points times the display scale, rounded: 800.4 points at 1.5 pixels each are 1200.6, so 1201
// pixels.
std::array<std::uint32_t, 2> stage_pixels(ImVec2 size, float pixels_per_point) {
  return {core::saturating_round<std::uint32_t>(static_cast<double>(size.x) * pixels_per_point),
          core::saturating_round<std::uint32_t>(static_cast<double>(size.y) * pixels_per_point)};
}

// With equal cameras the result is the stage itself. For a 1920×1080 reference on a 960×540 stage,
// a shot at zoom 1 seen at zoom 2 has its left edge at (960 - 1920) × 0.5 = 480 points left of the
// stage and is 1920 points wide, twice the stage, until a sharper frame arrives.
ImRect reprojected_image(ImRect stage, std::array<double, 2> reference, RenderCamera shot, RenderCamera view) {
  double const half_w = reference[0] / 2.0, half_h = reference[1] / 2.0;
  // The shot's corners in layout units (y up), then through the view.
  double const left = shot.x - half_w / shot.zoom, right = shot.x + half_w / shot.zoom;
  double const top = shot.y + half_h / shot.zoom, bottom = shot.y - half_h / shot.zoom;
  double const sx = stage.GetWidth() / reference[0], sy = stage.GetHeight() / reference[1];
  auto const x_of = [&](double x) { return stage.Min.x + (half_w + (x - view.x) * view.zoom) * sx; };
  auto const y_of = [&](double y) { return stage.Min.y + (half_h - (y - view.y) * view.zoom) * sy; };
  return ImRect(ImVec2(static_cast<float>(x_of(left)), static_cast<float>(y_of(top))),
                ImVec2(static_cast<float>(x_of(right)), static_cast<float>(y_of(bottom))));
}

// The picture follows the pointer, so the camera goes the other way. On a stage 540 points high at
// zoom 2, one point is 1080 / 540 / 2 = 1 layout unit: dragging 10 right and 10 down lowers x by
// 10 and raises y by 10, as layout y points up.
RenderCamera dragged_camera(RenderCamera camera, ImVec2 drag, float stage_height) {
  // Written as negated comparisons so that values that are not numbers are turned away too.
  if (!(stage_height > 0.0f) || !(camera.zoom > 0.0)) return camera;
  double const per_point = 1080.0 / stage_height / camera.zoom;
  camera.x -= drag.x * per_point;
  camera.y += drag.y * per_point;
  return camera;
}

// Keeps the layout point under the pointer where it is. With a 1920×1080 reference on a 960×540
// stage, a pointer 240 points right of the centre gives rx = 480; from x = 0 and zoom 1 that is
// layout x 480. A factor of 2 moves the camera to 480 - 480 / 2 = 240, and (480 - 240) × 2 is 480
// again.
RenderCamera zoomed_camera(RenderCamera camera, double factor, ImVec2 pointer, ImRect stage,
                           std::array<double, 2> reference) {
  if (!(stage.GetWidth() > 0.0f) || !(stage.GetHeight() > 0.0f) || !std::isfinite(factor)) return camera;
  double const rx = (pointer.x - stage.Min.x) * reference[0] / stage.GetWidth() - reference[0] / 2.0;
  double const ry = (pointer.y - stage.Min.y) * reference[1] / stage.GetHeight() - reference[1] / 2.0;
  double const lx = camera.x + rx / camera.zoom, ly = camera.y - ry / camera.zoom;
  // The order of the arguments matters: std::max returns its first one when the other is not a
  // number, so such a product becomes 1e-9. An infinite product is held at the largest double.
  double const zoom = std::min(std::max(1e-9, factor * camera.zoom), std::numeric_limits<double>::max());
  camera.zoom = zoom;
  camera.x = lx - rx / zoom;
  camera.y = ly + ry / zoom;
  return camera;
}

// With a camera track the view is kept beside the composition as an override, and the animation
// stays as it is. Without one the view becomes the composition's own camera.
void apply_stage_camera(RenderTabState& tab, RenderCamera camera) {
  if (animates_camera(tab)) {
    tab.camera_override = camera;
    return;
  }
  if (!tab.current) return;
  tab.current->camera.center = {camera.x, camera.y};
  tab.current->camera.zoom = camera.zoom;
}

// An override answers even before a scene is prepared. Without either there is no camera, and the
// stage then paints no image and takes no pan or zoom.
std::optional<RenderCamera> stage_camera(RenderTabState const& tab) {
  if (tab.camera_override) return tab.camera_override;
  auto const frame = sample_current_frame(tab);
  if (!frame) return std::nullopt;
  return RenderCamera{frame->center[0], frame->center[1], frame->zoom};
}

// A time of 65.3 s reads "1:05.3": one minute, then the seconds padded to four characters. A time
// that is not finite reads as zero.
std::string checked_out_of_date_text(double time) {
  double const t = std::isfinite(time) ? time : 0.0;
  std::uint32_t const minutes = core::saturating_cast<std::uint32_t>(std::floor(t / 60.0));
  double const seconds = t - 60.0 * minutes;
  return fmt::format("Checked frame at {}:{:04.1f} is out of date", minutes, seconds);
}

std::string stage_status_text(RenderTabState const& tab, bool checked_current) {
  if (checked_current && tab.checked_image) {
    PreviewFrameInfo const& info = tab.checked_image->info;
    // The quality is stored as a plain byte, so it is limited to 3 before it becomes an enum
    // value. A render time of 2345 ms reads "2.3 s".
    return fmt::format("Checked frame · {}×{} · {} · {:.1f} s", info.width, info.height,
                       compose::quality_label(static_cast<viewmodel::Quality>(std::min<std::uint8_t>(info.quality, 3))),
                       info.render_ms / 1000.0);
  }
  if (!tab.live_image) return tab.preparation ? "Preparing the scene…" : "";
  PreviewFrameInfo const& info = tab.live_image->info;
  std::string text = "Draft";
  if (info.edges_sampled) text += fmt::format(" · 1 in {} edges", info.sample_stride);
  text += fmt::format(" · {0}×{0} samples · window resolution", info.supersample);
  return text;
}

void request_live_preview(AppState& state, std::array<std::uint32_t, 2> stage_px) {
  RenderTabState& tab = state.render_tab;
  if (!tab.current || !tab.prepared || !tab.prepared->scene) return;
  if (tab.prepared->key != scene_key(*tab.current)) return;
  std::uint64_t const key = preview_key(tab, *tab.current);
  // Comes before the size and repeat tests, so an outdated check is dropped even when no new live
  // request follows.
  if (tab.check_request.pending && tab.check_request.preview_key != key) abandon_check(tab);
  if (stage_px[0] < kMinStagePixels || stage_px[1] < kMinStagePixels) return;
  PreviewRequestSlot const& last = tab.live_request;
  // A worker refused at the first request leaves the number at 0 but a size on record, so the size
  // counts as well; the number alone would let the refusal repeat every frame.
  bool const sent_before = last.seq != 0 || last.stage_px != std::array<std::uint32_t, 2>{};
  // Also holds while the frame is still due: the same picture is not asked for twice, but a
  // changed key or size goes out at once and replaces the pending request.
  if (sent_before && last.preview_key == key && last.stage_px == stage_px) return;
  auto frame = sample_current_frame(tab);
  if (!frame) return;
  PreviewRequest request{.kind = kLivePreview,
                         .settings = live_preview_settings(stage_px[0], stage_px[1], *tab.prepared->scene),
                         .preview_key = key,
                         .reference = reference_frame(tab.current->output),
                         .quality = 0,
                         .frame = std::move(*frame),
                         .scene = tab.prepared->scene,
                         .seq = 0};
  if (!send_preview_request(state, std::move(request), stage_px)) {
    // A refused worker is reported once for this look and size, not every frame.
    tab.live_request.preview_key = key;
    tab.live_request.stage_px = stage_px;
  }
}

void draw_stage_status(AppState& state, bool checked_current) {
  RenderTabState& tab = state.render_tab;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kStatusGap, ImGui::GetStyle().ItemSpacing.y));
  float const right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  bool first = true;
  // Which item comes first depends on whether the spinner shows, so each one asks here whether it
  // has to continue the line.
  auto const next = [&] {
    if (!first) ImGui::SameLine();
    first = false;
  };
  if (tab.preparation || tab.live_request.pending) {
    next();
    kit_spinner(kSpinnerSize);
  }
  next();
  ImGui::AlignTextToFramePadding();
  ui::small_grey_label(stage_status_text(tab, checked_current));
  if (tab.checked_image && !checked_current) {
    next();
    ui::small_grey_label(checked_out_of_date_text(tab.checked_image->info.time));
  }
  if (tab.camera_override) {
    next();
    ui::styled_label("View differs from the animation's camera", 11.0f, kOverrideOrange, FontFamily::Proportional,
                     0.0f);
  }
  // Never drawn, only measured. Text, compactness and style must match the button in
  // check_frame_button, or the right alignment is off.
  KitButton const probe{.text = tab.check_request.pending ? "Checking…" : "Check frame",
                        .compact = true,
                        .style = ButtonStyle::Secondary};
  float width = kit_button_width(probe);
  if (tab.check_request.pending) width += kStatusGap + kSpinnerSize;
  ImGui::SameLine();
  // In a narrow row the button follows the labels and runs past the right edge instead of covering
  // them.
  ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x, right - width), ImGui::GetCursorScreenPos().y));
  check_frame_button(state);
  ImGui::PopStyleVar();
}

void draw_render_stage(AppState& state) {
  RenderTabState& tab = state.render_tab;
  if (!tab.current) {
    no_layout_hint();
    return;
  }
  autosave_composition(state, ImGui::IsAnyMouseDown());
  advance_playback(state);
  ensure_scene_prepared(state);
  // The calls above were given the whole state, so the composition is tested again before it is
  // dereferenced.
  if (!tab.current) return;

  ImVec2 const origin = ImGui::GetCursorScreenPos();
  ImVec2 const avail = ImGui::GetContentRegionAvail();
  // An available width of 500 points gives an area from 16 to 484. Below 32 points the maximum
  // makes the width zero, never negative.
  ImRect const area(ImVec2(origin.x + kSideInset, origin.y + kEndInset),
                    ImVec2(origin.x + std::max(avail.x - kSideInset, kSideInset),
                           origin.y + std::max(avail.y - kEndInset, kEndInset)));
  ImGui::SetCursorScreenPos(area.Min);
  // A copy, because the header's controls can change the current composition while the header is
  // still reading the one it was given.
  viewmodel::Composition const copy = *tab.current;
  float const header_height = ImGui::GetFrameHeight() + 4.0f;
  if (ImGui::BeginChild("stage-header", ImVec2(std::max(area.GetWidth(), 1.0f), header_height), false,
                        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar))
    draw_composition_header(state, copy);
  // ImGui wants EndChild after every BeginChild, even one that returned false, so it stands
  // outside the condition.
  ImGui::EndChild();
  if (!tab.current) return;

  ImRect const stage_area(ImVec2(area.Min.x, area.Min.y + header_height + kHeaderGap),
                          ImVec2(area.Max.x, std::max(area.Max.y - kStatusBand, area.Min.y + header_height + kHeaderGap)));
  viewmodel::Output const& output = tab.current->output;
  ImRect const stage = fit_stage(stage_area, output);
  Painter const painter = Painter::current();
  std::array<std::uint32_t, 2> const px = stage_pixels(stage.GetSize(), painter.pixels_per_point());
  request_live_preview(state, px);

  // Painting.
  std::uint64_t const key = preview_key(tab, *tab.current);
  // Compared after the header has run, so a change made there counts in this frame. When the keys
  // part, the live preview returns and the status row calls the checked frame out of date.
  bool const checked_current = tab.checked_image && tab.checked_image->info.preview_key == key;
  auto const sampled = sample_current_frame(tab);
  // Painted first, so the stage has the composition's colour before an image exists and wherever a
  // reprojected image leaves part of it bare.
  painter.rect_filled(stage, 0.0f, background_colour(sampled ? sampled->look : tab.current->look));
  std::optional<RenderCamera> const camera = stage_camera(tab);
  std::array<double, 2> const reference = reference_frame(output);
  if (camera) {
    if (ShownFrame const* image = shown_image(tab, checked_current))
      paint_image(painter, *image, stage, reference, *camera);
  }
  // White at alpha 22/255, given premultiplied as (22, 22, 22, 22).
  painter.rect_stroke(stage, 0.0f, 1.0f, straight_from_premultiplied(22, 22, 22, 22), StrokeSide::Inside);
  // Read after painting, so the image and the request of this frame share one camera; a move shows
  // from the next frame on.
  if (camera) stage_input(state, stage, reference, *camera);

  // The status row spans the stage, 4 to 26 points below it.
  ImGui::SetCursorScreenPos(ImVec2(stage.Min.x, stage.Max.y + kStatusTop));
  if (ImGui::BeginChild("stage-status", ImVec2(std::max(stage.GetWidth(), 1.0f), kStatusBand - kStatusTop), false,
                        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar))
    draw_stage_status(state, checked_current);
  ImGui::EndChild();
}

}  // namespace orbel::app::render
