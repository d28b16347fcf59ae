#pragma once
// Named choices and tagged records.
//
// A named choice is a field whose value is one of a fixed list of alternatives.
// An alternative without data is written as its name ("Linear"); one that
// carries a value as a one-key object ({"NodeProperty":"age"}).
//
//   enum class ScaleKind { Linear, Log };
//   template <> struct orbel::json::Describe<ScaleKind> {
//     static constexpr auto choice = json::choices<ScaleKind>("ScaleKind",
//         {json::alt("Linear", ScaleKind::Linear), json::alt("Log", ScaleKind::Log)});
//   };
//
// Alternatives that carry data use a std::variant whose types are either
// empty structs (no data) or structs with one member `value` (the data):
//
//   struct Degree {};  struct NodeProperty { std::string value; };
//   using Source = std::variant<Degree, NodeProperty>;
//   template <> struct orbel::json::Describe<Source> {
//     static constexpr auto choice = json::variant_choices<Source>("Source", {"Degree", "NodeProperty"});
//   };
//
// A tagged record tells its alternatives apart by a key inside the same
// object ("kind"); it is a std::variant of empty structs (alternatives without
// keys) and described records:
//
//   template <> struct orbel::json::Describe<PropType> {
//     static constexpr auto tagged = json::tagged<PropType>("PropType", "kind",
//         {"bool", "i64", ..., "timestamp"});      // .allow_index_tag() for 0 <= i < N
//   };
//
// Its reader first reads the whole value in the buffered form, takes the tag
// from wherever it stands in the object (or the first element of an array),
// then reads the rest as the alternative's record. Written with the tag first.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/json/codec.hpp"
#include "core/json/record.hpp"

namespace orbel::json {

// ---- shared message helpers -------------------------------------------------

namespace detail {
JsonError unit_variant_needs_data();  // "invalid type: unit variant, expected newtype variant"

// Reads an alternative's name from text in either form: a string, or a one-key
// object. For the object form `open_object` is set and the reader stands
// before the key's value; the caller reads the value and then calls
// close_choice_object.
struct ChoiceName {
  std::string name;
  bool object_form = false;
};
Result<ChoiceName> read_choice_name(Reader& r);
Status close_choice_object(Reader& r);
// Reads the null (no data) of an object-form alternative.
Status read_choice_unit(Reader& r);

// From a value: the alternative name and, for the object form, the value under it.
struct ValueChoice {
  std::string_view name;
  const Value* inner = nullptr;  // null for the text form
};
Result<ValueChoice> value_choice(const Value& v, const ValueRoute& route);
// The value of an object-form alternative without data must be null (or an
// empty object in the buffered form).
Status value_choice_unit(const Value& inner, const ValueRoute& route);
}  // namespace detail

// ---- choices of plain alternatives (a C++ enum) -------------------------------

template <class E>
struct Alt {
  std::string_view name;
  E value;
};
template <class E>
constexpr Alt<E> alt(std::string_view name, E value) {
  return {name, value};
}

template <class E, std::size_t N>
struct ChoiceDesc {
  std::string_view name;
  std::array<std::string_view, N> names;
  std::array<E, N> values;
};

template <class E, std::size_t N>
constexpr ChoiceDesc<E, N> choices(std::string_view name, const Alt<E> (&alts)[N]) {
  ChoiceDesc<E, N> d{name, {}, {}};
  for (std::size_t i = 0; i < N; ++i) {
    d.names[i] = alts[i].name;
    d.values[i] = alts[i].value;
  }
  return d;
}

template <class E>
concept DescribedEnumChoice = std::is_enum_v<E> && requires { Describe<E>::choice; };

template <class E, const auto& D>
struct EnumChoiceCodec {
  static std::optional<E> lookup(std::string_view name) {
    for (std::size_t i = 0; i < D.names.size(); ++i)
      if (D.names[i] == name) return D.values[i];
    return std::nullopt;
  }
  static std::string_view name_of(E v) {
    for (std::size_t i = 0; i < D.names.size(); ++i)
      if (D.values[i] == v) return D.names[i];
    return {};
  }
  static Result<E> read(Reader& r) {
    auto n = detail::read_choice_name(r);
    if (!n) return std::unexpected(std::move(n).error());
    auto e = lookup(n->name);
    if (!e) return std::unexpected(r.error_at_last(msg::unknown_variant(n->name, D.names)));
    if (n->object_form) {
      if (auto s = detail::read_choice_unit(r); !s) return std::unexpected(std::move(s).error());
      if (auto s = detail::close_choice_object(r); !s) return std::unexpected(std::move(s).error());
    }
    return *e;
  }
  static Result<E> read(const Value& v, const ValueRoute& route) {
    auto c = detail::value_choice(v, route);
    if (!c) return std::unexpected(std::move(c).error());
    auto e = lookup(c->name);
    if (!e) return std::unexpected(JsonError{msg::unknown_variant(c->name, D.names)});
    if (c->inner) {
      if (auto s = detail::value_choice_unit(*c->inner, route); !s) return std::unexpected(std::move(s).error());
    }
    return *e;
  }
  static void write(Writer& w, E v) { w.string(name_of(v)); }
  static Value build(E v) { return Value(name_of(v)); }
};

template <DescribedEnumChoice E>
struct Codec<E> : EnumChoiceCodec<E, Describe<E>::choice> {};

// ---- choices whose alternatives may carry data (a std::variant) ---------------

template <class V, std::size_t N>
struct VariantChoiceDesc {
  std::string_view name;
  std::array<std::string_view, N> names;
};
template <class V, std::size_t N>
constexpr VariantChoiceDesc<V, N> variant_choices(std::string_view name, const std::string_view (&names)[N]) {
  static_assert(std::variant_size_v<V> == N, "one name per alternative");
  VariantChoiceDesc<V, N> d{name, {}};
  for (std::size_t i = 0; i < N; ++i) d.names[i] = names[i];
  return d;
}

template <class V>
concept DescribedVariantChoice = requires { Describe<V>::choice; } && !std::is_enum_v<V>;

namespace detail {
template <class A>
constexpr bool kCarries = !std::is_empty_v<A>;

template <class V, std::size_t I = 0, class F>
auto visit_index(std::size_t i, F&& f) -> decltype(f(std::integral_constant<std::size_t, 0>{})) {
  if constexpr (I + 1 < std::variant_size_v<V>) {
    if (i != I) return visit_index<V, I + 1>(i, std::forward<F>(f));
  }
  return f(std::integral_constant<std::size_t, I>{});
}
}  // namespace detail

template <class V, const auto& D>
struct VariantChoiceCodec {
  static std::size_t lookup(std::string_view name) { return detail::find_name(D.names, name); }

