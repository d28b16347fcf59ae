#include "cli/headless/prepare.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "cli/headless/step_log.hpp"
#include "render/edge_aggregate.hpp"
#include "render/filter.hpp"
#include "render/light_background.hpp"
#include "render/visible_packet.hpp"
#include "script/literals.hpp"
#include "script/parser.hpp"
#include "store/layout/slots.hpp"

namespace orbel::cli::headless {

namespace {

bool filters_anything(HeadlessView const& view) {
  return !view.filters.empty() || view.edges.window || view.edges.baseline || view.edges.types;
}

}  // namespace

std::expected<ResolvedCamera, CommandError> resolve_camera(render::Rect const& bounds, CanvasSize canvas,
                                                           CameraSetting const& setting) {
  float const dx = std::max(bounds[2] - bounds[0], 0.001f);
  float const dy = std::max(bounds[3] - bounds[1], 0.001f);
  double const w = static_cast<float>(canvas.width), h = static_cast<float>(canvas.height);
  double const fitted_zoom = std::min(w / dx, h / dy) * 0.92;
  std::array<double, 2> const fitted_center{static_cast<double>(bounds[0] + bounds[2]) * 0.5,
                                            static_cast<double>(bounds[1] + bounds[3]) * 0.5};
  ResolvedCamera camera{fitted_center, fitted_zoom};
  if (auto const* rel = std::get_if<RelativeCamera>(&setting)) {
    camera.zoom = fitted_zoom * rel->factor;
    if (!std::isnan(rel->center[0])) camera.center = rel->center;
  } else if (auto const* abs = std::get_if<AbsoluteCamera>(&setting)) {
    camera = {abs->center, abs->zoom};
  }
  if (!std::isfinite(camera.zoom) || camera.zoom <= 0)
    return std::unexpected(error_from_format("zoom must be a positive number, not {}", script::format_number(camera.zoom)));
  if (!std::isfinite(camera.center[0]) || !std::isfinite(camera.center[1]))
    return std::unexpected(error_from_format("camera centre must be finite, not ({}, {})",
                                             script::format_number(camera.center[0]),
                                             script::format_number(camera.center[1])));
  return camera;
}

render::Rect canvas_world_rect(ResolvedCamera const& camera, CanvasSize canvas) {
  double const half_w = static_cast<double>(canvas.width) / (2 * camera.zoom);
  double const half_h = static_cast<double>(canvas.height) / (2 * camera.zoom);
  return {static_cast<float>(camera.center[0] - half_w), static_cast<float>(camera.center[1] - half_h),
          static_cast<float>(camera.center[0] + half_w), static_cast<float>(camera.center[1] + half_h)};
}

render::PacketRequest packet_request(HeadlessView const& view, ResolvedCamera const& camera, CanvasSize canvas,
                                     RenderBudgets const& budgets, std::optional<render::DisplayMasks> const& mask) {
  render::PacketRequest request;
  request.center = camera.center;
  request.zoom = camera.zoom;
  request.viewport = {static_cast<float>(canvas.width), static_cast<float>(canvas.height)};
  request.node_budget = budgets.node_budget;
  request.edge_budget = budgets.edge_budget;
  request.agg_budget = budgets.agg_budget;
  request.edge_fill = budgets.edge_fill;
  request.group_width = budgets.group_width;
  if (mask) request.display_masks = std::make_shared<render::DisplayMasks const>(*mask);
  request.node_px = view.style.base_node_px;
  request.show_edges = view.style.show_edges;
  return request;
}

std::expected<PreparedView, CommandError> prepare_view(std::filesystem::path const& dataset_root, HeadlessView view,
                                                       std::optional<std::string_view> script_text, CanvasSize canvas,
                                                       RenderBudgets const& budgets, bool light_background) {
  StepLog steps;
  auto opened = store::open_dataset(dataset_root);
  if (!opened) return std::unexpected(error_from_typed(std::move(opened).error()));
  store::DatasetHandle dataset = std::move(*opened);
  steps.done("open");

  std::vector<script::ScriptCommand> commands;
  if (script_text) {
    auto parsed = script::parse_script(*script_text);
    if (!parsed) return std::unexpected(error_from_format("script: {}", parsed.error().display()));
    commands = std::move(*parsed);
    for (auto const& command : commands)
      if (auto const* layout = std::get_if<script::LayoutCommand>(&command)) view.layout = layout->text;
  }

  std::optional<std::string> slot = view.layout ? view.layout : store::read_active_slot(*dataset);
  if (!slot) return std::unexpected(error_from_static_msg("dataset has no layout"));
  auto loaded = store::load_layout_slot(*dataset, *slot);
  if (!loaded) return std::unexpected(error_from_typed(std::move(loaded).error()));
  auto positions = std::make_shared<render::Positions const>(std::move(loaded->positions));

  steps.done("layout");
  auto scene = render::build_scene(dataset, positions, 1);
  if (!scene) return std::unexpected(error_from_typed(std::move(scene).error()));
  steps.done("scene");

  for (auto const& command : commands) {
    std::span<const std::array<float, 2>> points(*positions);
    if (auto applied = apply_headless_command(view, *dataset, points, command); !applied)
      return std::unexpected(std::move(applied).error());
  }

  auto camera = resolve_camera(scene->bounds, canvas, view.camera);
  if (!camera) return std::unexpected(std::move(camera).error());

  render::Style style = view.style;
  if (style.color.top_k) {
    style.color.view = canvas_world_rect(*camera, canvas);
  }
  auto columns = render::map_style(*scene, 1, style);
  if (!columns) return std::unexpected(error_from_typed(std::move(columns).error()));
  if (light_background) render::adapt_style_to_light_background(*columns);
  steps.done("mapping");

  std::optional<render::DisplayMasks> mask;
  if (filters_anything(view)) {
    auto evaluated = render::evaluate_filter_mask(*dataset, view.filters, view.edges, nullptr, 1);
    if (!evaluated) return std::unexpected(error_from_typed(std::move(evaluated).error()));
    mask = std::move(*evaluated);
    steps.done("filters");
  }

  render::PacketRequest const request = packet_request(view, *camera, canvas, budgets, mask);
  render::VisiblePacket packet = render::build_visible_packet(*scene, *columns, request);
  if (packet.stats.agg_edges_pending) {
    render::cached_edge_aggregate(*scene, packet.stats.agg_depth_wanted, request.display_masks.get());
    packet = render::build_visible_packet(*scene, *columns, request);
  }
  steps.done("packet");

  return PreparedView{std::move(*scene), std::move(*columns), std::move(view), std::move(packet), budgets, *camera,
                      std::move(mask)};
}

}  // namespace orbel::cli::headless
