#pragma once
// JSON forms of the layout request records.
//
// Three forms of one record:
//   - compact text in declared key order, f32 in its shortest 32-bit text
//     (`layout_params_to_json`; the request carried in session steps);
//   - the value tree: keys sorted by bytes, f32 widened to f64, non-finite
//     numbers as null (`layout_params_to_value`; the `params` of meta.json);
//   - reading from text (`layout_params_from_json`) with the reader's messages
//     and positions.
// The algorithm record is tagged by "kind" inside its own object; it is read
// whole into the buffered form first, so its content follows the buffered
// rules (integers must be integer literals, f32 rounded through f64, extra
// array elements reported as "N elements in sequence").

#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "store/layout/params.hpp"

namespace orbel::store {

std::string layout_params_to_json(LayoutParams const& p);
json::Result<LayoutParams> layout_params_from_json(std::string_view text);
json::Value layout_params_to_value(LayoutParams const& p);

// The object values of the nested records, for callers that embed them.
json::Value algorithm_params_to_json(AlgorithmParams const& a);
json::Value snap_params_to_json(AlgorithmParams::Kind kind, SnapParams const& s);
json::Value anchor_params_to_json(AnchorParams const& a);
json::Value category_anchor_to_json(CategoryAnchor const& c);

}  // namespace orbel::store

