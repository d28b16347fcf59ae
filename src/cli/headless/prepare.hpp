#pragma once
// A view made ready to draw without a window: the opened dataset, the scene of
// the chosen layout, the style columns of the final view, the resolved camera
// and one visible packet for the canvas, built by the same scene and
// level-of-detail code the application draws from.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "cli/command_error.hpp"
#include "cli/headless/headless_view.hpp"
#include "cli/headless/script_source.hpp"
#include "render/columns.hpp"
#include "render/packet.hpp"
#include "render/scene.hpp"

namespace orbel::render {
struct NodeLabels;  // render/node_labels.hpp
}  // namespace orbel::render

namespace orbel::cli::headless {

struct RenderBudgets {
  std::uint64_t node_budget = 1'000'000;
  std::uint64_t edge_budget = 1'000'000;
  std::uint64_t agg_budget = 1'000'000;
  double edge_fill = 60.0;
  float group_width = 1.0f;
};

struct CanvasSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct ResolvedCamera {
  std::array<double, 2> center{};
  double zoom = 1.0;  // canvas pixels per layout unit
};

struct PreparedView {
  render::Scene scene;  // holds the dataset
  render::StyleMapping columns;  // its legend counts the nodes the view's filters keep
  HeadlessView view;
  render::VisiblePacket packet;
  RenderBudgets budgets;
  ResolvedCamera camera;
  std::optional<render::DisplayMasks> mask;  // none when the view filters nothing
  std::vector<std::string> unchanged;        // the script's commands that changed nothing (apply_script_commands)
  std::shared_ptr<render::NodeLabels const> labels;  // none unless the view shows labels
};

// A rectangle in the canvas's top-left corner, from (0, 0) to (right,
// bottom) in canvas pixels, that something drawn over the picture covers.
struct CoveredCorner {
  float right = 0;
  float bottom = 0;
  bool empty() const { return !(right > 0) || !(bottom > 0); }
};

// Which legend the picture gets, so that the fit can keep the layout out of
// its panel.
enum class LegendLayout : std::uint8_t { None, Svg, Raster };

// Whether the node labels a view shows are placed: a picture draws them, a
// shared page shows a node's label where it is pointed at.
enum class LabelPlacement : std::uint8_t { Placed, None };

// The camera for a canvas over layout bounds (x0, y0, x1, y1): fit is the
// bounds' centre at 0.92 of the zoom that fits them (each extent at least
// 0.001). With a covered corner the fit uses the larger of the two parts of
// the canvas the corner leaves whole (the strip right of it, the strip
// below it), so that no point of the bounds lies under the corner; given
// the layout's `points`, the larger fit over the whole canvas that keeps
// every point half a node disc clear of the corner is taken where there is
// one (centred, or moved towards the lower right). A relative camera scales
// that fit. A zoom that is not a finite positive number, or a centre that
// is not finite, is refused.
std::expected<ResolvedCamera, CommandError> resolve_camera(render::Rect const& bounds, CanvasSize canvas,
                                                           CameraSetting const& setting, CoveredCorner covered = {},
                                                           std::span<const std::array<float, 2>> points = {});

// The corner the legend of this picture covers; empty without a legend or
// when the view's legend has no rows.
CoveredCorner legend_corner(render::StyleMapping const& columns, CanvasSize canvas, LegendLayout legend);

// The corner the legend of the bundle's default picture (its default view,
// no options; the bundle at `dataset_root`, open as `dataset`) covers at the default canvas, the PNG's and the SVG's panel
// together; empty where there is no such view or it has no legend rows. A
// view whose mapping fails (a stored result it colours by is damaged) is
// refused with the mapping's error, as a picture of it would be.
std::expected<CoveredCorner, CommandError> default_legend_corner(std::filesystem::path const& dataset_root,
                                                                 store::DatasetHandle const& dataset);

// The layout rectangle (x0, y0, x1, y1) the camera shows on the canvas,
// computed in f64 and stored as f32.
render::Rect canvas_world_rect(ResolvedCamera const& camera, CanvasSize canvas);

// The packet request of a view for a canvas: camera, budgets, the filter's
// masks, the node size and whether edges are shown.
render::PacketRequest packet_request(HeadlessView const& view, ResolvedCamera const& camera, CanvasSize canvas,
                                     RenderBudgets const& budgets, std::optional<render::DisplayMasks> const& mask);

// Opens the dataset, applies the script (its `layout` lines choose the slot
// first), loads the layout, builds the scene, resolves the camera (keeping
// the layout out of the legend's corner when `legend` names one), evaluates
// the filters, maps the style (darkened for a light background; the legend
// counted over the nodes the filters keep) and builds the packet, with the
// aggregate it asks for when it asks for one, and the node labels the view
// shows.
std::expected<PreparedView, CommandError> prepare_view(std::filesystem::path const& dataset_root, HeadlessView view,
                                                       ScriptSource const& script, CanvasSize canvas,
                                                       RenderBudgets const& budgets, bool light_background,
                                                       LegendLayout legend = LegendLayout::None,
                                                       LabelPlacement labels = LabelPlacement::Placed);

}  // namespace orbel::cli::headless
