/*
 * Declares the argument structs of a read-only query together with the JSON descriptors that name
 * their members on the wire. QueryArgs carries two ids and one Query, whose active alternative
 * says which of four query shapes was asked for, and all four shapes point at columns through
 * ColumnRef. The structs only hold data: they compare member by member and check neither ranges
 * nor whether an id or column exists. Each struct has a Describe specialisation further down in
 * orbel::json, so a change to a member usually needs a matching change to its field entry.
 */
#pragma once
// The arguments of a read-only query, and the value types that queries share
// with view patches: column references, sort orders, display-filter
// conditions and the two direction enums.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "analysis/direction.hpp"
#include "core/json/json.hpp"

namespace orbel::control_api {

// Edge direction of the graph views; this module adds only its wire names
// "out", "in", "both".
using Direction = analysis::Direction;

// Which edges a degree counts. Note the order differs from Direction's.
enum class DegreeDirection : std::uint8_t { In, Out, Total };

namespace column_ref {
// A node property declared in the dataset schema.
struct Property {
  std::string name;
  bool operator==(const Property&) const = default;
};
// A column of a stored analysis result; none means its primary column.
struct Result {
  std::string result_id;
  // Unset and set-but-empty are different values and compare unequal.
  std::optional<std::string> column;
  bool operator==(const Result&) const = default;
};
// A degree over the whole dataset (not the scope).
struct Degree {
  DegreeDirection direction = DegreeDirection::In;
  bool operator==(const Degree&) const = default;
};
}  // namespace column_ref
using ColumnRef = std::variant<column_ref::Property, column_ref::Result, column_ref::Degree>;

// A default-built OrderBy holds a Property with an empty name, because a std::variant starts out
// in its first alternative; code that builds one by hand must set column.
struct OrderBy {
  ColumnRef column;
  bool descending = false;
  bool operator==(const OrderBy&) const = default;
};

// One display-filter condition, kept as given: the operator and field are
// checked when the view edit is applied.
struct FilterPredicate {
  std::string field;
  std::string op;
  std::string value;
  bool operator==(const FilterPredicate&) const = default;
};

namespace query {
// The struct permits id and label to be both set or both absent, so code that runs the query has
// to handle each combination.
struct Node {
  std::optional<std::string> id;
  std::optional<std::string> label;
  std::vector<ColumnRef> columns;
  bool operator==(const Node&) const = default;
};
// The initialiser of direction serves code that builds the struct; the descriptor does not mark
// that member or_default, as it does TopK's ascending. Leaving limit or offset unset stays
// distinct from giving 0.
struct Neighbors {
  std::string id;
  Direction direction = Direction::Out;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint64_t> offset;
  std::optional<ColumnRef> order_by;
  bool operator==(const Neighbors&) const = default;
};
// Continuation goes by a string cursor here, where Neighbors takes a numeric offset.
struct Table {
  std::vector<ColumnRef> columns;
  std::optional<OrderBy> order_by;
  std::optional<std::uint32_t> limit;
  std::optional<std::string> cursor;
  bool operator==(const Table&) const = default;
};
// k is kept as given, with no bound set by this type, and include adds columns without affecting
// which column ranks the rows.
struct TopK {
  ColumnRef column;
  std::uint32_t k = 0;
  bool ascending = false;
  std::vector<ColumnRef> include;
  bool operator==(const TopK&) const = default;
};
}  // namespace query
using Query = std::variant<query::Node, query::Neighbors, query::Table, query::TopK>;

// The query is a nested object with its own tag, as in
// {"session_id":"s","scope_id":"c","query":{"kind":"table","columns":[]}}; the tag does not sit
// beside the two ids.
struct QueryArgs {
  std::string session_id;
  std::string scope_id;
  Query query;
  bool operator==(const QueryArgs&) const = default;
};

}  // namespace orbel::control_api

