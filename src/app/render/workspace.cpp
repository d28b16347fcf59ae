/*
 * Runs one frame of the render workspace. Preview images that have arrived become textures first,
 * then a composition is made if none is current, and the panels are drawn from the shared render
 * tab state. The controls panel edits the composition in place, so the animation panel and the
 * stage, drawn later in the same frame, already work on the edited values. Beside the drawing
 * stand two digests for telling whether a composition has changed in ways that matter, and helpers
 * that shrink oversized images, fit the camera zoom and list animated look values.
 */
#include "app/render/workspace.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "app/kit/facade.hpp"
#include "app/render/animation_panel.hpp"
#include "app/render/compositions.hpp"
#include "app/render/stage.hpp"
#include "app/shell/panels.hpp"
#include "app/state/app_state.hpp"
#include "app/theme/glass.hpp"
#include "app/kit/icon_tab_bar.hpp"
#include "app/ui/side_tabs/label_rows.hpp"
#include "app/ui/render_panels/render_look_sections.hpp"
#include "app/ui/render_panels/render_output_sections.hpp"
#include "app/ui/render_panels/render_scene_sections.hpp"
#include "app/kit/section.hpp"
#include "compose/composition_io.hpp"
#include "compose/look.hpp"
#include "compose/sampling.hpp"
#include "compose/video_job.hpp"
#include "core/json/json.hpp"
#include "core/log.hpp"
#include "store/manifest.hpp"

namespace orbel::app::render {

namespace {

constexpr std::string_view kLogTarget = "orbel_app::render";

std::array<ui::IconTab<RenderTab>, 3> const kTabs{{
    {std::nullopt, "Scene", RenderTab::Scene, static_cast<IconKind>(11)},
    {std::nullopt, "Look", RenderTab::Look, static_cast<IconKind>(1)},
    {std::nullopt, "Output", RenderTab::Output, static_cast<IconKind>(22)},
}};

std::string_view tab_name(RenderTab tab) {
  switch (tab) {
    case RenderTab::Scene: return "Scene";
    case RenderTab::Look: return "Look";
    case RenderTab::Output: return "Output";
  }
  return "Scene";
}

// A value that cannot be written gives an empty string rather than an error, so a digest built on
// it still comes out but no longer reflects that value.
template <class T>
std::string compact_or_empty(T const& value) {
  auto text = json::write_compact(value);
  return text ? std::move(*text) : std::string();
}

// Turns the pixels into a texture, shrinking them first if needed, and stores it by kind. Without
// a texture maker, or when making the texture fails, the image shown so far stays in place.
void accept_frame(RenderTabState& tab, PreviewFrame& frame, GuiTextureMaker const& make_texture,
                  std::uint32_t max_side) {
  if (!make_texture) return;
  std::uint32_t w = frame.info.width, h = frame.info.height;
  // Declared outside the branch because `pixels` is a view that may point into it until the
  // texture is made.
  std::vector<std::uint8_t> reduced;
  std::span<std::uint8_t const> pixels = frame.rgba;
  std::uint32_t const limit = std::max<std::uint32_t>(max_side, 1);
  if (w > limit || h > limit) {
    // Each side's factor is rounded up and the larger one serves both, which keeps the aspect.
    // With a limit of 2048, a 5000×3000 frame needs 3 and 2, so 3 is used and the result is
    // 1667×1000.
    std::uint32_t const factor = std::max((w + limit - 1) / limit, (h + limit - 1) / limit);
    reduced = downsample_rgba(frame.rgba, frame.info.width, frame.info.height, factor, w, h);
    pixels = reduced;
  }
  auto texture = make_texture(pixels, w, h, "render-preview");
  if (!texture) return;
  // The info keeps the frame's original width and height even when the texture was reduced.
  ShownFrame shown{std::move(*texture), frame.info};
  // Replacing the optional releases the texture it held.
  if (frame.info.kind == kCheckedFrame) tab.checked_image = std::move(shown);
  else tab.live_image = std::move(shown);
}

PanelSpec controls_spec() {
  PanelSpec spec;
  spec.id = "render-controls";
  spec.side = PanelSide::Left;
  spec.default_size = kControlsWidth;
  spec.min_size = kControlsMinWidth;
  spec.max_size = kControlsMaxWidth;
  spec.resizable = true;
  spec.inner = Margins{8, 0, 8, 8};
  return spec;
}

PanelSpec animation_spec(RenderTabState const& tab) {
  PanelSpec spec;
  spec.id = "render-animation";
  spec.side = PanelSide::Bottom;
  // Equal default, minimum and maximum pin the panel to the height its content needs, which is
  // worked out anew for each frame drawn.
  spec.default_size = spec.min_size = spec.max_size = animation_panel_height(tab);
  spec.inner = Margins{8, 8, 0, 8};
  return spec;
}

void paint_backdrop(ImRect region) {
  Painter const painter(ImGui::GetWindowDrawList(), region);
  theme::paint_glass_backdrop(painter, region, 4.0f, std::nullopt, true);
}

}  // namespace

std::vector<std::uint8_t> downsample_rgba(std::vector<std::uint8_t> const& rgba, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t factor, std::uint32_t& out_width,
                                          std::uint32_t& out_height) {
  // A factor of 0 counts as 1, since the sizes below divide by it.
  factor = std::max<std::uint32_t>(factor, 1);
  // Rounding up keeps the pixels left over at the far edge: a width of 5 with factor 2 gives 3
  // columns, the last averaging a single source column.
  out_width = (width + factor - 1) / factor;
  out_height = (height + factor - 1) / factor;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(out_width) * out_height * 4);
  for (std::uint32_t oy = 0; oy < out_height; ++oy) {
    std::uint32_t const y0 = oy * factor, y1 = std::min(height, y0 + factor);
    for (std::uint32_t ox = 0; ox < out_width; ++ox) {
      std::uint32_t const x0 = ox * factor, x1 = std::min(width, x0 + factor);
      std::array<std::uint64_t, 4> sum{};
      for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x) {
          std::size_t const i = (static_cast<std::size_t>(y) * width + x) * 4;
          for (int c = 0; c < 4; ++c) sum[c] += rgba[i + c];
        }
      // Because the output size is rounded up from the source size, a block starts inside the
      // image and holds at least one pixel, so this divisor is not zero.
      std::uint64_t const n = static_cast<std::uint64_t>(y1 - y0) * (x1 - x0);
      std::size_t const o = (static_cast<std::size_t>(oy) * out_width + ox) * 4;
      // Adding half the count rounds to nearest instead of down: a channel sum of 10 over 4 pixels
      // gives (10 + 2) / 4 = 3.
      for (int c = 0; c < 4; ++c) out[o + c] = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
    }
  }
  return out;
}

