/*
 * Draws a film's playback controls, its timeline strip and its script editor, and applies the
 * edits to the render tab's state. Once per frame draw_animation_panel copies the current
 * composition into the inputs; the rows read that copy but write to the live state, so most edits
 * show in the next frame. The editor's text may differ from the script in use until apply_script
 * parses it, and a captured camera takes the same path by way of the text. Play stores a start
 * point, which pausing or scrubbing clears.
 */
#include "app/render/animation_panel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "app/kit/widgets.hpp"
#include "app/render/workspace.hpp"
#include "app/state/app_state.hpp"
#include "app/kit/text_looks.hpp"
#include "compose/sampling.hpp"

namespace orbel::app::render {

namespace {

constexpr ImU32 kPlayheadText = kit_hex(0x9e9e9e);
constexpr ImU32 kErrorText = kit_hex(0xf09a40);
constexpr ImU32 kBright = kit_hex(0xededed);
constexpr ImU32 kDim = kit_hex(0x7f7f7f);
constexpr ImU32 kTrack = IM_COL32(255, 255, 255, 31);
constexpr float kDragWidth = 72.0f;
constexpr float kEditorHeight = 120.0f;
constexpr float kRowHeight = 24.0f;
constexpr char const* kScriptHint[] = {"at 0s look 0 0 1", "at 6s look 35 -12 1.4", "at 4s node-glow 1.2"};

compose::LayoutBounds bounds_of(compose::PreparedScene const& scene) {
  return {{scene.bounds[0], scene.bounds[1]}, {scene.bounds[2], scene.bounds[3]}};
}

// ImGui calls this when the text outgrows its buffer. Resizing may move the string's storage, so
// Buf must be pointed at the new data, or ImGui would go on writing to freed memory. BufTextLen
// leaves out the terminator, as the string's size does.
int grow_string(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = text->data();
  }
  return 0;
}

// Lets ImGui edit the string in place. The size passed is the capacity plus one because a
// std::string also keeps room for its terminator; longer text goes through grow_string, which gets
// the string as its user data.
bool multiline_string(char const* id, std::string& text, ImVec2 size) {
  if (text.capacity() < 16) text.reserve(16);
  return ImGui::InputTextMultiline(id, text.data(), text.capacity() + 1, size, ImGuiInputTextFlags_CallbackResize,
                                   grow_string, &text);
}

void coloured_text(std::string_view text, ImU32 colour) { ui::styled_label(text, 11.0f, colour, FontFamily::Proportional, 0); }

bool playing(RenderTabState const& tab) { return tab.play_start.has_value(); }

void draw_play_row(AppState& state, AnimationInputs const& in, ImRect region) {
  RenderTabState& tab = state.render_tab;
  bool const is_playing = playing(tab);
  Response const play =
      kit_button({is_playing ? "Pause" : "Play", true, false, ButtonStyle::Secondary, IconKind::Play});
  if (play.clicked) {
    if (is_playing) tab.play_start.reset();
    else tab.play_start = PlayStart{state.now(), in.copy.time};
  }
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  coloured_text(fmt::format("{} / {}", format_playhead_time(in.copy.time), format_playhead_time(in.copy.animation.duration)),
                kPlayheadText);
  ImGui::SameLine();
  ui::small_grey_label("Animation time");

  // Right to left: "Capture camera", the length, "Length".
  KitButton const capture{"Capture camera", true, false, ButtonStyle::Secondary, std::nullopt};
  float const spacing = ImGui::GetStyle().ItemSpacing.x;
  float const capture_w = kit_button_width(capture);
  float const length_w = measure_text("Length", 11.0f).x;
  // Each position is worked out from the one to its right. With the region ending at 800, a button
  // 110 wide and spacing 8, the button starts at 690, the length field at 610 and a 30-wide label
  // at 572.
  float const x_capture = region.Max.x - capture_w;
  float const x_drag = x_capture - spacing - kDragWidth;
  float const x_label = x_drag - spacing - length_w;
  ImGui::SameLine();
  // The cursor is only ever moved to the right. In a narrow region the label follows the time text
  // instead of being drawn over it.
  if (ImGui::GetCursorScreenPos().x <= x_label) ImGui::SetCursorScreenPos(ImVec2(x_label, ImGui::GetCursorScreenPos().y));
  ui::small_grey_label("Length");
  ImGui::SameLine();
  if (tab.current) {
    ImGui::SetNextItemWidth(kDragWidth);
    // A reference into the live composition, not the frame's copy, because the widget writes
    // through it.
    double& duration = tab.current->animation.duration;
    // Local copies, since DragScalar takes its limits by address.
    double const lo = kMinFilmLength, hi = kMaxFilmLength;
    ImGui::DragScalar("##film-length", ImGuiDataType_Double, &duration, 0.1f, &lo, &hi, "%.1f s",
                      ImGuiSliderFlags_AlwaysClamp);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Film length");
    if (!(duration >= lo)) duration = lo;  // NaN and values typed below the range
    if (duration > hi) duration = hi;
  }
  ImGui::SameLine();
  Response const capture_r = kit_button(capture);
  on_hover_text(capture_r, "Write the preview's camera as a keyframe at the playhead (replacing one there)");
  if (capture_r.clicked) capture_camera(tab, in.copy, in.fit_zoom);
}

void draw_strip(AppState& state, AnimationInputs const& in, float region_width) {
  RenderTabState& tab = state.render_tab;
  float const width = std::max(region_width, 1.0f);
  Response const r = allocate(ImVec2(width, kStripHeight), Sense::Drag, "animation-strip");
  // The same floor as in strip_time_at, so that a drawn marker and the time under the mouse agree;
  // it also keeps the division below from meeting a zero length.
  double const d = std::max(in.copy.animation.duration, 0.1);
  float const left = r.rect.Min.x;
  float const w = r.rect.GetWidth();
  // Times outside the film are drawn at the nearer end of the strip rather than beyond it.
  auto const x_of = [&](double t) { return left + static_cast<float>(std::clamp(t / d, 0.0, 1.0)) * w; };
  Painter const painter = Painter::current();
  float const track_y = r.rect.GetCenter().y + 4.0f;
  painter.line(ImVec2(left, track_y), ImVec2(r.rect.Max.x, track_y), 2.0f, kTrack);
  for (double t : in.keyframe_times) {
    // Keyframe times are merged within 1e-6, so a camera key is looked up with that tolerance
    // instead of by equality. Times with a camera key get the larger, brighter diamond.
    bool const camera =
        std::ranges::any_of(in.camera_times, [t](double c) { return std::fabs(c - t) < 1e-6; });
    float const s = camera ? 4.0f : 3.0f;
    ImVec2 const c(x_of(t), track_y - 6.0f);
    ImVec2 const diamond[] = {{c.x, c.y - s}, {c.x + s, c.y}, {c.x, c.y + s}, {c.x - s, c.y}};
    painter.convex_filled(diamond, camera ? kBright : kDim);
  }
  float const px = x_of(in.copy.time);
  painter.line(ImVec2(px, r.rect.Min.y), ImVec2(px, r.rect.Max.y), 1.5f, kBright);
  // A press moves the playhead at once, without waiting for a drag. The time goes to the live
  // composition, and playback is stopped so that it does not compete with the scrubbing.
  if ((r.held || r.clicked || r.dragged) && tab.current) {
    tab.current->time = strip_time_at(ImGui::GetIO().MousePos.x, left, w, d, in.keyframe_times);
    tab.play_start.reset();
  }
}

void draw_script_toggle_row(AppState& state, AnimationInputs const& in) {
  RenderTabState& tab = state.render_tab;
  IconKind const icon = tab.script_editor_open ? IconKind::ChevronDown : IconKind::ChevronRight;
  if (kit_button({"Orbel Script", true, false, ButtonStyle::Quiet, icon}).clicked)
    tab.script_editor_open = !tab.script_editor_open;
  // The parse error has priority: after a failed Apply the text usually differs from the script in
  // use as well, and only the error is shown.
  if (tab.script_error) {
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    coloured_text(fmt::format("line {}: {} — the last valid animation is in use", tab.script_error->line,
                              tab.script_error->message),
                  kErrorText);
  } else if (tab.script_text != in.copy.animation.script) {
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ui::small_grey_label("Edited — Apply to use it");
  }
}

void draw_script_buttons_row(AppState& state, AnimationInputs const& in) {
  RenderTabState& tab = state.render_tab;
  if (kit_button({"Apply", true, false, ButtonStyle::Primary, std::nullopt}).clicked) apply_script(tab);
  ImGui::SameLine();
  // Restoring the text and clearing the error is enough. A failed Apply never replaced the
  // timeline, so nothing has to be parsed again.
  if (kit_button({"Revert", true, false, ButtonStyle::Quiet, std::nullopt}).clicked) {
    tab.script_text = in.copy.animation.script;
    tab.script_error.reset();
  }
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  ui::small_grey_label("at <time> look <x> <y> <zoom> · at <time> <parameter> <value> · ease linear|in|out|in-out");
}

void draw_script_editor(AppState& state, float region_width) {
  RenderTabState& tab = state.render_tab;
  ImGuiID const id = ImGui::GetID("##render-script");
  // Read before the field is drawn, because ImGui gives up a multi-line field's focus on
  // Ctrl+Enter; asked afterwards, the field would no longer be active and the shortcut would be
  // missed.
  bool const was_active = ImGui::GetActiveID() == id;
  ImGuiIO const& io = ImGui::GetIO();
  bool const ctrl_enter = io.KeyCtrl && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                                         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false));
  float const width = std::max(region_width, 1.0f);
  multiline_string("##render-script", tab.script_text, ImVec2(width, kEditorHeight));
  // IsItemActive and the item rectangle refer to the last item submitted, so no other widget may
  // come between the field and this block.
  if (tab.script_text.empty() && !ImGui::IsItemActive()) {
    // The toolkit's multi-line field has no hint of its own.
    Painter const painter = Painter::current();
    ImVec2 const padding = ImGui::GetStyle().FramePadding;
    float const line = ImGui::GetTextLineHeight();
    ImVec2 pos(ImGui::GetItemRectMin().x + padding.x, ImGui::GetItemRectMin().y + padding.y);
    for (char const* hint : kScriptHint) {
      painter.text(pos, hint, ImGui::GetFontSize(), kDim, FontFamily::Proportional);
      pos.y += line;
    }
  }
  // Applied after the field has run, so that the parsed text includes what was typed in this
  // frame.
  if (was_active && ctrl_enter) apply_script(tab);
}

}  // namespace

