#include "cli/headless/prepare.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "analysis/result_store.hpp"
#include "cli/bundle_checks.hpp"
#include "cli/headless/legend_raster.hpp"
#include "cli/headless/legend_svg.hpp"
#include "cli/headless/scope_legend.hpp"
#include "cli/headless/script_apply.hpp"
#include "cli/headless/step_log.hpp"
#include "layout/packing.hpp"
#include "render/drawn_view.hpp"
#include "render/edge_aggregate.hpp"
#include "render/filter.hpp"
#include "render/legend_rows.hpp"
#include "render/light_background.hpp"
#include "render/node_labels.hpp"
#include "render/visible_packet.hpp"
#include "script/literals.hpp"
#include "script/parser.hpp"
#include "store/layout/params_json.hpp"
#include "store/layout/slots.hpp"
#include "viewmodel/degree_reading.hpp"

namespace orbel::cli::headless {

namespace {

bool filters_anything(HeadlessView const& view) {
  return !view.filters.empty() || view.edges.window || view.edges.baseline || view.edges.types;
}


// The nodes the packet draws one by one, where the camera puts them.
std::vector<render::LabelCandidate> label_candidates(PreparedView const& prepared, CanvasSize canvas) {
  auto const& positions = *prepared.scene.positions;
  double const half_w = canvas.width / 2.0, half_h = canvas.height / 2.0, zoom = prepared.camera.zoom;
  std::vector<render::LabelCandidate> candidates;
  for (std::uint32_t v : prepared.packet.node_ids) {
    if (v >= positions.size()) continue;
    double const x = (positions[v][0] - prepared.camera.center[0]) * zoom + half_w;
    double const y = half_h - (positions[v][1] - prepared.camera.center[1]) * zoom;
    if (!(x >= 0 && x <= canvas.width && y >= 0 && y <= canvas.height)) continue;
    candidates.push_back({v, static_cast<float>(x), static_cast<float>(y),
                          render::drawn_node(prepared.columns, prepared.view.style, v).diameter_px / 2});
  }
  return candidates;
}

}  // namespace

namespace {

// The largest zoom, up to the plain fit over the whole canvas, at which the
// bounds lie in the canvas's 92 % frame with no point under the covered
// corner (and half a node disc clear of it): centred where that clears it,
// else moved towards the frame's lower right corner. Nothing when no zoom
// above `floor` does.
std::optional<std::pair<double, std::array<double, 2>>> fit_clear_of_corner(
    render::Rect const& bounds, std::span<const std::array<float, 2>> points, double w, double h,
    CoveredCorner covered, double floor) {
  constexpr double kFill = 0.92, kClear = 2.0;
  double const dx = std::max(bounds[2] - bounds[0], 0.001f), dy = std::max(bounds[3] - bounds[1], 0.001f);
  double const plain = std::min(w / dx, h / dy) * kFill;
  double const right = covered.right + kClear, bottom = covered.bottom + kClear;
  auto clear_at = [&](double z) -> std::optional<std::array<double, 2>> {
    double const free_x = std::max(0.0, w * kFill - z * dx), free_y = std::max(0.0, h * kFill - z * dy);
    for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
      double const left = w * (1 - kFill) / 2 + free_x * (0.5 + 0.5 * t);
      double const top = h * (1 - kFill) / 2 + free_y * (0.5 + 0.5 * t);
      bool under = false;
      for (auto const& p : points) {
        double const x = left + (double(p[0]) - bounds[0]) * z, y = top + (double(bounds[3]) - p[1]) * z;
        if (x < right && y < bottom) {
          under = true;
          break;
        }
      }
      if (!under) return std::array<double, 2>{bounds[0] + (w / 2 - left) / z, bounds[3] - (h / 2 - top) / z};
    }
    return std::nullopt;
  };
  if (auto c = clear_at(plain)) return std::pair{plain, *c};
  double lo = floor, hi = plain;
  std::optional<std::pair<double, std::array<double, 2>>> best;
  for (int it = 0; it < 30 && hi > lo * (1 + 1e-4); ++it) {
    double const mid = (lo + hi) / 2;
    if (auto c = clear_at(mid)) {
      lo = mid;
      best = std::pair{mid, *c};
    } else {
      hi = mid;
    }
  }
  return best;
}

// The layout's components take the shape of the canvas they were packed
// for (its parameters' `canvas`, 1600 × 1200 where they name none); drawn on
// a canvas of another shape, they leave bands of it empty. That is said, with
// the layout command that packs them for this canvas. A lone component is
// not packed, so it is never said of one.
std::optional<std::string> packed_canvas_note(json::Value const& params, CanvasSize canvas, std::uint64_t components) {
  if (components < 2 || canvas.width == 0 || canvas.height == 0) return std::nullopt;
  store::PackCanvas packed;
  if (auto const* o = params.as_object())
    if (auto const* c = o->find("canvas"))
      if (auto read = json::from_value<store::PackCanvas>(*c); read && read->width > 0 && read->height > 0)
        packed = *read;
  double const drawn = double(canvas.width) / canvas.height, made = double(packed.width) / packed.height;
  // Beyond this ratio of aspects the fit leaves more than an eighth of the
  // canvas's long side empty.
  constexpr double kNotedAspectRatio = 1.15;
  if (std::max(drawn / made, made / drawn) <= kNotedAspectRatio) return std::nullopt;
  return fmt::format("the layout's components were packed for a {} × {} canvas and leave bands of this {} × {} one "
                     "empty; `orbel-graph layout --width {} --height {}` packs them for it",
                     packed.width, packed.height, canvas.width, canvas.height, canvas.width, canvas.height);
}

// The packing keeps a corner free of nodes at the default canvas
// (`kept_free`: the legend of the bundle's default picture, at least the
// default legend's corner; layout::ReferenceView), and the legend's scale
// follows the canvas. A larger panel makes the fit draw the picture smaller
// than that corner allows, and with it the room the packing keeps between
// components and inside small ones: that is said, with the factor.
std::optional<std::string> larger_legend_note(render::Rect const& bounds, CanvasSize canvas, CameraSetting const& setting,
                                              CoveredCorner corner, std::span<const std::array<float, 2>> points,
                                              std::uint64_t components, CoveredCorner kept_free, double zoom) {
  if (components < 2 || !std::holds_alternative<FitCamera>(setting)) return std::nullopt;
  float const v = render::legend_raster_scale(canvas.width, canvas.height);
  float const kept_w = kept_free.right * v;
  float const kept_h = kept_free.bottom * v;
  if (corner.right <= kept_w && corner.bottom <= kept_h) return std::nullopt;
  auto const kept = resolve_camera(bounds, canvas, setting,
                                   CoveredCorner{std::min(corner.right, kept_w), std::min(corner.bottom, kept_h)}, points);
  if (!kept || !(zoom < kept->zoom * 0.995)) return std::nullopt;
  return fmt::format(
      "the legend's panel ({:.0f} × {:.0f} px) is larger than the {:.0f} × {:.0f} px corner the layout keeps free "
      "of nodes: the fit draws the picture at {:.2f} of the size that corner allows, so nodes of two components, "
      "or of a small one, may lie closer than a node disc (fewer or shorter category names, a larger canvas or "
      "`--no-legend` give them their room)",
      corner.right, corner.bottom, kept_w, kept_h, zoom / kept->zoom);
}

}  // namespace