  static Result<V> read(Reader& r) {
    auto n = detail::read_choice_name(r);
    if (!n) return std::unexpected(std::move(n).error());
    const std::size_t i = lookup(n->name);
    if (i == D.names.size()) return std::unexpected(r.error_at_last(msg::unknown_variant(n->name, D.names)));
    auto out = detail::visit_index<V>(i, [&](auto idx) -> Result<V> {
      using A = std::variant_alternative_t<idx, V>;
      if constexpr (detail::kCarries<A>) {
        if (!n->object_form) return std::unexpected(r.error_at_last(detail::unit_variant_needs_data().message));
        using M = decltype(A::value);
        auto x = Codec<M>::read(r);
        if (!x) return std::unexpected(std::move(x).error());
        return V(std::in_place_index<idx>, A{std::move(*x)});
      } else {
        if (n->object_form) {
          if (auto s = detail::read_choice_unit(r); !s) return std::unexpected(std::move(s).error());
        }
        return V(std::in_place_index<idx>);
      }
    });
    if (!out) return out;
    if (n->object_form) {
      if (auto s = detail::close_choice_object(r); !s) return std::unexpected(std::move(s).error());
    }
    return out;
  }

  static Result<V> read(const Value& v, const ValueRoute& route) {
    auto c = detail::value_choice(v, route);
    if (!c) return std::unexpected(std::move(c).error());
    const std::size_t i = lookup(c->name);
    if (i == D.names.size()) return std::unexpected(JsonError{msg::unknown_variant(c->name, D.names)});
    return detail::visit_index<V>(i, [&](auto idx) -> Result<V> {
      using A = std::variant_alternative_t<idx, V>;
      if constexpr (detail::kCarries<A>) {
        if (!c->inner) return std::unexpected(detail::unit_variant_needs_data());
        using M = decltype(A::value);
        auto x = Codec<M>::read(*c->inner, route);
        if (!x) return std::unexpected(std::move(x).error());
        return V(std::in_place_index<idx>, A{std::move(*x)});
      } else {
        if (c->inner) {
          if (auto s = detail::value_choice_unit(*c->inner, route); !s) return std::unexpected(std::move(s).error());
        }
        return V(std::in_place_index<idx>);
      }
    });
  }

  static void write(Writer& w, const V& v) {
    std::visit(
        [&](const auto& a) {
          using A = std::remove_cvref_t<decltype(a)>;
          const std::string_view name = D.names[v.index()];
          if constexpr (detail::kCarries<A>) {
            w.begin_object();
            w.key(name);
            Codec<decltype(A::value)>::write(w, a.value);
            w.end_object();
          } else {
            w.string(name);
          }
        },
        v);
  }
  static Value build(const V& v) {
    return std::visit(
        [&](const auto& a) -> Value {
          using A = std::remove_cvref_t<decltype(a)>;
          const std::string_view name = D.names[v.index()];
          if constexpr (detail::kCarries<A>) {
            Object o;
            o.set(std::string(name), Codec<decltype(A::value)>::build(a.value));
            return Value(std::move(o));
          } else {
            return Value(name);
          }
        },
        v);
  }
};

template <DescribedVariantChoice V>
struct Codec<V> : VariantChoiceCodec<V, Describe<V>::choice> {};

// ---- tagged records -------------------------------------------------------------

template <class V, std::size_t N>
struct TaggedDesc {
  std::string_view name;  // "PropType": expectation "internally tagged enum PropType"
  std::string_view tag;   // "kind"
  std::array<std::string_view, N> names;
  bool index_tag = false;  // an integer 0 <= i < N also selects an alternative