// NaN counts as zero. Minutes are not folded into hours, and seconds are padded to two digits:
// 125.34 rounds to 125.3, which gives 2 minutes and 5.3 seconds, shown as "2:05.3".
std::string format_playhead_time(double seconds) {
  if (std::isnan(seconds)) seconds = 0.0;
  // Rounded to tenths as the fixed format rounds, so that 59.96 becomes a
  // whole minute rather than "0:60.0".
  double t = seconds;
  if (std::isfinite(seconds)) {
    std::string const tenths = fmt::format("{:.1f}", seconds);
    t = std::strtod(tenths.c_str(), nullptr);
  }
  double const whole = std::floor(t / 60.0);
  constexpr double kMaxMinutes = 4294967295.0;
  // The range is tested before the cast, because converting a double that does not fit the integer
  // type is undefined. Infinity ends at the largest count, with the seconds set to zero below.
  std::uint64_t const minutes = whole >= kMaxMinutes ? 4294967295u : whole > 0 ? static_cast<std::uint64_t>(whole) : 0u;
  double secs = std::isfinite(t) ? t - whole * 60.0 : 0.0;
  if (!(secs >= 0.0)) secs = 0.0;
  return fmt::format("{}:{:04.1f}", minutes, secs);
}

// Rounds to whole seconds before choosing the unit, so 59.6 gives "1 min 00 s" and not "60 s".
// From an hour on the seconds are dropped: 7385 becomes "2 h 03 min". NaN fails both comparisons
// and leaves n at 0, while huge values stop at the largest integer.
std::string format_duration_short(double seconds) {
  double const r = std::round(seconds);
  std::uint64_t n = 0;
  if (r >= 18446744073709551615.0) n = std::numeric_limits<std::uint64_t>::max();
  else if (r > 0) n = static_cast<std::uint64_t>(r);
  if (n < 60) return fmt::format("{} s", n);
  if (n < 3600) return fmt::format("{} min {:02} s", n / 60, n % 60);
  return fmt::format("{} h {:02} min", n / 3600, (n / 60) % 60);
}

