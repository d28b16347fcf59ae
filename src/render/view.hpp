#pragma once
// The other view records every layer holds in memory: filter predicates, the
// edge view, a composition's scope and the camera.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orbel::render {

// What a filter predicate compares. `name` is a property name (Prop) or a
// result reference "<result>" or "<result>/<column>" (Analysis), else empty.
// Degree counts both rows (out + in): the one degree of an undirected dataset.
struct Field {
  enum class Kind : std::uint8_t { Prop, Analysis, InDegree, OutDegree, Degree };
  Kind kind = Kind::Prop;
  std::string name;
  bool operator==(Field const&) const = default;
};

enum class PredicateOp : std::uint8_t { Eq, Ne, Lt, Le, Gt, Ge, Contains, IsNull, NotNull };

struct Predicate {
  Field field;
  PredicateOp op = PredicateOp::Eq;
  std::string value;  // the operand as text, read by the field's kind
  bool operator==(Predicate const&) const = default;
};

// Half-open interval [from, to) of edge times in microseconds.
using TimeWindow = std::pair<std::int64_t, std::int64_t>;

struct EdgeView {
  std::optional<TimeWindow> window;    // none: no time window
  std::optional<TimeWindow> baseline;  // none: no comparison
  std::optional<std::vector<std::string>> types;  // none: every edge type
  bool operator==(EdgeView const&) const = default;
};

struct Scope {
  std::vector<Predicate> filters;
  EdgeView edges;
  bool operator==(Scope const&) const = default;
};

struct Camera {
  std::array<double, 2> center{};
  double zoom = 1.0;
  bool operator==(Camera const&) const = default;
};

}  // namespace orbel::render