namespace orbel::json {

template <>
struct Describe<store::Repulsion> {
  static constexpr auto choice = json::choices<store::Repulsion>(
      "Repulsion", {json::alt("unit", store::Repulsion::Unit), json::alt("linear", store::Repulsion::Linear),
                    json::alt("fa2", store::Repulsion::Fa2)});
};

template <>
struct Describe<store::RadialRole> {
  static constexpr auto choice = json::choices<store::RadialRole>(
      "RadialRole", {json::alt("out-share", store::RadialRole::OutShare), json::alt("depth", store::RadialRole::Depth)});
};

template <>
struct Describe<store::ForceParams> {
  using T = store::ForceParams;
  static constexpr auto record = json::record<T>(
      "ForceParams", json::field("ka", &T::ka), json::field("kr", &T::kr), json::field("kg", &T::kg),
      json::field("theta", &T::theta), json::field("eps", &T::eps), json::field("cooling", &T::cooling),
      json::field("tol", &T::tol),
      json::field("repulsion", &T::repulsion).or_default().array_or_default());
};

template <>
struct Describe<store::CoarsenParams> {
  using T = store::CoarsenParams;
  static constexpr auto record = json::record<T>(
      "CoarsenParams_", json::field_with<UsizeCodec>("coarsest", &T::coarsest),
      json::field_with<UsizeCodec>("max_levels", &T::max_levels), json::field("min_shrink", &T::min_shrink),
      json::field("storage_factor", &T::storage_factor));
};

template <>
struct Describe<store::Schedule> {
  using T = store::Schedule;
  static constexpr auto record = json::record<T>(
      "Schedule", json::field("coarsest_iterations", &T::coarsest_iterations),
      json::field("level_work", &T::level_work), json::field("min_iterations", &T::min_iterations),
      json::field("max_iterations", &T::max_iterations), json::field("skip_finest", &T::skip_finest));
};

template <>
struct Describe<store::MultilevelParams> {
  using T = store::MultilevelParams;
  static constexpr auto record = json::record<T>("MultilevelParams", json::field("force", &T::force),
                                                 json::field("coarsen", &T::coarsen),
                                                 json::field("schedule", &T::schedule));
};

// "pmds" (with `pivots`) or "random", tagged by "kind"; the tag may also be
// the variant index 0 or 1.
template <>
struct Codec<store::SnapInit> {
  static Result<store::SnapInit> read(Reader& r);
  static Result<store::SnapInit> read(Value const& v, ValueRoute const& route);
  static void write(Writer& w, store::SnapInit const& s);
  static Value build(store::SnapInit const& s);
};

template <>
struct Describe<store::SnapParams> {
  using T = store::SnapParams;
  static constexpr auto record = json::record<T>(
      "SnapParams", json::field("epochs", &T::epochs), json::field("negatives", &T::negatives),
      json::field("alpha", &T::alpha), json::field("beta", &T::beta), json::field("init", &T::init),
      json::field_with<UsizeCodec>("gpu_min_nodes", &T::gpu_min_nodes),
      json::field("deterministic", &T::deterministic), json::field("ne", &T::ne).or_default().array_or_default(),
      json::field("exaggeration", &T::exaggeration)
          .defaults_to(+[] { return 12.0; })
          .array_default(+[] { return 12.0; }),
      json::field("exaggeration_share", &T::exaggeration_share)
          .defaults_to(+[] { return 0.25; })
          .array_default(+[] { return 0.25; }),
      json::field("initial_step", &T::initial_step)
          .defaults_to(+[] { return 1.0; })
          .array_default(+[] { return 1.0; }));
};

template <>
struct Describe<store::CommunityParams> {
  using T = store::CommunityParams;
  static constexpr auto record = json::record<T>(
      "CommunityParams", json::field("partition", &T::partition), json::field("spread", &T::spread),
      json::field("sgd_epochs", &T::sgd_epochs), json::field("hyperbolic", &T::hyperbolic),
      json::field_with<UsizeCodec>("snap_min_nodes", &T::snap_min_nodes),
      json::field("radial", &T::radial).array_or_default(),
      json::field("radial_strength", &T::radial_strength)
          .defaults_to(+[] { return 0.7f; })
          .array_default(+[] { return 0.7f; }));
};

// Tagged by "kind" ("multilevel", "snap-tfdp", "graph-ne", "community-first")
// beside the content's keys; "kind" is written first.
template <>
struct Codec<store::AlgorithmParams> {
  static Result<store::AlgorithmParams> read(Reader& r);
  static Result<store::AlgorithmParams> read(Value const& v, ValueRoute const& route);
  static void write(Writer& w, store::AlgorithmParams const& a);
  static Value build(store::AlgorithmParams const& a);
};

template <>
struct Describe<store::FringeParams> {
  using T = store::FringeParams;
  static constexpr auto record = json::record<T>(
      "FringeParams", json::field("strip_leaves", &T::strip_leaves).or_default().array_or_default(),
      json::field("strip_connectors", &T::strip_connectors).or_default().array_or_default(),
      json::field("leaf_order", &T::leaf_order).array_or_default(),
      json::field_with<UsizeCodec>("connector_max_degree", &T::connector_max_degree)
          .defaults_to(+[] { return std::uint64_t{64}; })
          .array_default(+[] { return std::uint64_t{64}; }),
      json::field("leaf_spacing", &T::leaf_spacing)
          .defaults_to(+[] { return 0.25f; })
          .array_default(+[] { return 0.25f; }));
};

template <>
struct Describe<store::AnchorParams> {
  using T = store::AnchorParams;
  static constexpr auto record = json::record<T>("AnchorParams", json::field("bundle", &T::bundle),
                                                 json::field("slot", &T::slot), json::field("weight", &T::weight));
};

template <>
struct Describe<store::CategoryAnchor> {
  using T = store::CategoryAnchor;
  static constexpr auto record = json::record<T>("CategoryAnchor", json::field("property", &T::property),
                                                 json::field("strength", &T::strength));
};

template <>
struct Describe<store::PackCanvas> {
  using T = store::PackCanvas;
  static constexpr auto record =
      json::record<T>("PackCanvas", json::field("width", &T::width), json::field("height", &T::height));
};

template <>
struct Describe<store::LayoutParams> {
  using T = store::LayoutParams;
  static constexpr auto record = json::record<T>(
      "LayoutParams", json::field("seed", &T::seed), json::field("weight_field", &T::weight_field),
      json::field_with<UsizeCodec>("small_component", &T::small_component),
      json::field("algorithm", &T::algorithm)
          .defaults_to(+[] { return store::default_algorithm_params(store::AlgorithmId::Multilevel); })
          .array_default(+[] { return store::default_algorithm_params(store::AlgorithmId::Multilevel); }),
      json::field("fringe", &T::fringe).or_default().array_or_default(),
      json::field("slot_name", &T::slot_name).array_or_default(),
      json::field("anchor", &T::anchor).array_or_default(),
      json::field("category_anchor", &T::category_anchor).array_or_default(),
      json::field("canvas", &T::canvas).array_or_default());
};

}  // namespace orbel::json