void apply_script(RenderTabState& tab) {
  auto parsed = compose::parse_timeline_script(tab.script_text);
  if (!parsed) {
    tab.script_error = ScriptError{parsed.error().message, parsed.error().line};
    return;
  }
  tab.script_error.reset();
  if (tab.current) {
    // The composition keeps the text itself, which is what the editor compares with and Revert
    // restores.
    tab.current->animation.script = tab.script_text;
    // A 10 s film whose last keyframe is at 14 s becomes 14 s long; with the last one at 4 s it
    // stays at 10 s. The end has to be read here, before the parsed timeline is moved away below.
    tab.current->animation.duration = std::max(tab.current->animation.duration, compose::timeline_end(*parsed));
  }
  tab.timeline = std::move(*parsed);
  tab.camera_override.reset();
}

// Takes the override camera if there is one, otherwise the camera the timeline gives at the
// playhead. The keyframe is added to the editor's text, not to the script in use, so edits not yet
// applied take effect along with it, or make the whole step fail with a script error.
void capture_camera(RenderTabState& tab, viewmodel::Composition const& copy, std::optional<double> fit_zoom) {
  if (!fit_zoom || !tab.prepared || !tab.prepared->scene) return;
  RenderCamera camera;
  if (tab.camera_override) {
    camera = *tab.camera_override;
  } else {
    auto const frame = compose::sample_timeline(tab.timeline, copy, bounds_of(*tab.prepared->scene), copy.time);
    camera = RenderCamera{frame.center[0], frame.center[1], frame.zoom};
  }
  // The script's zoom is relative to the fit: a camera zoom of 3.0 with a fit zoom of 1.5 is
  // written as 2.
  tab.script_text = compose::capture_camera_keyframe(tab.script_text, copy.time, camera.x, camera.y,
                                                     camera.zoom / *fit_zoom);
  apply_script(tab);
}