void take_preview_frames(RenderTabState& tab, GuiTextureMaker const& make_texture, std::uint32_t max_side) {
  // Swapping the queue for an empty one takes each frame once and leaves the tab ready for new
  // arrivals.
  std::vector<PreviewFrame> frames = std::exchange(tab.incoming_frames, {});
  for (PreviewFrame& frame : frames) {
    PreviewFrameInfo const& info = frame.info;
    if (info.kind == kCheckedFrame) {
      // A checked frame whose number differs from the pending request, or that comes when none is
      // pending, answers a superseded check and is skipped before any upload.
      if (!tab.check_request.pending || tab.check_request.seq != info.seq) continue;
      // Cleared ahead of the size test, so a frame dropped below still ends its request instead of
      // leaving it pending.
      tab.check_request.pending = false;
    } else if (tab.live_request.pending && tab.live_request.seq == info.seq) {
      tab.live_request.pending = false;
    }
    // Widened to 64 bits before multiplying, so large sides cannot wrap round and match a wrong
    // byte count. A 1920×1080 frame must hold 8294400 bytes.
    std::uint64_t const expected = static_cast<std::uint64_t>(info.width) * info.height * 4;
    if (frame.rgba.size() != expected) {
      core::log_warn(kLogTarget, "preview frame of {}×{} with {} bytes dropped", info.width, info.height,
                     frame.rgba.size());
      continue;
    }
    accept_frame(tab, frame, make_texture, max_side);
  }
}

std::uint64_t preview_key(RenderTabState const& tab, viewmodel::Composition const& composition) {
  // Works on a copy whose name, destination and quality are set to fixed values, so changing them
  // leaves the digest alone. A new field in the composition's JSON affects the digest unless it is
  // neutralised here too.
  viewmodel::Composition copy = composition;
  copy.name.clear();
  copy.output.destination.reset();
  copy.output.quality = viewmodel::Quality::Draft;
  auto json = compose::composition_to_compact_json(copy);
  std::string text = json ? std::move(*json) : std::string();
  if (tab.camera_override)
    text += fmt::format("{},{},{}", tab.camera_override->x, tab.camera_override->y, tab.camera_override->zoom);
  else
    text += "none";
  // The script is taken from the tab's current composition, not from the argument; with no current
  // composition the digest of an empty script stands in.
  std::uint64_t const script_digest = compose::fnv1a64(tab.current ? std::string_view(tab.current->animation.script)
                                                                   : std::string_view());
  text += fmt::format("{}", script_digest);
  return compose::fnv1a64(text);
}

// The result serves as an identity for prepared scenes, so a field that starts to influence
// preparation must be added to this text, or a stale scene would pass as current.
std::uint64_t scene_key(viewmodel::Composition const& composition) {
  std::string const text =
      fmt::format("{}|{}|{}|{}|{}", composition.dataset_id, composition.layout, compact_or_empty(composition.scope),
                  compact_or_empty(composition.style), compact_or_empty(composition.fingerprints));
  return compose::fnv1a64(text);
}

