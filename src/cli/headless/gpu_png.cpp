/*
 * Draws a prepared view on a headless GPU and saves it as a PNG. `render_gpu_png` creates the
 * context, has `load_prepared_canvas` fill a renderer with the view's data, and gets the pixels
 * back from `draw_prepared_pixels`, which takes its settings from `prepared_canvas_look`. Labels
 * and legend are then drawn on the pixels in main memory before encoding. The renderer must be
 * loaded before it draws.
 */
#include "cli/headless/gpu_png.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "cli/headless/legend_raster.hpp"
#include "cli/headless/step_log.hpp"
#include "core/budget.hpp"
#include "core/png_writer.hpp"
#include "core/try.hpp"
#include "render/columns.hpp"
#include "render/drawn_view.hpp"
#include "render/legend_rows.hpp"
#include "render/light_background.hpp"
#include "render/node_labels.hpp"
#include "render/offscreen.hpp"

namespace orbel::cli::headless {

// Reads the dataset through the scene without a null check, so the prepared view must have one.
render::CanvasLook prepared_canvas_look(PreparedView const& prepared, bool light_background) {
  render::Style const& style = prepared.view.style;
  render::CanvasLook look;
  look.edge_solid = style.edge_color;
  look.node_px = style.base_node_px;
  look.size_min = style.size.min_px;
  look.size_max = style.size.max_px;
  look.edge_px = style.edge_px;
  // Edges are made more opaque on a light background, with the result capped at full opacity: 0.5
  // becomes 0.8, while 0.7 would give 1.12 and becomes 1.
  look.edge_alpha = light_background ? std::min(1.0f, style.edge_alpha * 1.6f) : style.edge_alpha;
  look.dim = 1;
  look.edge_dim = 1;
  look.cross_dim = 0;
  look.unmarked_dim = prepared.columns.unmarked_dim.load();
  look.arrows = style.show_arrows && prepared.scene.dataset->directed();
  // Arrows and taper both show direction, so an undirected dataset turns them off whatever the
  // style says.
  look.taper = style.taper && prepared.scene.dataset->directed();
  look.light_background = light_background;
  look.edge_norm = style.edge_norm;
  look.undirected = !prepared.scene.dataset->directed();
  return look;
}

// Uploads positions, degrees, node columns, the visible packet and marks, and stops at the first
// that fails. The scene's positions are dereferenced unchecked, so they must be present.
core::Result<std::unique_ptr<render::CanvasRenderer>> load_prepared_canvas(gpu::GpuThreadContext const& tc,
                                                                           PreparedView const& prepared) {
  ORBEL_TRY(auto renderer, render::CanvasRenderer::create(tc, gpu::TextureFormat::Rgba8));
  // The edges' ends in drawing order and the ink rule's inverse degrees, as
  // every other drawer of the view takes them.
  render::ViewDrawing const drawing(prepared.scene.dataset, prepared.view.style.edge_norm);
  auto const [first, second] = drawing.end_columns();
  ORBEL_TRY_VOID(renderer->upload_positions(*prepared.scene.positions));
  ORBEL_TRY_VOID(renderer->upload_inverse_out_degree(drawing.inverse_degree()));
  ORBEL_TRY_VOID(renderer->upload_node_columns(prepared.columns));
  ORBEL_TRY_VOID(renderer->upload_visible_packet(prepared.packet, first, second, false));
  // Empty lists: this picture has no overlay.
  ORBEL_TRY_VOID(renderer->upload_overlay_packet({}, {}, {}));
  std::vector<std::uint32_t> marked;
  if (prepared.columns.marked_nodes) marked = *prepared.columns.marked_nodes;
  // Marked nodes that the filter hides are dropped, so no mark is drawn for a node missing from
  // the picture. Without marks an empty list is uploaded.
  if (prepared.mask && prepared.mask->node_mask) marked = render::filter_visible_ids(marked, *prepared.mask->node_mask);
  ORBEL_TRY_VOID(renderer->upload_marked_nodes(marked));
  return renderer;
}

core::Result<std::vector<std::uint8_t>> draw_prepared_pixels(render::CanvasRenderer& renderer,
                                                             PreparedView const& prepared, CanvasSize canvas,
                                                             render::Rgb background) {
  // Four bytes a pixel, with the width widened to 64 bits before multiplying: 1920 by 1080 needs
  // 8294400 bytes. The size is reserved against the memory limit before drawing, so a canvas too
  // large for it ends in an error.
  ORBEL_TRY(auto bytes, core::checked_array_bytes(std::uint64_t{canvas.width} * canvas.height, 4, "render image"));
  core::MemoryBudget const budget(core::default_memory_limit_bytes());
  ORBEL_TRY(auto reservation, budget.reserve(bytes, "render image"));
  render::CanvasLook const look = prepared_canvas_look(prepared, render::is_light_background(background));
  render::Camera const camera{prepared.camera.center, prepared.camera.zoom};
  return render::render_offscreen_image(renderer, camera, canvas.width, canvas.height, look, look,
                                        {background[0], background[1], background[2], 1.0});
}

std::expected<void, CommandError> render_gpu_png(PreparedView const& prepared, CanvasSize canvas,
                                                 std::filesystem::path const& out, render::Rgb background,
                                                 bool legend) {
  StepLog steps;
  auto context = gpu::create_headless_gpu_context();
  if (!context) return std::unexpected(error_from_typed(std::move(context).error()));
  auto thread = gpu::GpuThreadContext::make(*context);
  if (!thread) return std::unexpected(error_from_typed(std::move(thread).error()));
  std::vector<std::uint8_t> pixels;
  {
    auto renderer = load_prepared_canvas(*thread, prepared);
    if (!renderer) return std::unexpected(error_from_typed(std::move(renderer).error()));
    auto drawn = draw_prepared_pixels(**renderer, prepared, canvas, background);
    if (!drawn) return std::unexpected(error_from_typed(std::move(drawn).error()));
    pixels = std::move(*drawn);
  }
  steps.done("gpu draw");
  // Labels come before the legend, so where the two overlap the legend is drawn last.
  if (prepared.labels) {
    render::RgbaImage image{canvas.width, canvas.height, pixels};
    render::draw_node_labels(image, *prepared.labels, render::is_light_background(background));
  }
  if (legend) {
    // The canvas size sets how many categories the legend may list.
    auto const rows = render::build_legend_rows(prepared.columns.legend, prepared.columns.palette,
                                                render::legend_category_limit(canvas.width, canvas.height));
    render::RgbaImage image{canvas.width, canvas.height, pixels};
    draw_legend_raster(image, rows, render::is_light_background(background));
    steps.done("legend");
  }
  if (auto written = core::encode_png(out, canvas.width, canvas.height, core::PngColour::Rgba, pixels); !written) {
    // A system error, such as a folder that cannot be written, is reported with the --out path in
    // front; other errors are passed on in their own words.
    if (auto const& sys = written.error().system_error())
      return std::unexpected(with_context(*sys, fmt::format("--out {}: {}", out.string(), sys->text())));
    return std::unexpected(error_from_typed(std::move(written).error()));
  }
  steps.done("png");
  return {};
}

}  // namespace orbel::cli::headless