  constexpr TaggedDesc allow_index_tag() const {
    TaggedDesc d = *this;
    d.index_tag = true;
    return d;
  }
  std::string expected() const { return "internally tagged enum " + std::string(name); }
};
template <class V, std::size_t N>
constexpr TaggedDesc<V, N> tagged(std::string_view name, std::string_view tag, const std::string_view (&names)[N]) {
  static_assert(std::variant_size_v<V> == N, "one name per alternative");
  TaggedDesc<V, N> d{name, tag, {}, false};
  for (std::size_t i = 0; i < N; ++i) d.names[i] = names[i];
  return d;
}

template <class V>
concept DescribedTagged = requires { Describe<V>::tagged; };

namespace detail {
// The alternative selected by a tag value, or the error for it.
Result<std::size_t> tag_index(const Value& tag, std::span<const std::string_view> names, bool index_tag,
                              const ValueRoute& route);
}  // namespace detail

template <class V, const auto& D>
struct TaggedCodec {
  static constexpr std::size_t N = std::variant_size_v<V>;

  static Result<V> read(Reader& r) {
    auto buffered = r.read_buffered();
    if (!buffered) return std::unexpected(std::move(buffered).error());
    auto out = read(*buffered, kBufferedTextRoute);
    // Failures inside the buffered content point at the value's last byte.
    if (!out) return std::unexpected(r.error_at_last(std::move(out).error().message));
    return out;
  }

  static Result<V> read(const Value& v, const ValueRoute& route) {
    if (auto* o = v.as_object()) {
      // The tag first, wherever it stands; the other entries are then read
      // in place as the alternative's record, which passes over the tag.
      std::optional<std::size_t> which;
      for (const auto& [key, x] : *o) {
        if (key != D.tag) continue;
        if (which) return std::unexpected(JsonError{msg::duplicate_field(D.tag)});
        auto i = detail::tag_index(x, D.names, D.index_tag, route);
        if (!i) return std::unexpected(std::move(i).error());
        which = *i;
      }
      if (!which) return std::unexpected(JsonError{msg::missing_field(D.tag)});
      return detail::visit_index<V>(*which, [&](auto idx) -> Result<V> {
        using A = std::variant_alternative_t<idx, V>;
        if constexpr (std::is_empty_v<A>) {
          return V(std::in_place_index<idx>);
        } else {
          auto a = Codec<A>::read_object(*o, route, D.tag);
          if (!a) return std::unexpected(std::move(a).error());
          return V(std::in_place_index<idx>, std::move(*a));
        }
      });
    }
    if (auto* arr = v.as_array()) {
      if (arr->empty()) return std::unexpected(JsonError{msg::missing_field(D.tag)});
      auto i = detail::tag_index((*arr)[0], D.names, D.index_tag, route);
      if (!i) return std::unexpected(std::move(i).error());
      const std::span<const Value> rest(arr->data() + 1, arr->size() - 1);
      return detail::visit_index<V>(*i, [&](auto idx) -> Result<V> {
        using A = std::variant_alternative_t<idx, V>;
        if constexpr (std::is_empty_v<A>) {
          if (!rest.empty())
            return std::unexpected(JsonError{msg::invalid_length(rest.size(), msg::elements_in_sequence(0))});
          return V(std::in_place_index<idx>);
        } else {
          auto a = Codec<A>::read_array(rest, ValueRoute{ValueRoute::Source::Buffered, route.style});
          if (!a) return std::unexpected(std::move(a).error());
          return V(std::in_place_index<idx>, std::move(*a));
        }
      });
    }
    return std::unexpected(value_invalid_type(v, D.expected(), route));
  }

  static void write(Writer& w, const V& v) {
    w.begin_object();
    w.key(D.tag);
    w.string(D.names[v.index()]);
    std::visit(
        [&](const auto& a) {
          using A = std::remove_cvref_t<decltype(a)>;
          if constexpr (!std::is_empty_v<A>) Codec<A>::write_fields(w, a);
        },
        v);
    w.end_object();
  }
  static Value build(const V& v) {
    Object o;
    o.set(std::string(D.tag), Value(D.names[v.index()]));
    std::visit(
        [&](const auto& a) {
          using A = std::remove_cvref_t<decltype(a)>;
          if constexpr (!std::is_empty_v<A>) Codec<A>::build_fields(o, a);
        },
        v);
    return Value(std::move(o));
  }
};

template <DescribedTagged V>
struct Codec<V> : TaggedCodec<V, Describe<V>::tagged> {};

}  // namespace orbel::json
