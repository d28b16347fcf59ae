#pragma once
// The layout request: one `LayoutParams` per run, with the algorithm's tuning
// as a tagged record, the fringe options, the slot and the optional anchors.
//
// The records are plain values; their JSON forms live in params_json.hpp.
// Field order everywhere is the declared order below, which is also the key
// order of the compact text and of the array form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.hpp"

namespace orbel::store {

// Which algorithm produced (or is asked to produce) a layout. The numbers are
// the stored ids; the names are the JSON texts and the default slot names.
enum class AlgorithmId : std::uint8_t {
  Multilevel = 0,
  SnapTfdp = 1,
  GraphNe = 2,
  CommunityFirst = 3,
  Imported = 4,
};

std::string_view algorithm_id_name(AlgorithmId id);
std::optional<AlgorithmId> algorithm_id_from_name(std::string_view name);
// "Multilevel force-directed", "SNAP-tFDP", ... as programs show them.
std::string_view algorithm_display_name(AlgorithmId id);

// How repulsion scales with degree.
enum class Repulsion : std::uint8_t { Unit = 0, Linear = 1, Fa2 = 2 };
std::string_view repulsion_name(Repulsion r);

struct ForceParams {
  float ka = 1.0f;
  float kr = 1.0f;
  float kg = 0.01f;
  float theta = 0.8f;
  float eps = 0.01f;
  float cooling = 0.9f;
  float tol = 0.002f;
  Repulsion repulsion = Repulsion::Unit;
  bool operator==(ForceParams const&) const = default;
};

struct CoarsenParams {
  std::uint64_t coarsest = 64;
  std::uint64_t max_levels = 40;
  double min_shrink = 0.2;
  double storage_factor = 4.0;
  bool operator==(CoarsenParams const&) const = default;
};

struct Schedule {
  std::uint32_t coarsest_iterations = 400;
  double level_work = 30000000.0;
  std::uint32_t min_iterations = 20;
  std::uint32_t max_iterations = 250;
  std::uint32_t skip_finest = 0;
  bool operator==(Schedule const&) const = default;
};

struct MultilevelParams {
  ForceParams force;
  CoarsenParams coarsen;
  Schedule schedule;
  bool operator==(MultilevelParams const&) const = default;
};

// Start positions of the SNAP-tFDP and graph-NE epochs. The alternatives are
// numbered pmds = 0, random = 1.
struct SnapInit {
  enum class Kind : std::uint8_t { Pmds = 0, Random = 1 };
  Kind kind = Kind::Pmds;
  // Pmds only: the pivot count; absent lets the engine choose (128, or 50 above
  // a million nodes).
  std::optional<std::uint64_t> pivots;
  bool operator==(SnapInit const&) const = default;
};

// Shared by SNAP-tFDP and graph-NE. `negatives` is the number of negative
// samples drawn per visited entry in each epoch (the epoch kernel draws that
// many for every entry it visits).
struct SnapParams {
  std::uint32_t epochs = 50;
  std::uint32_t negatives = 3;
  double alpha = 0.1;
  double beta = 8.0;
  SnapInit init;
  std::uint64_t gpu_min_nodes = 20000;
  bool deterministic = false;
  bool ne = false;
  double exaggeration = 12.0;
  double exaggeration_share = 0.25;
  double initial_step = 1.0;
  bool operator==(SnapParams const&) const = default;
};

enum class RadialRole : std::uint8_t { OutShare = 0, Depth = 1 };
std::string_view radial_role_name(RadialRole r);

struct CommunityParams {
  std::string partition = "leiden";
  float spread = 1.25f;
  std::uint32_t sgd_epochs = 60;
  bool hyperbolic = false;
  std::uint64_t snap_min_nodes = 2000;
  std::optional<RadialRole> radial;
  float radial_strength = 0.7f;
  bool operator==(CommunityParams const&) const = default;
};

// The algorithm with its tuning. SNAP-tFDP and graph-NE share one record, so
// the tag is kept beside the content rather than derived from its type.
class AlgorithmParams {
 public:
  enum class Kind : std::uint8_t { Multilevel = 0, SnapTfdp = 1, GraphNe = 2, CommunityFirst = 3 };

