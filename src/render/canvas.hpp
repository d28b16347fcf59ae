#pragma once
// The map canvas renderer: the ten canvas programs, the resident per-node
// columns, the buffers of the current and the previous visible packet, the
// focus overlay, marked nodes, and the half-float density targets; the
// uploads that fill them and `draw_frame`, which draws one frame into a
// colour target.
//
// A frame sums edges and aggregate connections into an "edge-density"
// target, focus edges into a "crossing-mask" target and overview groups into
// a "group-density" target, then composites both densities and draws arrows,
// nodes, marked nodes, the focus overlay and selection halos on top. When the
// packet's edge representation changes, the previous packet's edges stay
// resident and fade out over 0.35 s while the new ones fade in.
//
// The renderer and its GL objects belong to the thread whose
// `GpuThreadContext` created it; that context must outlive it. Every node
// index the shader reads is in range by construction: columns shorter than
// the uploaded positions are padded (NaN colour and size, no mark, inverse
// out-degree 1), and a frame whose lists name a node beyond the positions is
// refused.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/bitset.hpp"
#include "core/error.hpp"
#include "gpu/binding.hpp"
#include "gpu/buffer.hpp"
#include "gpu/context.hpp"
#include "gpu/pass.hpp"
#include "gpu/program.hpp"
#include "gpu/texture.hpp"
#include "render/canvas_shader.hpp"
#include "render/columns.hpp"
#include "render/packet.hpp"
#include "render/style.hpp"
#include "render/view.hpp"

namespace orbel::render {

// The shader's uniform record `G`, std140, every field a float.
struct CanvasUniforms {
  std::array<float, 2> center{};
  float zoom = 1;
  float dim = 1;
  std::array<float, 2> viewport{};
  float node_px = 0;
  float size_min = 0;
  float size_max = 0;
  float edge_px = 0;
  float edge_alpha = 0;
  float arrows = 0;
  std::array<float, 4> halo{};
  std::array<float, 4> edge_color{};
  std::array<float, 2> vp_origin{};
  float edge_weight = 1;
  float glow = 1;
  float cover_ref = 1;
  float edge_mode = 0;  // taper + 2 × edge normalisation + 8 undirected; the shader reads its bits
  std::array<float, 2> center_lo{};
  float cross_dim = 0;
  float edge_dim = 1;
  float unmarked_dim = 0;
  float pad0 = 0;
  std::array<float, 4> edge_solid{};
};
static_assert(sizeof(CanvasUniforms) == 144);
static_assert(offsetof(CanvasUniforms, zoom) == 8 && offsetof(CanvasUniforms, viewport) == 16 &&
              offsetof(CanvasUniforms, node_px) == 24 && offsetof(CanvasUniforms, arrows) == 44 &&
              offsetof(CanvasUniforms, halo) == 48 && offsetof(CanvasUniforms, edge_color) == 64 &&
              offsetof(CanvasUniforms, vp_origin) == 80 && offsetof(CanvasUniforms, edge_weight) == 88 &&
              offsetof(CanvasUniforms, glow) == 92 && offsetof(CanvasUniforms, cover_ref) == 96 &&
              offsetof(CanvasUniforms, edge_mode) == 100 && offsetof(CanvasUniforms, center_lo) == 104 &&
              offsetof(CanvasUniforms, cross_dim) == 112 && offsetof(CanvasUniforms, edge_dim) == 116 &&
              offsetof(CanvasUniforms, unmarked_dim) == 120 && offsetof(CanvasUniforms, pad0) == 124 &&
              offsetof(CanvasUniforms, edge_solid) == 128);

// The draw parameters of one layer (the context or the focus overlay).
struct CanvasLook {
  std::optional<Rgb> edge_solid;  // none: edges take their nodes' colours
  float node_px = 4;              // diameter without a size value
  float size_min = 2, size_max = 12;
  float edge_px = 1;
  float edge_alpha = 0.3f;
  float dim = 1;
  float edge_dim = 1;
  float cross_dim = 0;
  float unmarked_dim = 0;
  bool arrows = false;
  bool taper = false;
  bool light_background = false;
  EdgeNorm edge_norm = EdgeNorm::None;
  // Ink ÷ degree on an undirected dataset: an edge takes the share of its
  // busier end, the one whose fan it belongs to, whichever end is stored as
  // its source.
  bool undirected = false;
};

// The uniform record of a layer; `edge_weight`, `glow` and `cover_ref` are
// the frame's.
CanvasUniforms canvas_uniforms(Camera const& camera, gpu::PixelRect const& viewport, std::uint32_t target_height,
                               CanvasLook const& look, float edge_weight, float glow, float cover_ref);

// A GPU buffer that only grows, to powers of two, without keeping its
// contents when it does.
struct GrowableBuffer {
  gpu::Buffer buffer;
  std::uint64_t capacity = 0;
};

core::Result<GrowableBuffer> make_growable_buffer(gpu::GpuThreadContext const& tc, gpu::BufferUsage usage,
                                                  std::string_view label);
// Writes the bytes at offset 0, growing the buffer first when they need more
// than max(bytes, 16) rounded up to a multiple of 4.
core::Status write_growable_buffer(GrowableBuffer& buffer, gpu::GpuThreadContext const& tc,
                                   std::span<std::byte const> bytes);

// The ids, in their order, whose bit is set; ids beyond the set are dropped.
std::vector<std::uint32_t> filter_visible_ids(std::span<std::uint32_t const> ids, analysis::BitSet const& bits);

// The larger of 1 and the peak coverage of rank min(m − 1, floor(9m / 10))
// among the m sampled (count, spread) pairs, for node diameter `node_px` and
// `zoom` pixels per world unit; 1 for no sample.
float reference_coverage(std::span<std::pair<float, float> const> sample, float node_px, float zoom);

enum class CanvasPipeline : std::uint8_t {
  Node,
  Halo,
  FocusEdge,
  EdgeAccumulation,
  CrossingMask,
  AggregateAccumulation,
  EdgeComposite,
  Arrow,
  GroupAccumulation,
  GroupComposite,
};
inline constexpr std::size_t kCanvasPipelines = 10;

struct CanvasPipelineEntry {
  std::string_view vertex;
  std::string_view fragment;
  bool density;  // writes a half-float density target with additive blending
};
CanvasPipelineEntry canvas_pipeline_entry(CanvasPipeline pipeline);

// What the last frame did, for callers and tests that check the pass plan.
struct CanvasFrameReport {
  std::uint32_t edge_layers = 0;
  bool edge_density = false;
  bool group_density = false;
  float fade = 1;
  std::uint32_t draws = 0;  // draw calls recorded
};

class CanvasRenderer {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr float kFadeSeconds = 0.35f;