namespace orbel::json {

// An explicit specialisation must be declared before anything instantiates the template for that
// type, so enums and element types come before the records and unions that contain them. Keep that
// order when adding a type.
template <>
struct Describe<analysis::Direction> {
  static constexpr auto choice = json::choices<analysis::Direction>(
      "Direction", {json::alt("out", analysis::Direction::Out), json::alt("in", analysis::Direction::In),
                    json::alt("both", analysis::Direction::Both)});
};

// Each wire word is paired with its enumerator by name, so the words do not depend on the order in
// which the enum lists its values.
template <>
struct Describe<control_api::DegreeDirection> {
  using D = control_api::DegreeDirection;
  static constexpr auto choice = json::choices<D>(
      "DegreeDirection", {json::alt("in", D::In), json::alt("out", D::Out), json::alt("total", D::Total)});
};

template <>
struct Describe<control_api::column_ref::Property> {
  using T = control_api::column_ref::Property;
  // The second expecting text states how many fields the record has, 1 here and 5 for Neighbors,
  // so it must be edited whenever a field is added or removed.
  static constexpr auto record = json::record<T>("Property", json::field("name", &T::name))
                                     .deny_unknown_fields()
                                     .expecting("struct variant ColumnRef::Property",
                                                "struct variant ColumnRef::Property with 1 element");
};
template <>
struct Describe<control_api::column_ref::Result> {
  using T = control_api::column_ref::Result;
  static constexpr auto record =
      json::record<T>("Result", json::field("result_id", &T::result_id),
                      json::field("column", &T::column).array_or_default())
          .deny_unknown_fields()
          .expecting("struct variant ColumnRef::Result", "struct variant ColumnRef::Result with 2 elements");
};
template <>
struct Describe<control_api::column_ref::Degree> {
  using T = control_api::column_ref::Degree;
  static constexpr auto record = json::record<T>("Degree", json::field("direction", &T::direction))
                                     .deny_unknown_fields()
                                     .expecting("struct variant ColumnRef::Degree",
                                                "struct variant ColumnRef::Degree with 1 element");
};
template <>
struct Describe<control_api::ColumnRef> {
  // The names go by position with the alternatives of ColumnRef: "property" is index 0, "result" 1
  // and "degree" 2. Reordering one list without the other would decode a tag into the wrong
  // struct.
  static constexpr auto tagged =
      json::tagged<control_api::ColumnRef>("ColumnRef", "kind", {"property", "result", "degree"}).allow_index_tag();
};

template <>
struct Describe<control_api::OrderBy> {
  using T = control_api::OrderBy;
  // Only column has to be given: {"column":{"kind":"degree","direction":"in"}} yields descending
  // == false.
  static constexpr auto record =
      json::record<T>("OrderBy", json::field("column", &T::column),
                      json::field("descending", &T::descending).or_default().array_or_default())
          .deny_unknown_fields();
};

template <>
struct Describe<control_api::FilterPredicate> {
  using T = control_api::FilterPredicate;
  // value is a string member even when the condition compares numbers, so a threshold of 5 travels
  // as "5".
  static constexpr auto record =
      json::record<T>("FilterPredicate", json::field("field", &T::field), json::field("op", &T::op),
                      json::field("value", &T::value))
          .deny_unknown_fields();
};

template <>
struct Describe<control_api::query::Node> {
  using T = control_api::query::Node;
  static constexpr auto record =
      json::record<T>("Node", json::field("id", &T::id).array_or_default(),
                      json::field("label", &T::label).array_or_default(),
                      json::field("columns", &T::columns).or_default().array_or_default())
          .deny_unknown_fields()
          .expecting("struct variant Query::Node", "struct variant Query::Node with 3 elements");
};
template <>
struct Describe<control_api::query::Neighbors> {
  using T = control_api::query::Neighbors;
  static constexpr auto record =
      json::record<T>("Neighbors", json::field("id", &T::id), json::field("direction", &T::direction),
                      json::field("limit", &T::limit).array_or_default(),
                      json::field("offset", &T::offset).array_or_default(),
                      json::field("order_by", &T::order_by).array_or_default())
          .deny_unknown_fields()
          .expecting("struct variant Query::Neighbors", "struct variant Query::Neighbors with 5 elements");
};
template <>
struct Describe<control_api::query::Table> {
  using T = control_api::query::Table;
  static constexpr auto record =
      json::record<T>("Table", json::field("columns", &T::columns),
                      json::field("order_by", &T::order_by).array_or_default(),
                      json::field("limit", &T::limit).array_or_default(),
                      json::field("cursor", &T::cursor).array_or_default())
          .deny_unknown_fields()
          .expecting("struct variant Query::Table", "struct variant Query::Table with 4 elements");
};
template <>
struct Describe<control_api::query::TopK> {
  using T = control_api::query::TopK;
  // For example {"kind":"top_k","column":{"kind":"degree","direction":"in"},"k":10} gives k == 10,
  // ascending == false and an empty include.
  static constexpr auto record =
      json::record<T>("TopK", json::field("column", &T::column), json::field("k", &T::k),
                      json::field("ascending", &T::ascending).or_default().array_or_default(),
                      json::field("include", &T::include).or_default().array_or_default())
          .deny_unknown_fields()
          .expecting("struct variant Query::TopK", "struct variant Query::TopK with 4 elements");
};
template <>
struct Describe<control_api::Query> {
  // As with ColumnRef, these names must stay in the order of the variant's alternatives.
  static constexpr auto tagged =
      json::tagged<control_api::Query>("Query", "kind", {"node", "neighbors", "table", "top_k"}).allow_index_tag();
};

template <>
struct Describe<control_api::QueryArgs> {
  using T = control_api::QueryArgs;
  static constexpr auto record =
      json::record<T>("QueryArgs", json::field("session_id", &T::session_id),
                      json::field("scope_id", &T::scope_id), json::field("query", &T::query))
          .deny_unknown_fields();
};

}  // namespace orbel::json