std::optional<double> fit_zoom(std::uint32_t width, std::uint32_t height, compose::PreparedScene const* scene) {
  if (!scene) return std::nullopt;
  // Sides of 0 count as 1, which keeps the aspect finite.
  float const aspect = static_cast<float>(std::max<std::uint32_t>(width, 1)) /
                       static_cast<float>(std::max<std::uint32_t>(height, 1));
  double const ref_w = static_cast<double>(aspect) * 1080.0;
  auto const& b = scene->bounds;
  // The floor of 0.001 keeps the division finite when the bounds have no extent, as with a single
  // point. `fmax` also returns the floor when the difference is not a number.
  double const ex = std::fmax(static_cast<double>(b[2]) - static_cast<double>(b[0]), 0.001);
  double const ey = std::fmax(static_cast<double>(b[3]) - static_cast<double>(b[1]), 0.001);
  double const qx = ref_w / ex;
  double const qy = 1080.0 / ey;
  double const q = std::isnan(qy) ? qx : std::min(qx, qy);
  // The tighter direction decides. For a 1920×1080 output and bounds 100 units square, the ratios
  // are 19.2 and 10.8, so the zoom is 0.92 × 10.8 = 9.936.
  return 0.92 * q;
}

std::vector<std::pair<compose::TrackKind, float>> animated_values(compose::Timeline const& timeline,
                                                                  viewmodel::Look const& sampled) {
  std::vector<std::pair<compose::TrackKind, float>> out;
  // The track kinds below the look parameter count share their numbers with the look parameters,
  // which is what makes the cast valid; the two numberings must stay aligned.
  for (compose::TrackKind key = 0; key < compose::kLookParamCount; ++key)
    if (compose::has_track(timeline, key))
      out.emplace_back(key, compose::look_param_value(sampled, static_cast<compose::LookParam>(key)));
  return out;
}

std::vector<std::pair<compose::TrackKind, float>> look_tab_animated_values(RenderTabState const& tab) {
  if (!tab.current || !tab.prepared || !tab.prepared->scene) return {};
  auto const& b = tab.prepared->scene->bounds;
  // Samples the timeline at the composition's own time, with the scene bounds split into their
  // minimum and maximum corners.
  auto const frame =
      compose::sample_timeline(tab.timeline, *tab.current, compose::LayoutBounds{{b[0], b[1]}, {b[2], b[3]}},
                               tab.current->time);
  return animated_values(tab.timeline, frame.look);
}

void draw_render_tab_body(RenderTab tab, AppState& state) {
  RenderTabState& rt = state.render_tab;
  bool const composed = rt.current.has_value();
  switch (tab) {
    case RenderTab::Scene: {
      ui::show_section(ui::new_section("Composition"), [&](bool) { draw_composition_section(state); });
      // The Composition section may have installed another composition or none.
      if (rt.current && state.workspace && state.workspace->dataset) {
        compose::PreparedScene const* scene = rt.prepared ? rt.prepared->scene.get() : nullptr;
        std::optional<double> const fit =
            fit_zoom(rt.current->output.width, rt.current->output.height, scene);
        std::string const dataset_name = state.workspace->dataset->manifest().name;
        // The section bodies record requests here, and they are carried out after the last section
        // is drawn, so the effects do not fall in the middle of the drawing.
        ui::SceneRequests requests;
        ui::show_section(ui::new_section("Source"),
                         [&](bool) { ui::scene_source_body(dataset_name, rt, requests); });
        ui::show_section(ui::new_section("Camera"), [&](bool) { ui::scene_camera_body(rt, fit, requests); });
        ui::show_section(ui::new_section("Included").without_separator(),
                         [&](bool) { ui::scene_included_body(rt); });
        ui::carry_out_scene_requests(state, requests, fit);
      }
      break;
    }
    case RenderTab::Look: {
      if (!composed) break;
      // Sampled ahead of the sections, so an edit made in this frame shows up in these values at
      // the next one.
      auto const animated = look_tab_animated_values(rt);
      viewmodel::Look& look = rt.current->look;
      ui::show_section(ui::new_section("Preset"), [&](bool) { ui::look_preset_body(look); });
      // Read after the Preset section, so a preset picked in this frame is not overwritten by the
      // write-back below. The switch works on this local, and a change the body made to
      // `look.nodes` itself would be lost.
      bool nodes = look.nodes;
      ui::show_section(ui::new_section("Nodes").with_switch(nodes), [&](bool) { ui::look_nodes_body(look, animated); });
      look.nodes = nodes;
      bool edges = look.edges;
      ui::show_section(ui::new_section("Edges").with_switch(edges), [&](bool) { ui::look_edges_body(look, animated); });
      look.edges = edges;
      ui::show_section(ui::new_section("Light"),
                       [&](bool) { ui::look_light_body(look, animated, rt.timeline); });
      ui::show_section(ui::new_section("Effects").without_separator(),
                       [&](bool) { ui::look_effects_body(look, animated, rt.current->seed); });
      break;
    }
    case RenderTab::Output: {
      if (!composed) break;
      viewmodel::Composition& c = *rt.current;
      ui::show_section(ui::new_section("Size"), [&](bool) { ui::output_size_body(c.output); });
      ui::show_section(ui::new_section("Quality"), [&](bool) { ui::output_quality_body(c.output.quality); });
      bool const image = c.mode == viewmodel::Mode::Image;
      ui::show_section(ui::new_section(image ? "Image" : "Video").without_separator(),
                       [&](bool) { ui::output_frames_body(c, rt.timeline); });
      break;
    }
  }
  ImGui::Dummy(ImVec2(1.0f, 12.0f));
}