  // Builds the ten programs from `shader_text` (the canvas shader unless a
  // caller gives another), the palette buffer filled with the viridis ramp,
  // the uniform buffers and the empty resident buffers. A program that does
  // not compile or link fails with "canvas shader `{vertex}`/`{fragment}`:
  // {log}". `surface_format` is the format of every colour target drawn into.
  static core::Result<std::unique_ptr<CanvasRenderer>> create(gpu::GpuThreadContext const& tc,
                                                              gpu::TextureFormat surface_format,
                                                              std::string_view shader_text = canvas_shader_text());
  CanvasRenderer(CanvasRenderer const&) = delete;
  CanvasRenderer& operator=(CanvasRenderer const&) = delete;
  ~CanvasRenderer();

  // The cross-fade clock; monotonic by default.
  void set_clock(Clock clock) { clock_ = std::move(clock); }
  // Whether a packet uploaded with a fade is still fading in at the clock's
  // now: a frame drawn now is not yet the packet's own drawing.
  bool cross_fading() const { return fade_factor() < 1.0f; }

  core::Status upload_positions(std::span<std::array<float, 2> const> positions);
  // One value per node: 1 / max(out-degree, 1).
  core::Status upload_inverse_out_degree(std::span<float const> values);
  core::Status upload_node_columns(StyleMapping const& mapping);
  core::Status upload_marked_nodes(std::span<std::uint32_t const> node_ids);
  core::Status upload_overlay_packet(std::span<std::uint32_t const> focus_nodes,
                                     std::span<std::array<std::uint32_t, 2> const> focus_edges,
                                     std::span<std::uint32_t const> selected_nodes);
  // `src` and `dst` are the dataset's edge endpoint arrays; an edge id of the
  // packet outside them is refused before anything changes.
  core::Status upload_visible_packet(VisiblePacket const& packet, std::span<std::uint32_t const> src,
                                     std::span<std::uint32_t const> dst, bool fade);