// With left 100, width 400 and a 10 s film, x = 300 gives 5 s. A keyframe at 5.1 s has its marker
// at 304, only 4 points away, so 5.1 is returned. The first keyframe within reach wins, which in a
// sorted list is the earlier of two close ones.
double strip_time_at(float x, float left, float width, double duration, std::vector<double> const& keyframe_times) {
  double const d = std::max(duration, 0.1);
  double const w = std::max(static_cast<double>(width), 1e-6);
  double t = std::clamp((static_cast<double>(x) - left) / w, 0.0, 1.0) * d;
  for (double k : keyframe_times) {
    double const marker = left + std::clamp(k / d, 0.0, 1.0) * w;
    if (std::fabs(marker - static_cast<double>(x)) < kSnapDistance) {
      t = k;
      break;
    }
  }
  return t;
}

// Adds up the rows that draw_animation_body lays out, so a changed row height or spacing there
// must be repeated here. Closed, the sum is 98 plus 8, or 106 points; the open editor and its
// button row add 152, giving 258.
float animation_panel_height(RenderTabState const& tab) {
  float const spacing = 4.0f;
  float h = 8.0f + kRowHeight + spacing + kStripHeight + spacing + kRowHeight + 8.0f;
  if (tab.script_editor_open) h += spacing + kEditorHeight + spacing + kRowHeight;
  return std::max(h + 8.0f, 20.0f);
}

void draw_animation_body(AppState& state, AnimationInputs const& inputs, ImRect region) {
  ImGui::SetCursorScreenPos(region.Min);
  ImGui::PushClipRect(region.Min, region.Max, true);
  // The vertical spacing of 4 is the one animation_panel_height counts with. The pushes here are
  // undone in reverse order at the end, so an early return in between would unbalance ImGui's
  // stacks.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 4.0f));
  ImGui::BeginGroup();
  ImGui::PushItemWidth(region.GetWidth());
  draw_play_row(state, inputs, region);
  // Keeps the height the previous row reached and puts the next one at the region's left edge.
  ImGui::SetCursorScreenPos(ImVec2(region.Min.x, ImGui::GetCursorScreenPos().y));
  draw_strip(state, inputs, region.GetWidth());
  ImGui::SetCursorScreenPos(ImVec2(region.Min.x, ImGui::GetCursorScreenPos().y));
  draw_script_toggle_row(state, inputs);
  if (state.render_tab.script_editor_open) {
    ImGui::SetCursorScreenPos(ImVec2(region.Min.x, ImGui::GetCursorScreenPos().y));
    draw_script_editor(state, region.GetWidth());
    ImGui::SetCursorScreenPos(ImVec2(region.Min.x, ImGui::GetCursorScreenPos().y));
    draw_script_buttons_row(state, inputs);
  }
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  ImGui::PopStyleVar();
  ImGui::PopClipRect();
}

void draw_animation_panel(AppState& state, ImRect region) {
  RenderTabState const& tab = state.render_tab;
  if (!tab.current) return;
  AnimationInputs inputs;
  // A full copy, so that the rows drawn later do not see a playhead or length that an earlier row
  // changed within the same frame.
  inputs.copy = *tab.current;
  inputs.keyframe_times = compose::keyframe_times(tab.timeline);
  // The track pointer is null when the script has no camera keys; the list then stays empty and
  // the diamonds on the strip are drawn small and dim.
  if (auto const* track = compose::timeline_track(tab.timeline, compose::kCameraTrack))
    for (auto const& k : *track) inputs.camera_times.push_back(k.time);
  inputs.fit_zoom = fit_zoom(inputs.copy.output.width, inputs.copy.output.height,
                             tab.prepared ? tab.prepared->scene.get() : nullptr);
  // The far edges never fall short of the near ones: a region 20 wide starting at 0 gives an inner
  // rectangle from 12 to 12, empty but not inverted.
  ImRect const inner(region.Min.x + 12.0f, region.Min.y + 8.0f, std::max(region.Max.x - 12.0f, region.Min.x + 12.0f),
                     std::max(region.Max.y - 8.0f, region.Min.y + 8.0f));
  draw_animation_body(state, inputs, inner);
}

}  // namespace orbel::app::render
