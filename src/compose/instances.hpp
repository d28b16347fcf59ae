#pragma once
// The instance records of the offline renderer, built on the CPU for one
// frame and tile: one `Edge` per drawn edge (a cubic Bézier in the tile's
// internal pixels, parallel edges fanned out by their lanes, self-loops as
// teardrops above their node) and one `Node` per drawn node. The records are
// uploaded to the GPU as they are, so their layout is fixed below.
//
// The builders are pure functions of the prepared scene and the frame inputs
// and do a constant amount of work per element (one lane lookup, no
// allocation); the batch builders call them on the pool and keep id order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "compose/prepare.hpp"
#include "core/random.hpp"

namespace orbel::compose {

// The mixing function behind every seed, pulse choice and sampling decision
// of the offline renderer: SplitMix64's finaliser over
// (v x 0xd6e8feb86659fd93 XOR 0x7d4c3) + golden gamma.
inline constexpr std::uint64_t kFrameHashSeed = 0x7d4c3;
constexpr std::uint64_t frame_hash(std::uint64_t v) { return core::item_seed(kFrameHashSeed, v); }

struct Edge {
  std::array<float, 2> p0;  // start
  std::array<float, 2> c1;  // control points
  std::array<float, 2> c2;
  std::array<float, 2> p1;  // end
  std::uint32_t col0;       // packed RGBA8 sRGB, red in byte 0, at the start
  std::uint32_t col1;       // at the end
  float half_w;             // internal pixels
  float weight;             // ink weight
  std::uint32_t seed;
  std::uint32_t flags;  // bit 0: the edge carries pulses
};
static_assert(std::is_standard_layout_v<Edge> && std::is_trivially_copyable_v<Edge>);
static_assert(sizeof(Edge) == 56 && offsetof(Edge, c1) == 8 && offsetof(Edge, c2) == 16 && offsetof(Edge, p1) == 24 &&
              offsetof(Edge, col0) == 32 && offsetof(Edge, col1) == 36 && offsetof(Edge, half_w) == 40 &&
              offsetof(Edge, weight) == 44 && offsetof(Edge, seed) == 48 && offsetof(Edge, flags) == 52);

inline constexpr std::uint32_t kEdgePulses = 1;

struct Node {
  std::array<float, 2> p;  // centre
  float r;                 // radius, internal pixels
  std::uint32_t color;     // packed RGBA8 sRGB with alpha
  std::uint32_t seed;
  std::uint32_t pad;  // 0
};
static_assert(std::is_standard_layout_v<Node> && std::is_trivially_copyable_v<Node>);
static_assert(sizeof(Node) == 24 && offsetof(Node, r) == 8 && offsetof(Node, color) == 12 &&
              offsetof(Node, seed) == 16 && offsetof(Node, pad) == 20);

// What the renderer fixes for one frame and tile. A layout point (x, y) lands
// at X = (x - cx) k + ax, Y = ay - (y - cy) k (internal pixels, y downward);
// the tile is [0, iw] x [0, ih].
struct FrameInputs {
  double cx = 0, cy = 0;  // camera centre, layout units
  double k = 1;           // internal pixels per layout unit
  double ax = 0, ay = 0;  // where the camera centre lands in the tile
  double iw = 0, ih = 0;  // the tile target's internal size
  double radius_scale = 1;  // internal pixels per node size unit
  double loop_min = 0;      // smallest self-loop radius, pixels
  double curvature = 0;     // the look's curvature
  float half_width = 0.5f;  // edge half width, internal pixels
  double pulse_width = 0;   // pixels
  std::uint64_t frame_seed = 0;  // frame_hash of the frame's seed
  bool pulses = false;
  std::uint64_t pulse_threshold = 0;  // an edge pulses when (hash >> 32) is below it
  std::uint64_t edge_stride = 1;      // keep one edge in this many (at least 1)
  float weight_base = 1;              // the stride as a float
  bool node_glow = false;             // node glow or twinkle above 0
  double output_px = 1;               // internal pixels per output pixel (the supersampling)
};

// The edge's instance, or none when it is sampled out, shorter than a
// quarter pixel, outside the tile, has an endpoint that is not a number, or
// its id or an endpoint indexes nothing.
std::optional<Edge> build_edge_instance(PreparedScene const& scene, FrameInputs const& frame, std::uint32_t e);

// The node's instance, or none when it lies outside the tile (its glow
// included), its position is not a number, or its id indexes nothing.
std::optional<Node> build_node_instance(PreparedScene const& scene, FrameInputs const& frame, std::uint32_t v);

// The instances of `ids` in their order, built in parallel; `out` is
// replaced (its capacity reused).
void build_edge_batch(PreparedScene const& scene, FrameInputs const& frame, std::span<const std::uint32_t> ids,
                      std::vector<Edge>& out);
void build_node_batch(PreparedScene const& scene, FrameInputs const& frame, std::span<const std::uint32_t> ids,
                      std::vector<Node>& out);

}  // namespace orbel::compose
