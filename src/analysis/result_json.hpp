#pragma once
// The JSON descriptions of a result's status and of a column's entity, shared
// by meta.json and by the control API, which reports stored results to agents
// in the same form.
//
//   status: {"state":"completed"}, {"state":"not-converged","residual":0.5,"iterations":200}
//           (a residual that is not finite is null and reads back as NaN),
//           {"state":"partial","reason":"time budget"}
//   entity: "node", "edge", "other"

#include <limits>

#include "analysis/result.hpp"
#include "core/json/json.hpp"

namespace orbel::analysis::detail {

// A float stored as null when it was not finite; null reads back as NaN.
struct NullableF64Codec {
  static json::Result<double> read(json::Reader& r) {
    auto n = r.read_null();
    if (!n) return std::unexpected(std::move(n).error());
    if (*n) return std::numeric_limits<double>::quiet_NaN();
    return r.read_f64("f64");
  }
  static json::Result<double> read(json::Value const& v, json::ValueRoute const& route) {
    if (v.is_null()) return std::numeric_limits<double>::quiet_NaN();
    return json::Codec<double>::read(v, route);
  }
  static void write(json::Writer& w, double v) { w.f64(v); }
  static json::Value build(double v) { return json::Value(v); }
};

}  // namespace orbel::analysis::detail

namespace orbel::json {

template <>
struct Describe<orbel::analysis::ColumnEntity> {
  using E = orbel::analysis::ColumnEntity;
  static constexpr auto choice =
      json::choices<E>("ColumnEntity", {json::alt("node", E::Node), json::alt("edge", E::Edge), json::alt("other", E::Other)});
};

template <>
struct Describe<orbel::analysis::result_status::NotConverged> {
  using T = orbel::analysis::result_status::NotConverged;
  static constexpr auto record = json::record<T>(
      "NotConverged", json::field_with<orbel::analysis::detail::NullableF64Codec>("residual", &T::residual),
      json::field("iterations", &T::iterations));
};

template <>
struct Describe<orbel::analysis::result_status::Partial> {
  using T = orbel::analysis::result_status::Partial;
  static constexpr auto record = json::record<T>("Partial", json::field("reason", &T::reason));
};

template <>
struct Describe<orbel::analysis::ResultStatus> {
  static constexpr auto tagged =
      json::tagged<orbel::analysis::ResultStatus>("ResultStatus", "state", {"completed", "not-converged", "partial"});
};

}  // namespace orbel::json
