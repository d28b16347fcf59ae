/*
 * Draws a graph canvas from data kept in GPU buffers. The uploads fill those buffers, record
 * counts and the largest node named, and make the binding sets that tie them to shader slots;
 * draw_frame then checks the lists against the uploaded positions, writes the uniforms and runs
 * the passes. Edges and groups are first summed into offscreen density targets, then composited
 * into the canvas with the arrows, nodes, overlay and halos. Two packet slots hold the current and
 * the previous edges, so a change of representation can cross-fade. build must succeed before the
 * first upload.
 */
#include "render/canvas.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/try.hpp"
#include "render/palette.hpp"

namespace orbel::render {

namespace {

using gpu::BindingSet;
using gpu::BufferUsage;

// The rows must follow the values of CanvasPipeline, because canvas_pipeline_entry indexes the
// table with them and build makes the programs in this order. The flag is true for the fragment
// entries that add into a density or mask target.
constexpr std::array<CanvasPipelineEntry, kCanvasPipelines> kEntries{{
    {"node_vs", "node_fs", false},
    {"halo_vs", "halo_fs", false},
    {"edge_vs", "edge_fs", false},
    {"edge_vs", "edge_acc_fs", true},
    {"edge_vs", "mask_fs", true},
    {"agg_vs", "edge_acc_fs", true},
    {"composite_vs", "composite_fs", false},
    {"arrow_vs", "arrow_fs", false},
    {"group_vs", "group_acc_fs", true},
    {"composite_vs", "group_composite_fs", false},
}};

constexpr std::array<float, 4> kTransparent{0, 0, 0, 0};

// A null column becomes an empty span, which padded then fills completely. The span does not own
// its values, so the shared pointer must outlive it.
template <class T>
std::span<T const> column(std::shared_ptr<const std::vector<T>> const& src) {
  return src ? std::span<T const>(*src) : std::span<T const>();
}

template <class T>
std::span<std::byte const> bytes_of(std::span<T const> values) {
  return std::as_bytes(values);
}

// One past the largest id of the list (0 for none).
std::uint64_t id_bound(std::span<std::uint32_t const> ids) {
  std::uint64_t bound = 0;
  // Widened before the addition: id 4294967295 gives 4294967296, where 32-bit arithmetic would
  // wrap to 0 and slip past the check in draw_frame.
  for (std::uint32_t id : ids) bound = std::max<std::uint64_t>(bound, std::uint64_t{id} + 1);
  return bound;
}

// The same bound over both ends of each pair: {3, 7} and {5, 2} give 8, and an empty list gives 0.
std::uint64_t pair_bound(std::span<std::array<std::uint32_t, 2> const> pairs) {
  std::uint64_t bound = 0;
  for (auto const& p : pairs) bound = std::max({bound, std::uint64_t{p[0]} + 1, std::uint64_t{p[1]} + 1});
  return bound;
}

// Instance counts are 32-bit, so a longer list is refused here instead of being cut short by the
// cast.
core::Result<std::uint32_t> checked_count(std::size_t n, std::string_view what) {
  if (n > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(core::CoreError::limit(fmt::format("the canvas draws at most {} {}, not {}",
                                                              std::numeric_limits<std::uint32_t>::max(), what, n)));
  return static_cast<std::uint32_t>(n);
}

// Sorts floats in IEEE total order as signed integers.
std::int32_t total_order_key(float f) {
  auto const bits = std::bit_cast<std::int32_t>(f);
  // For a negative float the shift yields 0x7FFFFFFF, which flips the bits below the sign, since a
  // larger magnitude must sort lower: -2.0 becomes 0xBFFFFFFF and -1.0 becomes 0xC07FFFFF.
  // Positive floats are left as they are. NaN gets a fixed place too, which a plain `<` would not
  // give it.
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

// The column, or a copy of it filled up to `count` entries.
template <class T>
std::span<T const> padded(std::span<T const> values, std::uint64_t count, T fill, std::vector<T>& scratch) {
  // A column that is long enough is returned uncut and without a copy. Otherwise the result points
  // into `scratch`, so it lasts only until the next call that reuses the same scratch: 3 values
  // with count 5 give those 3 and two fills.
  if (values.size() >= count) return values;
  scratch.assign(values.begin(), values.end());
  scratch.resize(count, fill);
  return scratch;
}

// The offsets must match the memory layout of AggregateConnection: two float pairs at 0 and 8, a
// float at 16 and two four-byte colours at 20 and 24. The layout keeps the buffer's address, so
// the buffer must outlive the draw.
std::vector<gpu::VertexBufferLayout> aggregate_layout(gpu::Buffer const& buffer) {
  using gpu::VertexFormat;
  return {{&buffer,
           sizeof(AggregateConnection),
           true,
           {{0, VertexFormat::Float32x2, 0},
            {1, VertexFormat::Float32x2, 8},
            {2, VertexFormat::Float32, 16},
            {3, VertexFormat::Unorm8x4, 20},
            {4, VertexFormat::Unorm8x4, 24}}}};
}

// Follows GroupInstance in the same way: a float pair at 0, floats at 8 and 12, and four
// normalised bytes at 16. A field moved in the struct needs its offset moved here.
std::vector<gpu::VertexBufferLayout> group_layout(gpu::Buffer const& buffer) {
  using gpu::VertexFormat;
  return {{&buffer,
           sizeof(GroupInstance),
           true,
           {{0, VertexFormat::Float32x2, 0},
            {1, VertexFormat::Float32, 8},
            {2, VertexFormat::Float32, 12},
            {3, VertexFormat::Unorm8x4, 16}}}};
}

// The sets joined here use different slots: node sets take the uniform and storage 0 to 5, list
// sets storage 6 and 7, density sets textures 0 and 1. Both inputs stay unchanged and can be
// joined again.
BindingSet joined(BindingSet const& a, BindingSet const& b) {
  BindingSet out = a;
  out.merge(b);
  return out;
}

}  // namespace

CanvasPipelineEntry canvas_pipeline_entry(CanvasPipeline pipeline) {
  return kEntries[static_cast<std::size_t>(pipeline)];
}

// Works from its arguments alone. `edge_weight` carries the cross-fade: draw_frame passes the fade
// for the current edges, the remainder for the previous ones and 1 for the overlay.
CanvasUniforms canvas_uniforms(Camera const& camera, gpu::PixelRect const& viewport, std::uint32_t target_height,
                               CanvasLook const& look, float edge_weight, float glow, float cover_ref) {
  CanvasUniforms u;
  for (std::size_t i = 0; i < 2; ++i) {
    // Held in memory as a float: GCC 12's vectoriser otherwise folds
    // double(float(c)) back to c and the low part comes out 0.
    volatile float const high = static_cast<float>(camera.center[i]);
    u.center[i] = high;
    // The low part keeps what the float lost. A centre of 16777217 has the high part 16777216 and
    // the low part 1, so the two together still name the exact position when zoomed far in.
    u.center_lo[i] = static_cast<float>(camera.center[i] - static_cast<double>(high));
  }
  u.zoom = static_cast<float>(camera.zoom);
  u.dim = look.dim;
  std::uint32_t const w = std::max(viewport.width, 1u);
  // A side of 0 counts as 1. The height also enters the flipped origin below: a target 600 high
  // with a viewport at y 50 and height 400 gives 600 - 50 - 400 = 150.
  std::uint32_t const h = std::max(viewport.height, 1u);
  u.viewport = {static_cast<float>(w), static_cast<float>(h)};
  u.node_px = look.node_px;
  u.size_min = look.size_min;
  u.size_max = look.size_max;
  u.edge_px = look.edge_px;
  u.edge_alpha = look.edge_alpha;
  u.arrows = look.arrows ? 1.0f : 0.0f;
  u.halo = look.light_background ? std::array<float, 4>{0.1f, 0.1f, 0.12f, 1} : std::array<float, 4>{0.93f, 0.93f, 0.93f, 1};
  u.edge_color =
      look.light_background ? std::array<float, 4>{0.3f, 0.3f, 0.32f, 1} : std::array<float, 4>{0.8f, 0.8f, 0.8f, 1};
  // The shader compares GL fragment positions, whose origin is the target's
  // bottom-left corner.
  u.vp_origin = {static_cast<float>(viewport.x),
                 static_cast<float>(std::int64_t{target_height} - viewport.y - std::int64_t{h})};
  u.edge_weight = edge_weight;
  u.glow = glow;
  u.cover_ref = cover_ref;
  // Packs three settings into one number: taper adds 1, edge_norm adds twice its value, undirected
  // adds 8. Taper with edge_norm 2 and undirected gives 1 + 4 + 8 = 13. An edge_norm of 4 or more
  // would run into the undirected part.
  u.edge_mode = static_cast<float>((look.taper ? 1u : 0u) + 2u * static_cast<std::uint32_t>(look.edge_norm) +
                                   (look.undirected ? 8u : 0u));
  u.cross_dim = look.cross_dim;
  u.edge_dim = look.edge_dim;
  u.unmarked_dim = look.unmarked_dim;
  u.pad0 = 0;
  // The alpha tells a chosen colour from none: black arrives as 0, 0, 0, 1, while an unset colour
  // is 0 throughout.
  u.edge_solid = look.edge_solid ? std::array<float, 4>{(*look.edge_solid)[0], (*look.edge_solid)[1],
                                                        (*look.edge_solid)[2], 1}
                                 : kTransparent;
  return u;
}

// Starts at 16 bytes instead of empty, so that there is a buffer to bind before the first upload.
// `capacity` must equal the size created, as growth is decided from it.
core::Result<GrowableBuffer> make_growable_buffer(gpu::GpuThreadContext const& tc, gpu::BufferUsage usage,
                                                  std::string_view label) {
  ORBEL_TRY(gpu::Buffer buffer, gpu::Buffer::create_zeroed(tc, usage, 16, label));
  return GrowableBuffer{std::move(buffer), 16};
}

// Replaces the contents from offset 0. A list that does not fit gets a new buffer with the old
// usage and label, and the old bytes are not carried over, so callers must pass the whole list and
// make their binding sets after this call.
core::Status write_growable_buffer(GrowableBuffer& buffer, gpu::GpuThreadContext const& tc,
                                   std::span<std::byte const> bytes) {
  std::uint64_t need = std::max<std::uint64_t>(bytes.size(), 16);
  // Rounded up to whole four-byte words, then on growth to a power of two: 17 bytes need 20 and
  // get 32. The doubling keeps a slowly growing list from reallocating at each upload. Buffers do
  // not shrink.
  need = (need + 3) & ~std::uint64_t{3};
  if (need > buffer.capacity) {
    std::uint64_t const capacity = std::bit_ceil(need);
    ORBEL_TRY(gpu::Buffer grown,
              gpu::Buffer::create_zeroed(tc, buffer.buffer.usage(), capacity, std::string(buffer.buffer.label())));
    // Reached only once the new buffer exists, so a failed allocation leaves the old buffer and
    // its capacity in step.
    buffer.buffer = std::move(grown);
    buffer.capacity = capacity;
  }
  // An empty list leaves the old bytes in place; the counts kept by the uploads stop them from
  // being drawn.
  if (!bytes.empty()) ORBEL_TRY_VOID(buffer.buffer.write(tc, 0, bytes));
  return {};
}

// Keeps the order and any repeats of `ids`. The length test must come before the bit lookup: with
// a length of 10, id 10 is dropped without reading past the set.
std::vector<std::uint32_t> filter_visible_ids(std::span<std::uint32_t const> ids, analysis::BitSet const& bits) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t id : ids)
    if (id < bits.len && analysis::bitset_contains(bits, id)) out.push_back(id);
  return out;
}

// Estimates the peak coverage of each sampled group at this zoom and returns the 90th percentile,
// but at least 1, which is also the answer for no groups. Taking a percentile keeps a few very
// dense groups from setting the scale for the rest.
float reference_coverage(std::span<std::pair<float, float> const> sample, float node_px, float zoom) {
  if (sample.empty()) return 1.0f;
  float const r0 = 0.5f * node_px;
  std::vector<float> peaks;
  peaks.reserve(sample.size());
  for (auto const& [count, spread] : sample) {
    float const s = spread * zoom;
    // The count is spread over an area that grows with the group's on-screen spread. With node_px
    // 4 (r0 2) and count 8, a spread of 0 gives 32 / 2 = 16, and an on-screen spread of 2 gives 32
    // / 6, about 5.3.
    peaks.push_back(count * r0 * r0 / (2.0f * (0.5f * s * s + 0.25f * r0 * r0)));
  }
  std::size_t const m = peaks.size();
  // Ten peaks give rank 9 and twenty give rank 18. nth_element puts only that rank in its place,
  // which is cheaper than a full sort.
  std::size_t const rank = std::min(m - 1, 9 * m / 10);
  std::nth_element(peaks.begin(), peaks.begin() + static_cast<std::ptrdiff_t>(rank), peaks.end(),
                   [](float a, float b) { return total_order_key(a) < total_order_key(b); });
  float const v = peaks[rank];
  // Written so that a NaN peak, as from a node size and spread of 0, fails the comparison and
  // yields 1.
  return v > 1.0f ? v : 1.0f;
}

// ---- construction -----------------------------------------------------------

CanvasRenderer::CanvasRenderer(gpu::GpuThreadContext const& tc, gpu::TextureFormat format)
    : tc_(&tc), surface_format_(format), clock_([] { return std::chrono::steady_clock::now(); }) {}

CanvasRenderer::~CanvasRenderer() = default;

// Hands out a renderer only after build has succeeded. On failure the half-built object is freed
// here, so the later methods can rely on the buffers and slots existing.
core::Result<std::unique_ptr<CanvasRenderer>> CanvasRenderer::create(gpu::GpuThreadContext const& tc,
                                                                     gpu::TextureFormat surface_format,
                                                                     std::string_view shader_text) {
  std::unique_ptr<CanvasRenderer> r(new CanvasRenderer(tc, surface_format));
  ORBEL_TRY_VOID(r->build(shader_text));
  return r;
}

core::Status CanvasRenderer::build(std::string_view shader_text) {
  gpu::GpuThreadContext const& tc = *tc_;
  programs_.reserve(kCanvasPipelines);
  for (CanvasPipelineEntry const& e : kEntries) {
    auto program = gpu::create_render_program(tc, e.vertex, canvas_stage_source(shader_text, true, e.vertex),
                                              canvas_stage_source(shader_text, false, e.fragment));
    // GL reports compile errors only to code that asks; both entry points
    // are named since one vertex entry serves several programs.
    if (!program)
      return std::unexpected(core::CoreError::message(
          fmt::format("canvas shader `{}`/`{}`: {}", e.vertex, e.fragment, program.error().text())));
    // Kept in the order of kEntries, so one index serves both the table and the programs.
    programs_.push_back(std::move(*program));
  }

  // The ramp fills the front and the remaining entries are white with alpha 0. The buffer gets its
  // full size now, because upload_node_columns overwrites it in place and never grows it.
  std::vector<Rgba> palette(kPaletteUniformEntries, Rgba{1.0f, 1.0f, 1.0f, 0.0f});
  PaletteRamp const ramp = build_palette_ramp(Palette::Viridis);
  std::copy(ramp.begin(), ramp.end(), palette.begin());
  ORBEL_TRY(gpu::Buffer pal, gpu::Buffer::create_from<Rgba>(tc, BufferUsage::Storage, palette, "palette"));
  palette_.emplace(std::move(pal));

  // Three buffers, because the uniforms of the current edges, the previous edges and the overlay
  // are all written before the passes that read them.
  for (auto [slot, label] : {std::pair{&globals_, "globals"}, std::pair{&globals_prev_, "globals-prev"},
                             std::pair{&globals_overlay_, "globals-overlay"}}) {
    ORBEL_TRY(gpu::Buffer b, gpu::Buffer::create_zeroed(tc, BufferUsage::Uniform, sizeof(CanvasUniforms), label));
    slot->emplace(std::move(b));
  }
  // Growth reuses the usage and label given here. Groups are read as vertex attributes through
  // group_layout; the other lists are indexed by the shader and need storage buffers.
  for (auto [slot, usage, label] : {
           std::tuple{&pos_, BufferUsage::Storage, "pos"},
           std::tuple{&color_t_, BufferUsage::Storage, "color_t"},
           std::tuple{&size_t_, BufferUsage::Storage, "size_t"},
           std::tuple{&inv_out_, BufferUsage::Storage, "inv_out"},
           std::tuple{&mark_of_, BufferUsage::Storage, "mark_of"},
           std::tuple{&node_ids_, BufferUsage::Storage, "node_ids"},
           std::tuple{&groups_, BufferUsage::Vertex, "groups"},
           std::tuple{&ov_nodes_, BufferUsage::Storage, "ov_nodes"},
           std::tuple{&ov_edges_, BufferUsage::Storage, "ov_edges"},
           std::tuple{&sel_nodes_, BufferUsage::Storage, "sel_nodes"},
           std::tuple{&mark_nodes_, BufferUsage::Storage, "mark_nodes"},
       }) {
    ORBEL_TRY(GrowableBuffer b, make_growable_buffer(tc, usage, label));
    slot->emplace(std::move(b));
  }
  // Each slot owns its edge buffers, so the previous edges stay drawable while new ones are
  // written. upload_visible_packet only swaps the pointers and relies on both being set.
  for (auto* slot : {&current_, &previous_}) {
    ORBEL_TRY(GrowableBuffer ends, make_growable_buffer(tc, BufferUsage::Storage, "edge_ends"));
    ORBEL_TRY(GrowableBuffer aggs, make_growable_buffer(tc, BufferUsage::Vertex, "aggs"));
    *slot = std::make_unique<PacketSlot>(PacketSlot{std::move(ends), std::move(aggs)});
  }
  return {};
}

// ---- uploads ----------------------------------------------------------------

void CanvasRenderer::rebuild_node_bind_group() {
  // The slot numbers must agree with the shader. The three sets made below share the node columns
  // and differ only in their uniform buffer, which is how one draw routine serves different looks
  // and weights.
  auto node_group = [&](gpu::Buffer const& globals) {
    BindingSet s;
    s.uniform(0, globals)
        .storage(0, pos_->buffer)
        .storage(1, color_t_->buffer)
        .storage(2, size_t_->buffer)
        .storage(3, *palette_)
        .storage(4, inv_out_->buffer)
        .storage(5, mark_of_->buffer);
    return s;
  };
  // draw_frame takes these three sets as its sign that node data was uploaded and draws nothing
  // until they exist.
  main_nodes_ = node_group(*globals_);
  prev_nodes_ = node_group(*globals_prev_);
  overlay_nodes_ = node_group(*globals_overlay_);
}

// Writes each per-node column with at least position_count_ entries, so that a node with a
// position can be looked up in all of them. Missing colours and sizes become NaN, missing inverse
// degrees 1 and missing marks 0. `scratch` can be shared because each result is written before the
// next call overwrites it.
core::Status CanvasRenderer::upload_columns_padded() {
  gpu::GpuThreadContext const& tc = *tc_;
  std::uint64_t const n = position_count_;
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> scratch;
  ORBEL_TRY_VOID(write_growable_buffer(*color_t_, tc, bytes_of(padded(column(color_src_), n, kNaN, scratch))));
  ORBEL_TRY_VOID(write_growable_buffer(*size_t_, tc, bytes_of(padded(column(size_src_), n, kNaN, scratch))));
  ORBEL_TRY_VOID(write_growable_buffer(
      *inv_out_, tc, bytes_of(padded(std::span<float const>(inv_out_src_), n, 1.0f, scratch))));
  // Four mark bytes to a word, the last word filled with zero bytes.
  std::vector<std::uint8_t> marks;
  if (mark_src_) marks = *mark_src_;
  // Six nodes with three marks give (6 + 3) & ~3 = 8 bytes, five of them zero. The resize works on
  // a copy, as the style mapping's own column is shared and must not change.
  marks.resize((std::max<std::uint64_t>(marks.size(), n) + 3) & ~std::uint64_t{3}, 0);
  ORBEL_TRY_VOID(write_growable_buffer(*mark_of_, tc, bytes_of(std::span<std::uint8_t const>(marks))));
  return {};
}

core::Status CanvasRenderer::upload_positions(std::span<std::array<float, 2> const> positions) {
  ORBEL_TRY_VOID(write_growable_buffer(*pos_, *tc_, bytes_of(positions)));
  bool const grew = positions.size() > position_count_;
  // Must be set before the columns are padded, because the padding reads it. Fewer positions than
  // before need no new padding: the columns are then longer than required, and draw_frame checks
  // ids against the new count.
  position_count_ = positions.size();
  if (grew || !main_nodes_) ORBEL_TRY_VOID(upload_columns_padded());
  rebuild_node_bind_group();
  return {};
}

core::Status CanvasRenderer::upload_inverse_out_degree(std::span<float const> values) {
  // Keeps its own copy, since a later upload of more positions pads this column again when the
  // caller's span may be gone.
  inv_out_src_.assign(values.begin(), values.end());
  std::vector<float> scratch;
  ORBEL_TRY_VOID(write_growable_buffer(
      *inv_out_, *tc_, bytes_of(padded(std::span<float const>(inv_out_src_), position_count_, 1.0f, scratch))));
  rebuild_node_bind_group();
  return {};
}

core::Status CanvasRenderer::upload_node_columns(StyleMapping const& mapping) {
  // Shares the mapping's columns instead of copying them. They are stored before the upload
  // because upload_columns_padded reads them, and kept so that it can repeat the padding when the
  // node count grows.
  color_src_ = mapping.color_t;
  size_src_ = mapping.size_t;
  mark_src_ = mapping.mark_of;
  ORBEL_TRY_VOID(upload_columns_padded());
  std::array<Rgba, kPaletteUniformEntries> const palette = build_palette_uniform(mapping);
  ORBEL_TRY_VOID(palette_->write(*tc_, 0, bytes_of(std::span<Rgba const>(palette))));
  glow_ = mapping.glow;
  rebuild_node_bind_group();
  return {};
}

// The count and the id bound change only after the write succeeded. Ids are not checked against
// the positions here but in draw_frame, so marks and positions may be uploaded in either order.
core::Status CanvasRenderer::upload_marked_nodes(std::span<std::uint32_t const> node_ids) {
  ORBEL_TRY(std::uint32_t count, checked_count(node_ids.size(), "marked nodes"));
  ORBEL_TRY_VOID(write_growable_buffer(*mark_nodes_, *tc_, bytes_of(node_ids)));
  marked_count_ = count;
  marks_max_node_ = id_bound(node_ids);
  BindingSet marks;
  // Slot 6 is the id list the node shader draws from. Slot 7 is filled with the overlay edges so
  // that the set has the same slots as the other list sets.
  marks.storage(6, mark_nodes_->buffer).storage(7, ov_edges_->buffer);
  marks_group_ = std::move(marks);
  return {};
}

// Replaces the focus nodes, focus edges and selection together. The three sizes are checked first,
// so a list that is too long is refused before a buffer is touched.
core::Status CanvasRenderer::upload_overlay_packet(std::span<std::uint32_t const> focus_nodes,
                                                   std::span<std::array<std::uint32_t, 2> const> focus_edges,
                                                   std::span<std::uint32_t const> selected_nodes) {
  ORBEL_TRY(std::uint32_t nodes, checked_count(focus_nodes.size(), "focus nodes"));
  ORBEL_TRY(std::uint32_t edges, checked_count(focus_edges.size(), "focus edges"));
  ORBEL_TRY(std::uint32_t selected, checked_count(selected_nodes.size(), "selected nodes"));
  gpu::GpuThreadContext const& tc = *tc_;
  ORBEL_TRY_VOID(write_growable_buffer(*ov_nodes_, tc, bytes_of(focus_nodes)));
  ORBEL_TRY_VOID(write_growable_buffer(*ov_edges_, tc, bytes_of(focus_edges)));
  ORBEL_TRY_VOID(write_growable_buffer(*sel_nodes_, tc, bytes_of(selected_nodes)));
  focus_node_count_ = nodes;
  focus_edge_count_ = edges;
  selected_count_ = selected;
  // One bound covers the three lists: largest ids of 4, 9 and 7 give 10, and the next frame then
  // needs at least 10 positions.
  overlay_max_node_ = std::max({id_bound(focus_nodes), pair_bound(focus_edges), id_bound(selected_nodes)});
  BindingSet overlay;
  overlay.storage(6, ov_nodes_->buffer).storage(7, ov_edges_->buffer);
  overlay_group_ = std::move(overlay);
  // The halo reads its node ids from slot 6 as well, so the selection needs a set of its own
  // beside the focus nodes.
  BindingSet selection;
  selection.storage(6, sel_nodes_->buffer).storage(7, ov_edges_->buffer);
  selection_group_ = std::move(selection);
  return {};
}

// Takes over what the next frames show. Sizes and edge ids are checked and the end points looked
// up before any state changes, so a rejected packet leaves the shown one whole. After that come
// the slot swap, the writes, the counts and the binding sets, in that order.
core::Status CanvasRenderer::upload_visible_packet(VisiblePacket const& packet, std::span<std::uint32_t const> src,
                                                   std::span<std::uint32_t const> dst, bool fade) {
  ORBEL_TRY(std::uint32_t node_count, checked_count(packet.node_ids.size(), "nodes"));
  ORBEL_TRY(std::uint32_t group_count, checked_count(packet.groups.size(), "groups"));
  ORBEL_TRY(std::uint32_t edge_count, checked_count(packet.edge_ids.size(), "edges"));
  ORBEL_TRY(std::uint32_t agg_count, checked_count(packet.aggs.size(), "aggregate connections"));
  std::vector<std::array<std::uint32_t, 2>> pairs;
  pairs.reserve(packet.edge_ids.size());
  // An edge needs both ends, so the shorter column sets the limit: 10 sources and 8 targets make
  // edge 8 invalid.
  std::size_t const edges_known = std::min(src.size(), dst.size());
  for (std::uint32_t e : packet.edge_ids) {
    if (e >= edges_known)
      return std::unexpected(core::CoreError::validation(
          fmt::format("the visible packet names edge {}, but the dataset has {} edges", e, edges_known)));
    pairs.push_back({src[e], dst[e]});
  }

  EdgeRepresentation const shown = current_->rep;
  // Depth matters only between two aggregated packets: going from depth 2 to 3 is a change, while
  // a different depth on another kind is not. An unchanged representation overwrites the current
  // slot in place and lets a running fade go on.
  bool const changed = packet.edges.kind != shown.kind ||
                       (packet.edges.kind == EdgeRepresentation::Kind::Aggregated && packet.edges.depth != shown.depth);
  if (changed) {
    // The edges on screen become the previous slot without a copy, and the other slot is
    // overwritten below. A change during a fade therefore drops the older edges and starts again
    // from the newer ones.
    std::swap(current_, previous_);
    if (fade) {
      // previous_ now holds the edges shown until now. When there was nothing before and nothing
      // comes, no fade starts, so the caller is not asked for needless frames.
      bool const any = packet.edges.kind != EdgeRepresentation::Kind::None || previous_->edge_count > 0 ||
                       previous_->agg_count > 0;
      fade_start_ = any ? std::optional(clock_()) : std::nullopt;
    } else {
      fade_start_.reset();
      // Zero counts keep the old edges out of the layers even though their buffers still hold
      // them.
      previous_->edge_count = 0;
      previous_->agg_count = 0;
    }
  }

  gpu::GpuThreadContext const& tc = *tc_;
  ORBEL_TRY_VOID(write_growable_buffer(*node_ids_, tc, bytes_of(std::span<std::uint32_t const>(packet.node_ids))));
  ORBEL_TRY_VOID(write_growable_buffer(*groups_, tc, bytes_of(std::span<GroupInstance const>(packet.groups))));
  ORBEL_TRY_VOID(write_growable_buffer(current_->edge_ends, tc,
                                       bytes_of(std::span<std::array<std::uint32_t, 2> const>(pairs))));
  ORBEL_TRY_VOID(
      write_growable_buffer(current_->aggs, tc, bytes_of(std::span<AggregateConnection const>(packet.aggs))));

  current_->edge_count = edge_count;
  current_->agg_count = agg_count;
  current_->rep = packet.edges;
  // Kept per slot, so draw_frame can still check the ids of the previous edges while they fade.
  // Aggregates play no part in it, as they do not go through the edge end pairs.
  current_->max_node = pair_bound(pairs);
  node_count_ = node_count;
  group_count_ = group_count;
  packet_max_node_ = id_bound(packet.node_ids);

  // A bounded sample of the groups sets the reference coverage of a frame.
  std::size_t const n = packet.groups.size();
  // 10000 groups give a step of 2 and 5000 samples. As the division rounds down, 8191 groups still
  // give a step of 1, so the sample can reach 8191 entries but no more.
  std::size_t const step = std::max<std::size_t>(n / 4096, 1);
  group_sample_.clear();
  for (std::size_t i = 0; i < n; i += step) group_sample_.emplace_back(packet.groups[i].count, packet.groups[i].spread);

  BindingSet current;
  current.storage(6, node_ids_->buffer).storage(7, current_->edge_ends.buffer);
  packet_group_ = current;
  current_->group = std::move(current);
  BindingSet previous;
  // The previous set is made anew as well, because the write above may have replaced the node id
  // buffer it shares with the current one.
  previous.storage(6, node_ids_->buffer).storage(7, previous_->edge_ends.buffer);
  previous_->group = std::move(previous);
  return {};
}

// ---- frames -----------------------------------------------------------------

float CanvasRenderer::fade_factor() const {
  // No start time means no fade, so the current edges have full weight. The result runs from 0 to
  // 1 and stays at 1 once kFadeSeconds have passed.
  if (!fade_start_) return 1.0f;
  auto const now = clock_();
  // A clock reading before the start counts as no time passed, which keeps the weight from going
  // negative.
  auto const elapsed = now > *fade_start_ ? now - *fade_start_ : std::chrono::steady_clock::duration::zero();
  auto const ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  float const seconds = static_cast<float>(ns / 1'000'000'000) + static_cast<float>(ns % 1'000'000'000) / 1e9f;
  return std::min(seconds / kFadeSeconds, 1.0f);
}

// Gives `set` targets of the viewport's size; the caller must hold the set's mutex. The kind is
// not compared on reuse, so a set must stay with one kind: the edge set needs a crossing mask, the
// group set has none.
core::Status CanvasRenderer::prepare_density_targets(DensityTargets& set, std::uint32_t width, std::uint32_t height,
                                                     DensityKind kind) {
  if (set.acc && set.width == width && set.height == height) return {};
  gpu::GpuThreadContext const& tc = *tc_;
  constexpr std::array<gpu::TextureFormat, 1> kHalf{gpu::TextureFormat::Rgba16F};
  bool const edge = kind == DensityKind::Edge;
  ORBEL_TRY(gpu::OffscreenTarget acc,
            gpu::OffscreenTarget::create(tc, width, height, kHalf, edge ? "edge-density" : "group-density"));
  std::optional<gpu::OffscreenTarget> mask;
  if (edge) {
    ORBEL_TRY(gpu::OffscreenTarget m, gpu::OffscreenTarget::create(tc, width, height, kHalf, "crossing-mask"));
    mask.emplace(std::move(m));
  }
  // The old targets are dropped only after the new ones were made, so a failed allocation leaves
  // the set usable at its old size. The binding set goes first, since it refers to the textures
  // dropped after it.
  set.group.reset();
  set.acc.reset();
  set.mask.reset();
  set.acc.emplace(std::move(acc));
  if (mask) set.mask.emplace(std::move(*mask));
  BindingSet group;
  // Groups have no mask, so their density fills both texture slots and the two composites can
  // share one set of slots.
  group.texture(0, set.acc->color(0)).texture(1, edge ? set.mask->color(0) : set.acc->color(0));
  set.group = std::move(group);
  set.width = width;
  set.height = height;
  return {};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> CanvasRenderer::edge_target_size() const {
  // draw_frame can replace these targets and holds the lock until its canvas pass ends, so this
  // call may wait for a frame.
  std::lock_guard lock(edge_targets_.mutex);
  if (!edge_targets_.acc) return std::nullopt;
  return std::pair{edge_targets_.width, edge_targets_.height};
}

// Sums the sizes of the buffers held now and finds the largest one and the largest storage one. A
// storage buffer of 64 bytes and a vertex buffer of 256 give need 320, buffer 256 and binding 64.
// The uniform buffers and density targets are not counted.
gpu::GpuFitRequest CanvasRenderer::resident_fit_request() const {
  gpu::GpuFitRequest request;
  auto add = [&](std::uint64_t bytes, bool storage) {
    request.need += bytes;
    request.buffer = std::max(request.buffer, bytes);
    if (storage) request.binding = std::max(request.binding, bytes);
  };
  for (auto const* b : {&pos_, &color_t_, &size_t_, &inv_out_, &mark_of_, &node_ids_, &ov_nodes_, &ov_edges_,
                        &sel_nodes_, &mark_nodes_})
    if (*b) add((*b)->capacity, true);
  if (groups_) add(groups_->capacity, false);
  for (auto const* slot : {current_.get(), previous_.get()}) {
    if (!slot) continue;
    add(slot->edge_ends.capacity, true);
    add(slot->aggs.capacity, false);
  }
  if (palette_) add(palette_->size(), true);
  return request;
}

// Order matters here: checks, then uniforms, then the density passes, then the canvas pass that
// reads them. Returns true while a fade is running, which tells the caller to draw again; false
// means that the picture has settled or that no node data was uploaded yet.
core::Result<bool> CanvasRenderer::draw_frame(gpu::OffscreenTarget const& target, gpu::PixelRect viewport,
                                              std::optional<std::array<double, 4>> const& clear,
                                              Camera const& camera, CanvasLook const& look,
                                              CanvasLook const& overlay_look) {
  gpu::GpuThreadContext const& tc = *tc_;
  last_frame_ = {};
  if (target.color_count() == 0 || target.color(0).format() != surface_format_)
    return std::unexpected(core::CoreError::validation(
        "the canvas draws into targets of the format it was made for; this target has another"));
  // Raised to 1 before the bounds test, so an empty viewport at the far edge is refused: x 800
  // with width 0 in a target 800 wide becomes 801. The sums are 64-bit and cannot wrap.
  viewport.width = std::max(viewport.width, 1u);
  viewport.height = std::max(viewport.height, 1u);
  if (viewport.x < 0 || viewport.y < 0 ||
      std::uint64_t{static_cast<std::uint32_t>(viewport.x)} + viewport.width > target.width() ||
      std::uint64_t{static_cast<std::uint32_t>(viewport.y)} + viewport.height > target.height())
    return std::unexpected(core::CoreError::validation(
        fmt::format("canvas viewport ({}, {}) {}×{} does not lie inside its {}×{} target", viewport.x, viewport.y,
                    viewport.width, viewport.height, target.width(), target.height())));

  // Read once, so that the uniforms, the id check, the choice of layers and the return value agree
  // even if the fade ends during this call.
  float const fade = fade_factor();
  last_frame_.fade = fade;
  if (!main_nodes_ || !prev_nodes_ || !overlay_nodes_) return false;

  // Every list the shader indexes the columns with must stay inside them.
  // The previous slot counts only while it is drawn.
  std::uint64_t const previous_named = fade < 1.0f ? previous_->max_node : 0;
  std::uint64_t const named =
      std::max({packet_max_node_, current_->max_node, previous_named, overlay_max_node_, marks_max_node_});
  // `named` is one past the largest id: with 10 positions, id 9 gives 10 and passes, while id 10
  // gives 11 and the message names node 10.
  if (named > position_count_)
    return std::unexpected(core::CoreError::validation(fmt::format(
        "the canvas lists node {}, but positions of {} nodes are uploaded", named - 1, position_count_)));

  float const cover_ref = reference_coverage(group_sample_, look.node_px, static_cast<float>(camera.zoom));
  std::uint32_t const th = target.height();
  auto write_uniforms = [&](gpu::Buffer& buffer, CanvasUniforms const& u) {
    return buffer.write(tc, 0, std::as_bytes(std::span<CanvasUniforms const>(&u, 1)));
  };
  // The weights of the two slots add up to 1: at a fade of 0.25 the current edges get 0.25 and the
  // previous ones 0.75.
  ORBEL_TRY_VOID(write_uniforms(*globals_, canvas_uniforms(camera, viewport, th, look, fade, glow_, cover_ref)));
  ORBEL_TRY_VOID(
      write_uniforms(*globals_prev_, canvas_uniforms(camera, viewport, th, look, 1.0f - fade, glow_, cover_ref)));
  ORBEL_TRY_VOID(
      write_uniforms(*globals_overlay_, canvas_uniforms(camera, viewport, th, overlay_look, 1.0f, glow_, cover_ref)));

  // Pairs a slot with the node set whose uniforms carry its fade weight; mixing them up would fade
  // the wrong edges.
  struct Layer {
    PacketSlot const* slot;
    BindingSet const* nodes;
  };
  std::vector<Layer> layers;
  for (Layer const l : {Layer{current_.get(), &*main_nodes_}, Layer{previous_.get(), &*prev_nodes_}}) {
    // A slot has no binding set until the first visible packet, and after a swap it may hold no
    // edges. The previous slot also drops out once the fade is over.
    bool const has = l.slot->group && (l.slot->edge_count > 0 || l.slot->agg_count > 0);
    if (has && (l.slot == current_.get() || fade < 1.0f)) layers.push_back(l);
  }
  last_frame_.edge_layers = static_cast<std::uint32_t>(layers.size());

  // Counts each draw for last_frame_. The call points at the bindings and layouts instead of
  // owning them, so they must live until it returns; a temporary from joined does.
  auto draw = [&](gpu::RenderPass& pass, CanvasPipeline p, BindingSet const& bindings, std::uint32_t vertices,
                  std::uint32_t instances, std::span<gpu::VertexBufferLayout const> vertex_buffers = {}) {
    gpu::DrawCall call;
    call.program = &program(p);
    call.bindings = &bindings;
    call.vertex_buffers = vertex_buffers;
    call.vertex_count = vertices;
    call.instance_count = instances;
    ++last_frame_.draws;
    return pass.draw(call);
  };
  std::array<gpu::ColorLoad, 1> const clear_density{gpu::ColorLoad(kTransparent)};

  // Edge targets are locked before group targets, and both are held until
  // the canvas pass has ended.
  std::unique_lock edge_lock(edge_targets_.mutex, std::defer_lock);
  std::unique_lock group_lock(group_targets_.mutex, std::defer_lock);
  if (!layers.empty()) {
    edge_lock.lock();
    // Must run under the lock, as it may replace the textures that edge_target_size looks at. They
    // have the viewport's size, not the target's.
    ORBEL_TRY_VOID(prepare_density_targets(edge_targets_, viewport.width, viewport.height, DensityKind::Edge));
    ORBEL_TRY(gpu::RenderPass pass, gpu::RenderPass::begin(tc, *edge_targets_.acc, clear_density));
    // Additive blending lets overlapping edges sum up, and both layers add into the same texture,
    // so the cross-fade reaches the composite as one density.
    ORBEL_TRY_VOID(pass.set_blend(0, gpu::BlendState::Additive));
    for (Layer const& l : layers) {
      BindingSet const bindings = joined(*l.nodes, *l.slot->group);
      if (l.slot->agg_count > 0) {
        auto const layout = aggregate_layout(l.slot->aggs.buffer);
        ORBEL_TRY_VOID(draw(pass, CanvasPipeline::AggregateAccumulation, bindings, 6, l.slot->agg_count, layout));
      }
      if (l.slot->edge_count > 0)
        ORBEL_TRY_VOID(draw(pass, CanvasPipeline::EdgeAccumulation, bindings, 6, l.slot->edge_count));
    }
    ORBEL_TRY_VOID(pass.finish());
    last_frame_.edge_density = true;

    // Cleared even when nothing crosses, so that the composite reads zero.
    ORBEL_TRY(gpu::RenderPass mask, gpu::RenderPass::begin(tc, *edge_targets_.mask, clear_density));
    ORBEL_TRY_VOID(mask.set_blend(0, gpu::BlendState::Additive));
    // The mask needs the main look's cross_dim above 0 and at least one focus edge. Skipping the
    // draw leaves the cleared mask in use.
    if (overlay_group_ && look.cross_dim > 0 && focus_edge_count_ > 0)
      ORBEL_TRY_VOID(draw(mask, CanvasPipeline::CrossingMask, joined(*overlay_nodes_, *overlay_group_), 6,
                          focus_edge_count_));
    ORBEL_TRY_VOID(mask.finish());
  }
  // Kept for the canvas pass, so the group composite runs only in a frame that has just filled the
  // group density.
  bool const group_pass = group_count_ > 0 && packet_group_.has_value();
  if (group_pass) {
    group_lock.lock();
    ORBEL_TRY_VOID(prepare_density_targets(group_targets_, viewport.width, viewport.height, DensityKind::Group));
    ORBEL_TRY(gpu::RenderPass pass, gpu::RenderPass::begin(tc, *group_targets_.acc, clear_density));
    ORBEL_TRY_VOID(pass.set_blend(0, gpu::BlendState::Additive));
    auto const layout = group_layout(groups_->buffer);
    ORBEL_TRY_VOID(draw(pass, CanvasPipeline::GroupAccumulation, joined(*main_nodes_, *packet_group_), 6,
                        group_count_, layout));
    ORBEL_TRY_VOID(pass.finish());
    last_frame_.group_density = true;
  }

  // One entry for each colour attachment, of which only the first, the one the canvas draws into,
  // receives the clear colour.
  std::vector<gpu::ColorLoad> loads(target.color_count());
  if (clear)
    loads[0] = std::array<float, 4>{static_cast<float>((*clear)[0]), static_cast<float>((*clear)[1]),
                                    static_cast<float>((*clear)[2]), static_cast<float>((*clear)[3])};
  ORBEL_TRY(gpu::RenderPass canvas, gpu::RenderPass::begin(tc, target, loads));
  canvas.set_viewport(viewport);
  canvas.set_scissor(viewport);
  // Later draws cover earlier ones: edge density, arrows, groups, nodes, marks, then the overlay
  // and last the halos. Moving a block changes what lies on top.
  ORBEL_TRY_VOID(canvas.set_blend(0, gpu::BlendState::PremultipliedAlpha));
  if (!layers.empty())
    ORBEL_TRY_VOID(draw(canvas, CanvasPipeline::EdgeComposite, joined(*main_nodes_, *edge_targets_.group), 3, 1));
  if (packet_group_) {
    BindingSet const packet = joined(*main_nodes_, *packet_group_);
    // Only single edges of the current packet get arrows; aggregates and the fading previous edges
    // have none.
    if (look.arrows && current_->edge_count > 0)
      ORBEL_TRY_VOID(draw(canvas, CanvasPipeline::Arrow, packet, 3, current_->edge_count));
    if (group_pass)
      ORBEL_TRY_VOID(
          draw(canvas, CanvasPipeline::GroupComposite, joined(*main_nodes_, *group_targets_.group), 3, 1));
    if (node_count_ > 0) ORBEL_TRY_VOID(draw(canvas, CanvasPipeline::Node, packet, 6, node_count_));
  }
  // Marked nodes on top of the context.
  if (marked_count_ > 0 && marks_group_)
    ORBEL_TRY_VOID(draw(canvas, CanvasPipeline::Node, joined(*main_nodes_, *marks_group_), 6, marked_count_));
  if (overlay_group_) {
    BindingSet const overlay = joined(*overlay_nodes_, *overlay_group_);
    // The overlay draws focus edges, their arrows and then focus nodes, so the nodes cover the
    // line ends. Its arrows follow overlay_look and can differ from those of the context.
    if (focus_edge_count_ > 0) {
      ORBEL_TRY_VOID(draw(canvas, CanvasPipeline::FocusEdge, overlay, 6, focus_edge_count_));
      if (overlay_look.arrows) ORBEL_TRY_VOID(draw(canvas, CanvasPipeline::Arrow, overlay, 3, focus_edge_count_));
    }
    if (focus_node_count_ > 0) ORBEL_TRY_VOID(draw(canvas, CanvasPipeline::Node, overlay, 6, focus_node_count_));
  }
  if (selected_count_ > 0 && selection_group_)
    ORBEL_TRY_VOID(
        draw(canvas, CanvasPipeline::Halo, joined(*overlay_nodes_, *selection_group_), 6, selected_count_));
  ORBEL_TRY_VOID(canvas.finish());
  return fade < 1.0f;
}

}  // namespace orbel::render
