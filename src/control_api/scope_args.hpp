#pragma once
// The arguments of scope creation: which nodes (ScopeSource) and which edges
// (EdgeChoice) are frozen into a scope.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/json.hpp"

namespace orbel::control_api {

namespace scope_source {
struct All {
  bool operator==(const All&) const = default;
};
// The applied display filters at a view revision (not the camera rectangle).
struct Display {
  bool operator==(const Display&) const = default;
};
struct Selection {
  bool operator==(const Selection&) const = default;
};
// Original node identifiers, matched exactly.
struct Nodes {
  std::vector<std::string> ids;
  bool operator==(const Nodes&) const = default;
};
}  // namespace scope_source
using ScopeSource = std::variant<scope_source::All, scope_source::Display, scope_source::Selection, scope_source::Nodes>;

namespace edge_choice {
// Every edge with both endpoints in scope.
struct All {
  bool operator==(const All&) const = default;
};
// The live view's edge selection at the expected revision.
struct Display {
  bool operator==(const Display&) const = default;
};
// An explicit selection; the window texts are RFC 3339 or decimal
// microseconds since the epoch, half-open [from, to).
struct Selector {
  std::optional<std::vector<std::string>> types;
  std::optional<std::string> window_from;
  std::optional<std::string> window_to;
  std::optional<float> min_weight;
  bool operator==(const Selector&) const = default;
};
}  // namespace edge_choice
using EdgeChoice = std::variant<edge_choice::All, edge_choice::Display, edge_choice::Selector>;

struct ScopeCreateArgs {
  std::string session_id;
  ScopeSource source;
  EdgeChoice edges;
  std::optional<std::uint64_t> expected_view_revision;
  bool operator==(const ScopeCreateArgs&) const = default;
};

}  // namespace orbel::control_api

namespace orbel::json {

template <>
struct Describe<control_api::scope_source::Nodes> {
  using T = control_api::scope_source::Nodes;
  static constexpr auto record = json::record<T>("Nodes", json::field("ids", &T::ids))
                                     .deny_unknown_fields()
                                     .expecting("struct variant ScopeSource::Nodes",
                                                "struct variant ScopeSource::Nodes with 1 element");
};
template <>
struct Describe<control_api::ScopeSource> {
  static constexpr auto tagged =
      json::tagged<control_api::ScopeSource>("ScopeSource", "kind", {"all", "display", "selection", "nodes"})
          .allow_index_tag();
};

template <>
struct Describe<control_api::edge_choice::Selector> {
  using T = control_api::edge_choice::Selector;
  static constexpr auto record =
      json::record<T>("Selector", json::field("types", &T::types).array_or_default(),
                      json::field("window_from", &T::window_from).array_or_default(),
                      json::field("window_to", &T::window_to).array_or_default(),
                      json::field("min_weight", &T::min_weight).array_or_default())
          .deny_unknown_fields()
          .expecting("struct variant EdgeChoice::Selector", "struct variant EdgeChoice::Selector with 4 elements");
};
template <>
struct Describe<control_api::EdgeChoice> {
  static constexpr auto tagged =
      json::tagged<control_api::EdgeChoice>("EdgeChoice", "kind", {"all", "display", "selector"}).allow_index_tag();
};

template <>
struct Describe<control_api::ScopeCreateArgs> {
  using T = control_api::ScopeCreateArgs;
  static constexpr auto record =
      json::record<T>("ScopeCreateArgs", json::field("session_id", &T::session_id),
                      json::field("source", &T::source), json::field("edges", &T::edges),
                      json::field("expected_view_revision", &T::expected_view_revision).array_or_default())
          .deny_unknown_fields();
};

}  // namespace orbel::json