  AlgorithmParams() : kind_(Kind::Multilevel), content_(MultilevelParams{}) {}
  static AlgorithmParams multilevel(MultilevelParams p) { return AlgorithmParams(Kind::Multilevel, std::move(p)); }
  static AlgorithmParams snap_tfdp(SnapParams p) { return AlgorithmParams(Kind::SnapTfdp, std::move(p)); }
  static AlgorithmParams graph_ne(SnapParams p) { return AlgorithmParams(Kind::GraphNe, std::move(p)); }
  static AlgorithmParams community_first(CommunityParams p) {
    return AlgorithmParams(Kind::CommunityFirst, std::move(p));
  }

  Kind kind() const { return kind_; }
  AlgorithmId id() const { return static_cast<AlgorithmId>(kind_); }
  std::string_view tag() const { return algorithm_id_name(id()); }

  // The content of the matching alternative, or null for another one.
  MultilevelParams const* as_multilevel() const { return std::get_if<MultilevelParams>(&content_); }
  MultilevelParams* as_multilevel() { return std::get_if<MultilevelParams>(&content_); }
  SnapParams const* as_snap() const { return std::get_if<SnapParams>(&content_); }
  SnapParams* as_snap() { return std::get_if<SnapParams>(&content_); }
  CommunityParams const* as_community() const { return std::get_if<CommunityParams>(&content_); }
  CommunityParams* as_community() { return std::get_if<CommunityParams>(&content_); }

  bool operator==(AlgorithmParams const&) const = default;

 private:
  template <class T>
  AlgorithmParams(Kind k, T content) : kind_(k), content_(std::move(content)) {}
  Kind kind_;
  std::variant<MultilevelParams, SnapParams, CommunityParams> content_;
};

struct FringeParams {
  bool strip_leaves = false;
  bool strip_connectors = false;
  std::optional<std::string> leaf_order;
  std::uint64_t connector_max_degree = 64;
  float leaf_spacing = 0.25f;
  bool operator==(FringeParams const&) const = default;
};

struct AnchorParams {
  std::optional<std::string> bundle;
  std::string slot;
  double weight = 0.0;
  bool operator==(AnchorParams const&) const = default;
};

struct CategoryAnchor {
  std::string property;
  float strength = 0.0f;
  bool operator==(CategoryAnchor const&) const = default;
};

// The canvas, in pixels, the packing of components is made for: the
// components take its shape, so that a picture of that shape has no empty
// bands. The positions stay the picture the canvas shows; a render of
// another shape fits them as they are. Absent: 1600 × 1200.
struct PackCanvas {
  std::uint32_t width = 1600;
  std::uint32_t height = 1200;
  bool operator==(PackCanvas const&) const = default;
};

struct LayoutParams {
  std::uint64_t seed = 1;
  std::optional<std::string> weight_field;
  std::uint64_t small_component = 64;
  AlgorithmParams algorithm;
  FringeParams fringe;
  std::optional<std::string> slot_name;
  std::optional<AnchorParams> anchor;
  std::optional<CategoryAnchor> category_anchor;
  std::optional<PackCanvas> canvas;
  bool operator==(LayoutParams const&) const = default;
};

// The readers check JSON types only; the multilevel driver needs a schedule
// whose iteration range is not reversed. Validation error otherwise.
core::Status check_schedule(Schedule const& s);

// The tuning defaults of an algorithm; "imported" gives the multilevel ones.
AlgorithmParams default_algorithm_params(AlgorithmId id);

// The default request for an algorithm: seed 1, small components up to 64
// nodes, the algorithm's defaults, the fringe defaults, nothing optional set.
LayoutParams layout_params_for_algorithm(AlgorithmId id);

}  // namespace orbel::store
