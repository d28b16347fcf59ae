#pragma once
// A composition's prepared scene: everything the offline renderer reads,
// worked out once per composition and dataset so that thousands of frames
// only index arrays. Preparation checks that the composition still belongs
// to the dataset and that its inputs are unchanged, builds (or takes) the
// scene over its layout slot, maps its style to one packed colour and one
// size per node, applies its scope, puts the nodes in scope in draw order and
// numbers the lanes of parallel edges. It does no GPU work and checks no
// cancellation; the result is immutable and shared read-only.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compose/composition_io.hpp"
#include "compose/error.hpp"
#include "compose/fingerprints.hpp"
#include "compose/scope.hpp"
#include "core/budget.hpp"
#include "core/prefetch.hpp"
#include "render/drawn_view.hpp"
#include "render/scene.hpp"
#include "store/dataset.hpp"

namespace orbel::compose {

// Where an edge sits among the in-scope edges joining its pair of endpoints.
struct LaneInfo {
  std::uint16_t index = 0;       // position in the pair's lane order, saturating
  std::uint16_t group = 0;       // edges of the pair in scope, saturating
  std::uint16_t lane = 0;        // position among the pair's edges of its direction (low 16 bits)
  std::uint16_t lane_count = 0;  // the pair's edges of its direction (low 16 bits)
  bool operator==(LaneInfo const&) const = default;
};

// Edge id -> lane: open addressing with linear probing over slots that hold
// the id beside its lane, so a lookup costs one cache line, not one for the
// key and another for the value. Renderers look up every edge of a tile, so
// `prefetch` lets a batch start the next lookups early. Built once, then only
// read. 0xFFFFFFFF is never an edge id (counts stop one short of it).
class LaneMap {
 public:
  // Room for `entries` insertions at a load of at most one half; never
  // without slots, so `prefetch` always has a line to load.
  explicit LaneMap(std::size_t entries = 0);

  std::size_t size() const { return size_; }
  // The bytes a map of `entries` entries allocates.
  static std::uint64_t bytes_for(std::size_t entries);

  // Keeps the first lane given for an edge; grows when it would pass half full.
  void insert(std::uint32_t edge, LaneInfo lane);
  LaneInfo const* find(std::uint32_t edge) const {
    if (size_ == 0) return nullptr;
    for (std::size_t i = slot_of(edge);; i = (i + 1) & mask_) {
      Slot const& s = slots_[i];
      if (s.edge == edge) return &s.lane;
      if (s.edge == kEmpty) return nullptr;
    }
  }
  void prefetch(std::uint32_t edge) const { core::prefetch_line(slots_.data() + slot_of(edge)); }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFF'FFFFu;
  struct Slot {
    std::uint32_t edge = kEmpty;
    LaneInfo lane;
  };
  static std::size_t capacity_for(std::size_t entries);
  // Fibonacci hashing: the top bits of the product spread neighbouring ids.
  std::size_t slot_of(std::uint32_t edge) const {
    return static_cast<std::size_t>((edge * 0x9E37'79B9'7F4A'7C15ull) >> shift_);
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  unsigned shift_ = 63;
  std::size_t size_ = 0;
};

struct PreparedScene {
  std::string layout;
  std::vector<std::uint32_t> node_colors;  // per node: packed RGBA8, red in the low byte
  std::vector<float> node_sizes;           // per node: the style's size in its pixel units
  std::vector<std::uint32_t> draw_order;   // nodes in scope, painted in this order
  std::vector<std::uint32_t> edges;        // edges in scope, ascending
  std::vector<std::string> notes;
  std::optional<std::uint32_t> edge_color;  // packed; none: edges take their nodes' colours
  store::DatasetHandle dataset;
  render::PositionsHandle positions;
  std::shared_ptr<const std::vector<std::uint8_t>> marks;  // per node, 0 unmarked; shorter: unmarked
  LaneMap lanes;  // only edges sharing their pair with another edge in scope
  render::Rect bounds{0, 0, 1, 1};
  Fingerprints fingerprints;
  float unmarked_fade = 1.0f;  // ink factor of edges that touch no marked node
  // What the view draws per edge: the ends in drawing order and the ink
  // rule's share (the one builder every drawer of a view reads).
  render::ViewDrawing drawing;
  // The budget shares of the columns above, given back with the scene.
  std::vector<core::MemoryReservation> memory;

  LaneInfo const* lane_of(std::uint32_t edge) const { return lanes.find(edge); }
  bool marked(std::uint32_t node) const { return marks && node < marks->size() && (*marks)[node] != 0; }
};

using PreparedSceneHandle = std::shared_ptr<const PreparedScene>;

// Receives the name of each stage as it begins.
using ProgressSink = std::function<void(std::string_view stage)>;

inline constexpr std::string_view kDifferenceMapNote =
    "Difference-map edge colours are not drawn; edges use their nodes' colours.";

// Prepares `composition` over `dataset`. `scene`, when given, must be the
// scene of this dataset and the composition's layout slot; it spares reading
// and indexing the layout. Failures: Dependency for another dataset version
// or changed inputs (decided before anything is read), Orbel for layout,
// style, scope and memory errors. The per-node and per-edge columns are
// reserved from `budget` as "prepared scene" before they are allocated.
Result<PreparedSceneHandle> prepare_scene(store::DatasetHandle const& dataset, Composition const& composition,
                                          std::shared_ptr<const render::Scene> const& scene, ProgressSink const& stage,
                                          core::MemoryBudget const& budget =
                                              core::MemoryBudget(core::default_memory_limit_bytes()));

// The lanes of sorted lane keys: each run of one pair with two or more edges.
LaneMap assign_lanes(std::span<const LaneKey> sorted);

}  // namespace orbel::compose
