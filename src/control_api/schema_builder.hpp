#pragma once
// JSON Schema (draft 2020-12) of the control API's records, built from the
// same json::Describe descriptors that drive their readers and writers.
//
// What a descriptor gives: field names and order, member types, whether a
// field is required, left out on writing or defaulted, and whether the record
// refuses unknown keys (closed). What the schema side adds: the description
// texts (schema_description) and, for a union, whether its alternatives are
// closed (taken from its alternatives' records).
//
// Forms:
//   - primitives inline ("string", "boolean", number with format double/float,
//     integer with format uint32/uint64 and minimum 0), any value `true`;
//   - lists, fixed arrays, maps from text and optional values inline;
//   - records, enumerations and unions are definitions under $defs, named by
//     their descriptor name (a second type with a taken name gets 2, 3, ...)
//     and referenced as "#/$defs/Name";
//   - a property is required exactly when its member is not optional, has no
//     default and is always written; a field whose reader has a default and
//     which is always written carries that default (null, [], {} or false);
//   - every object keeps its keys in ascending byte order (json::Object), while
//     `required`, `enum`, `oneOf` and `anyOf` keep insertion order.
// Nothing is cached: one builder serves one document.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/json.hpp"

namespace orbel::control_api {

// The description of `member` of `owner` (empty when it has none). An owner is
// a descriptor name ("ScopeCreateArgs"), or "Union:tag" for an alternative of
// a tagged union ("Query:table"); the empty member is the owner's own text, and
// for an enumeration the member is the value ("Direction", "out").
std::string_view schema_description(std::string_view owner, std::string_view member);

inline constexpr std::string_view kMetaSchemaId = "https://json-schema.org/draft/2020-12/schema";

// A definition body written by hand, for the few types whose written form is
// not a descriptor (specialised beside the builder's users).
template <class T>
struct SchemaBody {};

namespace schema_detail {
using json::detail::is_optional;
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct fixed_array : std::false_type {};
template <class T, std::size_t N>
struct fixed_array<std::array<T, N>> : std::true_type {
  using elem = T;
  static constexpr std::size_t size = N;
};
template <class T>
struct is_text_map : std::false_type {};
template <class T>
struct is_text_map<std::map<std::string, T>> : std::true_type {};

template <class T>
concept HandBody = requires { SchemaBody<T>::name; };
}  // namespace schema_detail

class SchemaBuilder {
 public:
  // Where descriptions come from (owner, member) -> text; tests pass their own.
  using Describer = std::string_view (*)(std::string_view owner, std::string_view member);
  explicit SchemaBuilder(Describer describe = &schema_description) : describe_(describe) {}

  std::string_view description(std::string_view owner, std::string_view member) const {
    return describe_(owner, member);
  }

  // ---- schema values -------------------------------------------------------------
  static json::Value type_schema(std::string_view type);
  // `type` "object"; a closed record also gets `additionalProperties` false.
  static json::Value record_schema(bool closed);
  // Puts the property (replacing one of that name) and, unless optional,
  // appends its name to `required`.
  static void add_property(json::Value& schema, std::string_view name, bool optional, json::Value property);
  // Puts a non-empty text under key; `true` becomes {} first.
  static void add_text(json::Value& schema, std::string_view key, std::string_view text);
  static json::Object& as_object(json::Value& schema);
  static json::Value allow_null(json::Value schema);
  static json::Value string_constant(std::string_view text);
  static void tag_alternative(json::Value& schema, std::string_view tag, std::string_view value, bool closed);
  // An enumeration: a plain `enum`, or `oneOf` with the undescribed values
  // first when some values have descriptions.
  json::Value enumeration(std::string_view name, std::span<const std::string_view> values) const;
  // "#/$defs/" + name, escaped as a JSON pointer fragment.
  static std::string reference_text(std::string_view name);

  // ---- uses of types ---------------------------------------------------------------
  // The schema for one use of T: an inline form, or a reference to T's
  // definition (built on first use).
  template <class T>
  json::Value subschema();

  // A definition kind by hand: `body` runs once per document.
  template <class Body>
  json::Value definition(std::type_index identity, std::string_view name, Body&& body);

  // The body of a described record; `owner` keys its descriptions. A root
  // record's body is run directly, never as a definition.
  template <class T>
  json::Value record_body(std::string_view owner);
  template <class T>
  json::Value record_body() {
    return record_body<T>(json::Describe<T>::record.name);
  }

  // ---- the document root -------------------------------------------------------------
  void push_root(std::type_index identity) { root_stack_.push_back(identity); }
  void pop_root() { root_stack_.pop_back(); }
  // Adds `title` when absent, `$schema`, and `$defs` when any definition was made.
  json::Value finish_document(json::Value root, std::string_view title);

 private:
  template <class V>
  json::Value tagged_body();
  template <class E>
  json::Value enum_body();

  std::string take_name(std::type_index identity, std::string_view name);

