/*
 * Maps the layout enums to their texts and back, and supplies the default tuning for a chosen
 * algorithm. One table, indexed by the number of an AlgorithmId, serves the lookups in both
 * directions. A default request is built by taking the tuning for the id and leaving the other
 * fields at their member initializers.
 */
#include "store/layout/params.hpp"

#include <array>

#include <fmt/format.h>

namespace orbel::store {

namespace {
// The order must follow the enumerator values 0 to 4, because both lookups cast between index and
// id; swapping two entries would change the meaning of stored names.
constexpr std::array<std::string_view, 5> kAlgorithmNames = {
    "multilevel", "snap-tfdp", "graph-ne", "community-first", "imported"};
}  // namespace

std::string_view algorithm_id_name(AlgorithmId id) {
  auto i = static_cast<std::size_t>(id);
  // An id cast from a number outside the table, such as 5, gives an empty view instead of a read
  // past the array.
  return i < kAlgorithmNames.size() ? kAlgorithmNames[i] : std::string_view{};
}

std::string_view algorithm_display_name(AlgorithmId id) {
  switch (id) {
    case AlgorithmId::Multilevel: return "Multilevel force-directed";
    case AlgorithmId::SnapTfdp: return "SNAP-tFDP";
    case AlgorithmId::GraphNe: return "Graph neighbour embedding";
    case AlgorithmId::CommunityFirst: return "Community-first";
    case AlgorithmId::Imported: return "Imported positions";
  }
  return "";
}

std::optional<AlgorithmId> algorithm_id_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kAlgorithmNames.size(); ++i) {
    if (kAlgorithmNames[i] == name) return static_cast<AlgorithmId>(i);
  }
  return std::nullopt;
}

std::string_view repulsion_name(Repulsion r) {
  switch (r) {
    case Repulsion::Unit: return "unit";
    case Repulsion::Linear: return "linear";
    case Repulsion::Fa2: return "fa2";
  }
  return "unit";
}

std::string_view radial_role_name(RadialRole r) {
  return r == RadialRole::Depth ? "depth" : "out-share";
}

AlgorithmParams default_algorithm_params(AlgorithmId id) {
  switch (id) {
    case AlgorithmId::SnapTfdp:
      return AlgorithmParams::snap_tfdp(SnapParams{});
    case AlgorithmId::GraphNe: {
      // Fields not set below keep the SnapParams initializers, for example beta 8.0.
      SnapParams p;
      p.epochs = 0;  // automatic
      p.negatives = 5;
      p.alpha = 1.0;
      p.ne = true;
      return AlgorithmParams::graph_ne(p);
    }
    case AlgorithmId::CommunityFirst:
      return AlgorithmParams::community_first(CommunityParams{});
    case AlgorithmId::Multilevel:
    case AlgorithmId::Imported:
      // AlgorithmParams has no alternative for Imported, so it shares the multilevel result.
      break;
  }
  return AlgorithmParams::multilevel(MultilevelParams{});
}

core::Status check_schedule(Schedule const& s) {
  // Equal limits pass; 251 against 250 is refused.
  if (s.min_iterations > s.max_iterations) {
    return std::unexpected(core::CoreError::validation(fmt::format(
        "schedule: min_iterations {} is above max_iterations {}", s.min_iterations, s.max_iterations)));
  }
  return {};
}

LayoutParams layout_params_for_algorithm(AlgorithmId id) {
  LayoutParams p;
  p.algorithm = default_algorithm_params(id);
  return p;
}

}  // namespace orbel::store