void draw_render_tabs(AppState& state, ImRect region) {
  RenderTabState& tab = state.render_tab;
  ImGui::SetCursorScreenPos(region.Min);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  // Narrower than the panel by the resize handle, which must stay reachable.
  region.Max.x = std::max(region.Max.x - kPanelHandle, region.Min.x + 1.0f);
  // ImGui takes a child size of 0 as "use the remaining space", so a collapsed panel is held at 1
  // point.
  ImVec2 const size(std::max(region.GetWidth(), 1.0f), std::max(region.GetHeight(), 1.0f));
  if (ImGui::BeginChild("##render-controls-body", size, false, ImGuiWindowFlags_NoBackground)) {
    ui::icon_tab_bar<RenderTab>(tab.tab, kTabs);
    float const y = ImGui::GetCursorScreenPos().y;
    // Leaves 12 points at both sides but at least 1 point of width: a region from 0 to 290 gives
    // 12 to 278, one from 0 to 20 gives 12 to 13.
    ImRect const inset(region.Min.x + 12.0f, y, std::max(region.Max.x - 12.0f, region.Min.x + 13.0f),
                       std::max(region.Max.y, y + 1.0f));
    ImGui::SetCursorScreenPos(inset.Min);
    if (ImGui::BeginChild("##render-tab-inset", inset.GetSize(), false,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar)) {
      std::optional<std::string> subtitle;
      if (tab.current) {
        switch (tab.tab) {
          case RenderTab::Scene: subtitle = tab.current->name; break;
          case RenderTab::Look: subtitle = tab.current->look.preset; break;
          case RenderTab::Output:
            subtitle = fmt::format("{}×{}", tab.current->output.width, tab.current->output.height);
            break;
        }
      }
      ui::label_value_row(tab_name(tab.tab), subtitle ? std::optional<std::string_view>(*subtitle) : std::nullopt,
                          32.0f);
      // A child of its own lets the tab body scroll while the tab bar and the title row above stay
      // put.
      if (ImGui::BeginChild("render-tab", ImGui::GetContentRegionAvail(), false, ImGuiWindowFlags_NoBackground))
        draw_render_tab_body(tab.tab, state);
      // ImGui requires EndChild for each BeginChild, whatever it returned, hence its place outside
      // the condition.
      ImGui::EndChild();
    }
    ImGui::EndChild();
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

void draw_render_workspace(AppState& state, ImRect region) {
  RenderTabState& tab = state.render_tab;
  // Goes first so that the panels below draw with the newest images and request states.
  take_preview_frames(tab, state.make_gui_texture, state.gui_texture_limit);
  // Must precede the test for a current composition, so that one dropped here can be replaced in
  // the same frame.
  drop_composition_of_other_dataset(state);
  if (!tab.current) create_composition_from_view(state);
  // States from succeeded upwards count as ended, so a render leaves the tab whichever of them it
  // reached.
  if (tab.running_render && core::progress_snapshot(tab.running_render->job.progress).state >= core::kProgressSucceeded)
    tab.running_render.reset();

  PanelFrame frame(region);
  ImRect const controls = frame.begin(controls_spec());
  paint_backdrop(controls);
  draw_render_tabs(state, controls);
  frame.end();
  // Tested after the controls are drawn, since they can replace or remove the composition. The
  // panel must also be placed before the central area, which gets what is left.
  if (tab.current && tab.current->mode == viewmodel::Mode::Video) {
    ImRect const bottom = frame.begin(animation_spec(tab));
    paint_backdrop(bottom);
    draw_animation_panel(state, bottom);
    frame.end();
  }
  // The stage with the live preview takes the rest.
  frame.begin_central("render-stage");
  draw_render_stage(state);
  frame.end();
}

}  // namespace orbel::app::render