  Describer describe_;
  json::Object definitions_;
  std::map<std::type_index, std::string> names_by_type_;
  std::set<std::string, std::less<>> used_names_;
  std::set<std::type_index> in_progress_;
  std::vector<std::type_index> root_stack_;
};

// ---- templates ---------------------------------------------------------------------

template <class Body>
json::Value SchemaBuilder::definition(std::type_index identity, std::string_view name, Body&& body) {
  if (!root_stack_.empty() && root_stack_.back() == identity) {
    json::Object self;
    self.set("$ref", json::Value("#"));
    return json::Value(std::move(self));
  }
  const std::string n = take_name(identity, name);
  json::Object ref;
  ref.set("$ref", json::Value(reference_text(n)));
  if (definitions_.find(n) != nullptr) return json::Value(std::move(ref));
  definitions_.set(n, json::Value(false));  // placeholder while the body runs
  in_progress_.insert(identity);
  json::Value schema = body();
  in_progress_.erase(identity);
  definitions_.set(n, std::move(schema));
  return json::Value(std::move(ref));
}

template <class T>
json::Value SchemaBuilder::subschema() {
  namespace sd = schema_detail;
  if constexpr (sd::HandBody<T>) {
    return definition(typeid(T), SchemaBody<T>::name, [&] { return SchemaBody<T>::body(*this); });
  } else if constexpr (std::is_same_v<T, std::string>) {
    return type_schema("string");
  } else if constexpr (std::is_same_v<T, bool>) {
    return type_schema("boolean");
  } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>) {
    json::Object o;
    o.set("type", json::Value("number"));
    o.set("format", json::Value(std::is_same_v<T, double> ? "double" : "float"));
    return json::Value(std::move(o));
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    json::Object o;
    o.set("type", json::Value("integer"));
    o.set("format", json::Value(sizeof(T) <= 4 ? "uint32" : "uint64"));
    o.set("minimum", json::Value(std::uint64_t{0}));
    return json::Value(std::move(o));
  } else if constexpr (std::is_same_v<T, json::Value>) {
    return json::Value(true);
  } else if constexpr (std::is_same_v<T, json::Object>) {
    json::Object o;
    o.set("type", json::Value("object"));
    o.set("additionalProperties", json::Value(true));
    return json::Value(std::move(o));
  } else if constexpr (sd::is_text_map<T>::value) {
    json::Object o;
    o.set("type", json::Value("object"));
    o.set("additionalProperties", subschema<typename T::mapped_type>());
    return json::Value(std::move(o));
  } else if constexpr (sd::is_optional<T>::value) {
    return allow_null(subschema<typename T::value_type>());
  } else if constexpr (sd::is_vector<T>::value) {
    json::Object o;
    o.set("type", json::Value("array"));
    o.set("items", subschema<typename T::value_type>());
    return json::Value(std::move(o));
  } else if constexpr (sd::fixed_array<T>::value) {
    json::Object o;
    o.set("type", json::Value("array"));
    o.set("items", subschema<typename sd::fixed_array<T>::elem>());
    o.set("minItems", json::Value(std::uint64_t{sd::fixed_array<T>::size}));
    o.set("maxItems", json::Value(std::uint64_t{sd::fixed_array<T>::size}));
    return json::Value(std::move(o));
  } else if constexpr (json::DescribedRecord<T>) {
    return definition(typeid(T), json::Describe<T>::record.name, [&] { return record_body<T>(); });
  } else if constexpr (json::DescribedTagged<T>) {
    return definition(typeid(T), json::Describe<T>::tagged.name, [&] { return tagged_body<T>(); });
  } else if constexpr (json::DescribedEnumChoice<T>) {
    return definition(typeid(T), json::Describe<T>::choice.name, [&] { return enum_body<T>(); });
  } else {
    static_assert(sizeof(T) == 0, "this type has no schema form");
  }
}

template <class T>
json::Value SchemaBuilder::record_body(std::string_view owner) {
  const auto& d = json::Describe<T>::record;
  json::Value schema = record_schema(d.deny_unknown);
  json::detail::for_each_field(d.fields, [&](const auto& f, auto) {
    using F = std::remove_cvref_t<decltype(f)>;
    using M = typename F::member_type;
    json::Value property = subschema<M>();
    add_text(property, "description", description(owner, f.name));
    const bool defaulted = f.presence == json::Presence::Defaulted || f.positional_default != nullptr;
    if (defaulted && f.skip == nullptr) {
      const M value = f.presence == json::Presence::Defaulted ? f.object_default() : f.positional_default();
      as_object(property).set("default", json::Codec<M>::build(value));
    }
    const bool optional = schema_detail::is_optional<M>::value || defaulted || f.skip != nullptr || f.presence != json::Presence::Required;
    add_property(schema, f.name, optional, std::move(property));
  });
  add_text(schema, "description", description(owner, {}));
  return schema;
}

template <class V>
json::Value SchemaBuilder::tagged_body() {
  const auto& d = json::Describe<V>::tagged;
  // Closed when the alternatives' records refuse unknown keys.
  const bool closed = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (false || ... || [] {
      using A = std::variant_alternative_t<I, V>;
      if constexpr (std::is_empty_v<A>) return false;
      else return json::Describe<A>::record.deny_unknown;
    }());
  }(std::make_index_sequence<std::variant_size_v<V>>{});
  json::Value::Array alternatives;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          using A = std::variant_alternative_t<I, V>;
          const std::string owner = std::string(d.name) + ":" + std::string(d.names[I]);
          json::Value alt;
          if constexpr (std::is_empty_v<A>) alt = type_schema("null");
          else alt = record_body<A>(owner);
          tag_alternative(alt, d.tag, d.names[I], closed);
          add_text(alt, "description", description(owner, {}));
          alternatives.push_back(std::move(alt));
        }(),
        ...);
  }(std::make_index_sequence<std::variant_size_v<V>>{});
  json::Object o;
  o.set("oneOf", json::Value(std::move(alternatives)));
  json::Value schema(std::move(o));
  add_text(schema, "description", description(d.name, {}));
  return schema;
}

template <class E>
json::Value SchemaBuilder::enum_body() {
  const auto& d = json::Describe<E>::choice;
  return enumeration(d.name, std::span<const std::string_view>(d.names.data(), d.names.size()));
}

}  // namespace orbel::control_api