std::expected<ResolvedCamera, CommandError> resolve_camera(render::Rect const& bounds, CanvasSize canvas,
                                                           CameraSetting const& setting, CoveredCorner covered,
                                                           std::span<const std::array<float, 2>> points) {
  float const dx = std::max(bounds[2] - bounds[0], 0.001f);
  float const dy = std::max(bounds[3] - bounds[1], 0.001f);
  double const w = static_cast<float>(canvas.width), h = static_cast<float>(canvas.height);
  double fitted_zoom = std::min(w / dx, h / dy) * 0.92;
  std::array<double, 2> fitted_center{static_cast<double>(bounds[0] + bounds[2]) * 0.5,
                                      static_cast<double>(bounds[1] + bounds[3]) * 0.5};
  if (!covered.empty()) {
    // The bounds go into the strip right of the corner or the one below it,
    // whichever shows them larger; the centre moves by half the strip's
    // offset (canvas y grows downwards, layout y upwards).
    double const right = covered.right, bottom = covered.bottom;
    double const beside = right < w ? std::min((w - right) / dx, h / dy) * 0.92 : 0.0;
    double const below = bottom < h ? std::min(w / dx, (h - bottom) / dy) * 0.92 : 0.0;
    if (beside > 0 && beside >= below) {
      fitted_zoom = beside;
      fitted_center[0] -= right * 0.5 / beside;
    } else if (below > 0) {
      fitted_zoom = below;
      fitted_center[1] += bottom * 0.5 / below;
    }
    // A layout that leaves the corner free (the packing keeps it so) is
    // shown larger over the whole canvas, the corner over its empty part.
    if (!points.empty())
      if (auto over = fit_clear_of_corner(bounds, points, w, h, covered, std::max(beside, below));
          over && over->first > fitted_zoom) {
        fitted_zoom = over->first;
        fitted_center = over->second;
      }
  }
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

CoveredCorner legend_corner(render::StyleMapping const& columns, CanvasSize canvas, LegendLayout legend) {
  if (legend == LegendLayout::None) return {};
  auto const rows = render::build_legend_rows(columns.legend, columns.palette,
                                              render::legend_category_limit(canvas.width, canvas.height));
  LegendPanel const panel =
      legend == LegendLayout::Svg ? svg_legend_panel(rows, static_cast<float>(canvas.width))
                                   : raster_legend_panel(rows, canvas.width, canvas.height);
  return {panel.x1, panel.y1};
}

std::expected<CoveredCorner, CommandError> default_legend_corner(std::filesystem::path const& dataset_root,
                                                                 store::DatasetHandle const& dataset) {
  auto view = load_default_view(dataset_root, *dataset);
  if (!view) return CoveredCorner{};
  // The legend follows the mapping alone: the nodes can stand anywhere.
  auto positions = std::make_shared<render::Positions const>(dataset->node_count(), std::array<float, 2>{0.0f, 0.0f});
  auto scene = render::build_scene(dataset, positions, 1);
  if (!scene) return CoveredCorner{};
  auto mapped = render::map_style(*scene, 1, view->style);
  if (!mapped) return std::unexpected(error_from_typed(std::move(mapped).error()));
  CanvasSize const canvas{static_cast<std::uint32_t>(layout::ReferenceView{}.width_px),
                          static_cast<std::uint32_t>(layout::ReferenceView{}.height_px)};
  CoveredCorner const png = legend_corner(*mapped, canvas, LegendLayout::Raster);
  CoveredCorner const svg = legend_corner(*mapped, canvas, LegendLayout::Svg);
  return CoveredCorner{std::max(png.right, svg.right), std::max(png.bottom, svg.bottom)};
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
                                                       ScriptSource const& script, CanvasSize canvas,
                                                       RenderBudgets const& budgets, bool light_background,
                                                       LegendLayout legend, LabelPlacement labels) {
  StepLog steps;
  auto opened = open_bundle(dataset_root);
  if (!opened) return std::unexpected(std::move(opened).error());
  store::DatasetHandle dataset = std::move(*opened);
  steps.done("open");
  if (auto notes = viewmodel::read_degrees(view.style, view.filters, dataset->directed()); !notes.empty())
    view.notes.push_back(viewmodel::undirected_degree_note("view", notes));

  std::vector<script::ScriptCommand> commands;
  if (!script.text.empty()) {
    auto parsed = script::parse_script(script.text);
    if (!parsed) return std::unexpected(error_from_format("script: {}", script_error_text(script, parsed.error())));
    commands = std::move(*parsed);
  }
  std::optional<std::size_t> layout_command;
  for (std::size_t i = 0; i < commands.size(); ++i)
    if (auto const* layout = std::get_if<script::LayoutCommand>(&commands[i])) {
      view.layout = layout->text;
      layout_command = i;
    }

  auto chosen = layout_to_read(*dataset, view.layout, dataset_root);
  if (!chosen) return std::unexpected(std::move(chosen).error());
  std::optional<std::string> slot = std::move(*chosen);
  if (!slot) return std::unexpected(error_from_static_msg("dataset has no layout"));
  auto loaded = store::load_layout_slot(*dataset, *slot);
  if (!loaded && layout_command)
    if (auto at = script_command_offset(script, commands.size(), *layout_command))
      return std::unexpected(error_from_format(
          "script: {}", script_error_text(script, script::ScriptError{loaded.error().text(), *at})));
  if (!loaded) return std::unexpected(error_from_typed(std::move(loaded).error()));
  auto positions = std::make_shared<render::Positions const>(std::move(loaded->positions));
  std::uint64_t const components = loaded->meta.components;
  // The corner the layout's packing kept free (the default legend's when it
  // does not say).
  CoveredCorner kept_free{layout::ReferenceView::kReferenceLegendWidth, layout::ReferenceView::kReferenceLegendHeight};
  auto number = [](json::Value const& v) {
    if (auto const* f = v.as_float()) return *f;
    if (auto const* u = v.as_unsigned()) return static_cast<double>(*u);
    return 0.0;
  };
  if (auto const* pair = loaded->meta.free_corner.as_array(); pair && pair->size() == 2)
    if (double const w = number((*pair)[0]), h = number((*pair)[1]); w > 0 && h > 0 && std::isfinite(w + h))
      kept_free = CoveredCorner{static_cast<float>(w), static_cast<float>(h)};

  if (auto note = packed_canvas_note(loaded->meta.params, canvas, components)) view.notes.push_back(std::move(*note));
  steps.done("layout");
  auto scene = render::build_scene(dataset, positions, 1);
  if (!scene) return std::unexpected(error_from_typed(std::move(scene).error()));
  steps.done("scene");

  std::vector<std::string> unchanged;
  if (auto applied = apply_script_commands(view, *dataset, std::span<const std::array<float, 2>>(*positions), script,
                                           commands, unchanged);
      !applied)
    return std::unexpected(std::move(applied).error());

  // A colour or size read from a stored result that is not there.
  for (render::MappingSource const* source : {&view.style.color.source, &view.style.size.source})
    if (source->kind == render::MappingSource::Kind::Analysis)
      if (auto missing = missing_result(*dataset, analysis::split_at_slash(source->name).first))
        return std::unexpected(std::move(*missing));

  auto camera = resolve_camera(scene->bounds, canvas, view.camera);
  if (!camera) return std::unexpected(std::move(camera).error());

  // The filters come first: the legend counts the nodes they keep, and the
  // fit makes room for that legend.
  std::optional<render::DisplayMasks> mask;
  if (filters_anything(view)) {
    auto evaluated = render::evaluate_filter_mask(*dataset, view.filters, view.edges, nullptr, 1);
    if (!evaluated) return std::unexpected(error_from_typed(std::move(evaluated).error()));
    mask = std::move(*evaluated);
    steps.done("filters");
  }

  auto map_for = [&](ResolvedCamera const& at) -> std::expected<render::StyleMapping, CommandError> {
    render::Style style = view.style;
    if (style.color.top_k) style.color.view = canvas_world_rect(at, canvas);
    auto mapped = render::map_style(*scene, 1, style);
    if (!mapped) return std::unexpected(error_from_typed(std::move(mapped).error()));
    if (light_background) render::adapt_style_to_light_background(*mapped);
    if (mask && mask->node_mask) mapped->legend = scope_legend(*mapped, *mask->node_mask);
    return std::move(*mapped);
  };
  auto columns = map_for(*camera);
  if (!columns) return std::unexpected(std::move(columns).error());
  // The legend's size follows the mapping, and the fit follows the legend.
  // A top-k colouring maps what the camera shows, so it is mapped again for
  // the new camera; should its legend then grow, the fit makes room for the
  // larger panel without mapping a third time.
  if (CoveredCorner corner = legend_corner(*columns, canvas, legend); !corner.empty()) {
    std::span<const std::array<float, 2>> const points(*positions);
    auto refit = resolve_camera(scene->bounds, canvas, view.camera, corner, points);
    if (!refit) return std::unexpected(std::move(refit).error());
    camera = *refit;
    if (view.style.color.top_k) {
      columns = map_for(*camera);
      if (!columns) return std::unexpected(std::move(columns).error());
      CoveredCorner const after = legend_corner(*columns, canvas, legend);
      if (after.right > corner.right || after.bottom > corner.bottom) {
        corner = {std::max(corner.right, after.right), std::max(corner.bottom, after.bottom)};
        refit = resolve_camera(scene->bounds, canvas, view.camera, corner, points);
        if (!refit) return std::unexpected(std::move(refit).error());
        camera = *refit;
      }
    }
    if (auto note =
            larger_legend_note(scene->bounds, canvas, view.camera, corner, points, components, kept_free, camera->zoom))
      view.notes.push_back(std::move(*note));
  }
  steps.done("mapping");

  render::PacketRequest const request = packet_request(view, *camera, canvas, budgets, mask);
  render::VisiblePacket packet = render::build_visible_packet(*scene, *columns, request);
  if (packet.stats.agg_edges_pending) {
    render::cached_edge_aggregate(*scene, packet.stats.agg_depth_wanted, request.display_masks.get());
    packet = render::build_visible_packet(*scene, *columns, request);
  }
  steps.done("packet");

  CoveredCorner const corner = legend_corner(*columns, canvas, legend);
  PreparedView prepared{std::move(*scene), std::move(*columns), std::move(view), std::move(packet), budgets, *camera,
                        std::move(mask), std::move(unchanged), nullptr};
  if (labels == LabelPlacement::Placed && prepared.view.style.show_labels) {
    auto placed = render::place_node_labels(*prepared.scene.dataset, prepared.view.style.label_field,
                                            label_candidates(prepared, canvas),
                                            {canvas.width, canvas.height, corner.right, corner.bottom});
    if (!placed) return std::unexpected(error_from_typed(std::move(placed).error()));
    if (placed->note) prepared.view.notes.push_back(*placed->note);
    prepared.labels = std::make_shared<render::NodeLabels const>(std::move(*placed));
    steps.done("labels");
  }
  return prepared;
}

}  // namespace orbel::cli::headless