  // Draws one frame into attachment 0 of `target` inside `viewport` (top-left
  // origin; a width or height of 0 counts as 1), cleared first when `clear`
  // is given. True while a cross-fade is still running. Nothing is drawn and
  // false returned before the first positions or column upload.
  core::Result<bool> draw_frame(gpu::OffscreenTarget const& target, gpu::PixelRect viewport,
                                std::optional<std::array<double, 4>> const& clear, Camera const& camera,
                                CanvasLook const& look, CanvasLook const& overlay_look);

  // The sizes of the resident buffers as a fit request: every buffer, the
  // largest, and the largest storage binding.
  gpu::GpuFitRequest resident_fit_request() const;

  gpu::GpuThreadContext const& thread_context() const { return *tc_; }
  gpu::TextureFormat surface_format() const { return surface_format_; }
  CanvasFrameReport const& last_frame() const { return last_frame_; }
  // Size of the edge density targets, or none before the first frame with edges.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> edge_target_size() const;

 private:
  struct PacketSlot {
    GrowableBuffer edge_ends;
    GrowableBuffer aggs;
    std::uint32_t edge_count = 0;
    std::uint32_t agg_count = 0;
    EdgeRepresentation rep;
    std::optional<gpu::BindingSet> group;
    std::uint64_t max_node = 0;  // one past the largest endpoint
  };
  struct DensityTargets {
    mutable std::mutex mutex;
    std::uint32_t width = 0, height = 0;
    std::optional<gpu::OffscreenTarget> acc;
    std::optional<gpu::OffscreenTarget> mask;  // edge set only
    std::optional<gpu::BindingSet> group;
  };
  enum class DensityKind : std::uint8_t { Edge, Group };

  explicit CanvasRenderer(gpu::GpuThreadContext const& tc, gpu::TextureFormat format);
  core::Status build(std::string_view shader_text);
  core::Status upload_columns_padded();
  void rebuild_node_bind_group();
  core::Status prepare_density_targets(DensityTargets& set, std::uint32_t width, std::uint32_t height,
                                       DensityKind kind);
  gpu::Program const& program(CanvasPipeline p) const { return programs_[static_cast<std::size_t>(p)]; }
  float fade_factor() const;

  gpu::GpuThreadContext const* tc_;
  gpu::TextureFormat surface_format_;
  Clock clock_;
  std::vector<gpu::Program> programs_;

  std::vector<std::pair<float, float>> group_sample_;
  std::optional<std::chrono::steady_clock::time_point> fade_start_;
  std::unique_ptr<PacketSlot> current_, previous_;

  std::optional<gpu::Buffer> palette_;
  std::optional<gpu::Buffer> globals_, globals_prev_, globals_overlay_;
  std::optional<GrowableBuffer> pos_, color_t_, size_t_, inv_out_, mark_of_;
  std::optional<GrowableBuffer> node_ids_, groups_;
  std::optional<GrowableBuffer> ov_nodes_, ov_edges_, sel_nodes_, mark_nodes_;

  std::optional<gpu::BindingSet> main_nodes_, prev_nodes_, overlay_nodes_;
  std::optional<gpu::BindingSet> packet_group_, overlay_group_, selection_group_, marks_group_;
  DensityTargets edge_targets_, group_targets_;

  // The sources of the resident columns, kept so that they can be padded
  // again when more positions arrive.
  std::uint64_t position_count_ = 0;
  std::shared_ptr<const std::vector<float>> color_src_, size_src_;
  std::shared_ptr<const std::vector<std::uint8_t>> mark_src_;
  std::vector<float> inv_out_src_;

  std::uint32_t node_count_ = 0, group_count_ = 0, focus_node_count_ = 0, focus_edge_count_ = 0,
                selected_count_ = 0, marked_count_ = 0;
  // One past the largest node index each list names.
  std::uint64_t packet_max_node_ = 0, overlay_max_node_ = 0, marks_max_node_ = 0;
  float glow_ = 1.0f;
  CanvasFrameReport last_frame_;
};

}  // namespace orbel::render
