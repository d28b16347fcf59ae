#pragma once
// The metadata of a stored layout slot (meta.json, one `LayoutMeta`) and the
// bundle's active slot (active.json, one `Active`).
//
// Written pretty in field order with no final newline; `bounds` one number per
// line in the shortest f32 text, non-finite numbers as null. Read by the
// common record rules: any key order, unknown keys skipped, duplicates and
// missing required keys refused, only white space after the record.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "store/layout/params.hpp"

namespace orbel::store {

struct LayoutMeta {
  std::string name;
  std::string algorithm;  // one-line description of the method as run
  AlgorithmId algorithm_id = AlgorithmId::Multilevel;
  std::string slot;  // empty: the default slot name of algorithm_id
  bool stochastic = false;
  std::uint32_t version = 2;
  std::string dataset_id;  // the dataset revision the positions belong to
  json::Value projection;
  json::Value params;  // the request's value tree
  std::uint64_t components = 0;
  std::uint64_t largest_component = 0;
  json::Value giant;
  // min x, min y, max x, max y over the finite coordinates; with none,
  // (+inf, +inf, -inf, -inf), written as nulls and read back as those values.
  std::array<float, 4> bounds{};
  std::string coordinate_system;
  double wall_seconds = 0.0;
  std::string status;
  std::string backend;
  json::Value fringe;  // null when nothing was stripped
  // [width, height] in px of the default canvas's top left corner that the
  // component packing kept free of nodes for the legend; null without a
  // packing (one component) or from a layout that did not say (then the
  // default legend's 420 × 300).
  json::Value free_corner;
  // The closed set of fields and roles the positions were made from, taken
  // when the slot was stored (tokens of core/reads.hpp: field names,
  // "role:weight", "input:unknown"; never a result or a layout). Absent in
  // a slot stored before the record: what it was made from is not known.
  std::optional<std::vector<std::string>> lineage;

  bool operator==(LayoutMeta const&) const = default;
};

struct Active {
  std::string slot;
  bool operator==(Active const&) const = default;
};

// [min x, min y, max x, max y] over the finite coordinates of f32 pairs.
std::array<float, 4> layout_bounds(std::span<std::array<float, 2> const> positions);

// The whole text of a meta.json / active.json; errors carry line and column.
json::Result<LayoutMeta> parse_layout_meta(std::string_view text);
json::Result<Active> read_active_record(std::string_view text);
json::Result<AlgorithmId> read_algorithm_id(std::string_view text);

// The file texts (pretty, field order, no final newline). They fail only when
// a text cannot be expressed, which these records never contain.
json::Result<std::string> layout_meta_to_text(LayoutMeta const& meta);
json::Result<std::string> active_to_text(Active const& active);

// The value tree: keys sorted, bounds widened to f64, non-finite as null.
json::Value layout_meta_to_value(LayoutMeta const& meta);

}  // namespace orbel::store

namespace orbel::json {

// One of the five algorithm names; anything but a string is "variant identifier".
template <>
struct Codec<store::AlgorithmId> {
  static Result<store::AlgorithmId> read(Reader& r);
  static Result<store::AlgorithmId> read(Value const& v, ValueRoute const& route);
  static void write(Writer& w, store::AlgorithmId id) { w.string(store::algorithm_id_name(id)); }
  static Value build(store::AlgorithmId id) { return Value(store::algorithm_id_name(id)); }
};

// Four f32 numbers; null reads as the matching non-finite start value of
// `layout_bounds` (+inf for the minima, -inf for the maxima).
struct BoundsCodec {
  using T = std::array<float, 4>;
  static Result<T> read(Reader& r);
  static Result<T> read(Value const& v, ValueRoute const& route);
  static void write(Writer& w, T const& b) {
    w.begin_array();
    for (float f : b) w.f32(f);
    w.end_array();
  }
  static Value build(T const& b) {
    Value::Array a;
    for (float f : b) a.push_back(Value(f));
    return Value(std::move(a));
  }
};

template <>
struct Describe<store::LayoutMeta> {
  using T = store::LayoutMeta;
  static constexpr auto record = json::record<T>(
      "LayoutMeta", json::field("name", &T::name), json::field("algorithm", &T::algorithm),
      json::field("algorithm_id", &T::algorithm_id)
          .defaults_to(+[] { return store::AlgorithmId::Multilevel; })
          .array_default(+[] { return store::AlgorithmId::Multilevel; }),
      json::field("slot", &T::slot).or_default().array_or_default(),
      json::field("stochastic", &T::stochastic).or_default().array_or_default(),
      json::field("version", &T::version), json::field("dataset_id", &T::dataset_id),
      json::field("projection", &T::projection), json::field("params", &T::params),
      json::field("components", &T::components), json::field("largest_component", &T::largest_component),
      json::field("giant", &T::giant), json::field_with<BoundsCodec>("bounds", &T::bounds),
      json::field("coordinate_system", &T::coordinate_system), json::field("wall_seconds", &T::wall_seconds),
      json::field("status", &T::status), json::field("backend", &T::backend),
      json::field("fringe", &T::fringe).or_default().array_or_default(),
      json::field("free_corner", &T::free_corner).or_default().array_or_default(),
      json::field("lineage", &T::lineage).skip_when_absent().array_or_default());
};

template <>
struct Describe<store::Active> {
  static constexpr auto record = json::record<store::Active>("Active", json::field("slot", &store::Active::slot));
};

}  // namespace orbel::json
