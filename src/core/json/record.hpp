#pragma once
// Declarative record descriptions: a record's key list, from which its text
// reader, value reader, two text writers and value builder follow.
//
//   struct FileEntry { std::uint64_t bytes = 0; std::uint64_t checksum = 0; };
//   template <> struct orbel::json::Describe<FileEntry> {
//     static constexpr auto record = json::record<FileEntry>("FileEntry",
//         json::field("bytes", &FileEntry::bytes),
//         json::field("checksum", &FileEntry::checksum));
//   };
//
// Presence of a key:
//   - required (the default for non-optional members): missing fails with
//     "missing field `k`";
//   - optional (the default for std::optional members): missing or null reads
//     as absent; absent is written as null unless `.skip_when(...)` or
//     `.skip_when_absent()` leaves it out;
//   - defaulted (`.or_default()` or `.defaults_to(fn)`): a missing key takes the
//     default; an explicit null goes to the member's reader (and so fails for a
//     non-optional member).
// Array form (the values in key-list order): when the array ends early a key
// with an array default (`.array_default(fn)` / `.array_or_default()`, declared
// apart from the object default) takes it; the first other key fails with
// "invalid length {position}, expected struct Name with N elements". Extra
// elements: "trailing characters" from text, invalid length "fewer elements
// in array" from a value tree, "N elements in sequence" from the buffered form.
// Unknown keys are skipped unseen, or refused with `.deny_unknown_fields()`
// ("unknown field `k`, expected ..."). A known key given twice fails with
// "duplicate field `k`".
//
// The record type must be default-constructible; members not yet read keep
// their initial values until the whole record has been read.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/json/codec.hpp"

namespace orbel::json {

enum class Presence : std::uint8_t { Required, Optional, Defaulted };

namespace detail {
template <class M>
struct is_optional : std::false_type {};
template <class M>
struct is_optional<std::optional<M>> : std::true_type {};
}  // namespace detail

template <class Owner, class M, class C>
struct Field {
  using owner_type = Owner;
  using member_type = M;
  using codec = C;

  std::string_view name;
  M Owner::*member;
  Presence presence = detail::is_optional<M>::value ? Presence::Optional : Presence::Required;
  M (*object_default)() = nullptr;
  M (*positional_default)() = nullptr;
  bool (*skip)(const M&) = nullptr;

  // A missing key takes fn() (or M{}); null is still read by the member's reader.
  constexpr Field defaults_to(M (*fn)()) const {
    Field f = *this;
    f.presence = Presence::Defaulted;
    f.object_default = fn;
    return f;
  }
  constexpr Field or_default() const { return defaults_to(+[]() { return M{}; }); }
  // In the array form, a missing trailing element takes fn() (or M{}).
  constexpr Field array_default(M (*fn)()) const {
    Field f = *this;
    f.positional_default = fn;
    return f;
  }
  constexpr Field array_or_default() const { return array_default(+[]() { return M{}; }); }
  // Must be present even when the member is optional (null still reads as absent).
  constexpr Field required() const {
    Field f = *this;
    f.presence = Presence::Required;
    return f;
  }
  // The writers and the builder leave the key out when pred(value) holds.
  constexpr Field skip_when(bool (*pred)(const M&)) const {
    Field f = *this;
    f.skip = pred;
    return f;
  }
  // An optional member is left out while it holds nothing.
  constexpr Field skip_when_absent() const
    requires detail::is_optional<M>::value
  {
    return skip_when(+[](const M& m) { return !m.has_value(); });
  }
};

// A field read and written by the member type's own codec.
template <class Owner, class M>
constexpr Field<Owner, M, Codec<M>> field(std::string_view name, M Owner::*member) {
  return {name, member};
}
// A field with a codec of its own (for example UsizeCodec).
template <class C, class Owner, class M>
constexpr Field<Owner, M, C> field_with(std::string_view name, M Owner::*member) {
  return {name, member};
}

template <class T, class... Fields>
struct RecordDesc {
  static constexpr std::size_t kCount = sizeof...(Fields);

  std::string_view name;
  std::tuple<Fields...> fields;
  std::array<std::string_view, sizeof...(Fields)> names;
  bool deny_unknown = false;
  // Replace "struct Name" and "struct Name with N elements" (variant records
  // use "struct variant Union::Name ...").
  std::string_view expected_override;
  std::string_view positional_override;

  constexpr RecordDesc deny_unknown_fields() const {
    RecordDesc d = *this;
    d.deny_unknown = true;
    return d;
  }
  constexpr RecordDesc expecting(std::string_view object_text, std::string_view positional_text) const {
    RecordDesc d = *this;
    d.expected_override = object_text;
    d.positional_override = positional_text;
    return d;
  }
  std::string expected() const {
    return expected_override.empty() ? "struct " + std::string(name) : std::string(expected_override);
  }
  std::string positional_expected() const {
    return positional_override.empty() ? msg::struct_with_elements(name, kCount) : std::string(positional_override);
  }
};

template <class T, class... Fields>
constexpr RecordDesc<T, Fields...> record(std::string_view name, Fields... fields) {
  return RecordDesc<T, Fields...>{name, std::tuple<Fields...>{fields...}, {fields.name...}, false, {}, {}};
}

template <class T>
concept DescribedRecord = requires { Describe<T>::record; };

namespace detail {

template <std::size_t I = 0, class Tuple, class F>
constexpr void for_each_field(const Tuple& t, F&& f) {
  if constexpr (I < std::tuple_size_v<Tuple>) {
    f(std::get<I>(t), std::integral_constant<std::size_t, I>{});
    for_each_field<I + 1>(t, std::forward<F>(f));
  }
}

// Calls f(field) for the field at runtime index i; returns false when i is out of range.
template <std::size_t I = 0, class Tuple, class F>
bool with_field(const Tuple& t, std::size_t i, F&& f) {
  if constexpr (I < std::tuple_size_v<Tuple>) {
    if (i == I) {
      f(std::get<I>(t));
      return true;
    }
    return with_field<I + 1>(t, i, std::forward<F>(f));
  } else {
    return false;
  }
}

template <std::size_t N>
std::size_t find_name(const std::array<std::string_view, N>& names, std::string_view key) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == key) return i;
  return N;
}

}  // namespace detail

// The codec of a described record.
template <class T, const auto& D>
struct RecordCodecOf {
  static constexpr std::size_t N = std::remove_cvref_t<decltype(D)>::kCount;

  // After all keys of the object form: defaults, absents and the first missing
  // required key. `on_missing` builds the error for a missing key name.
  template <class OnMissing>
  static Status finish_object(T& out, const std::array<bool, N>& seen, OnMissing&& on_missing) {
    Status status;
    detail::for_each_field(D.fields, [&](const auto& f, auto idx) {
      if (!status || seen[idx]) return;
      switch (f.presence) {
        case Presence::Required: status = std::unexpected(on_missing(f.name)); break;
        case Presence::Optional: out.*(f.member) = {}; break;
        case Presence::Defaulted: out.*(f.member) = f.object_default(); break;
      }
    });
    return status;
  }

  // Array form ran out at position `from`: array defaults, or invalid length.
  template <class OnShort>
  static Status finish_short(T& out, std::size_t from, OnShort&& on_short) {
    Status status;
    detail::for_each_field(D.fields, [&](const auto& f, auto idx) {
      if (!status || idx < from) return;
      if (f.positional_default) out.*(f.member) = f.positional_default();
      else status = std::unexpected(on_short(idx));
    });
    return status;
  }

  // ---- text ----
  static Result<T> read(Reader& r) {
    static const std::string expected = D.expected();
    auto kind = r.begin_record(expected);
    if (!kind) return std::unexpected(std::move(kind).error());
    T out{};
    if (*kind == Reader::Kind::Object) {
      std::array<bool, N> seen{};
      for (;;) {
        auto k = r.next_key();
        if (!k) return std::unexpected(std::move(k).error());
        if (!*k) break;
        const std::size_t i = detail::find_name(D.names, **k);
        if (i == N) {
          if (D.deny_unknown) return std::unexpected(r.error_at_key(msg::unknown_field(**k, D.names)));
          if (auto s = r.skip_value(); !s) return std::unexpected(std::move(s).error());
          continue;
        }
        if (seen[i]) return std::unexpected(r.error_at_key(msg::duplicate_field(D.names[i])));
        seen[i] = true;
        Status st;
        detail::with_field(D.fields, i, [&](const auto& f) {
          using F = std::remove_cvref_t<decltype(f)>;
          auto v = F::codec::read(r);
          if (!v) st = std::unexpected(std::move(v).error());
          else out.*(f.member) = std::move(*v);
        });
        if (!st) return std::unexpected(std::move(st).error());
      }
      auto fin = finish_object(out, seen, [&](std::string_view key) { return r.error_at_last(msg::missing_field(key)); });
      if (!fin) return std::unexpected(std::move(fin).error());
      return out;
    }
    // Array form.
    Status st;
    bool ended = false;
    std::size_t at = 0;
    detail::for_each_field(D.fields, [&](const auto& f, auto idx) {
      if (!st || ended) return;
      auto more = r.next_element();
      if (!more) { st = std::unexpected(std::move(more).error()); return; }
      if (!*more) { ended = true; at = idx; return; }
      using F = std::remove_cvref_t<decltype(f)>;
      auto v = F::codec::read(r);
      if (!v) st = std::unexpected(std::move(v).error());
      else out.*(f.member) = std::move(*v);
    });
    if (!st) return std::unexpected(std::move(st).error());
    if (ended) {
      auto fin = finish_short(out, at, [&](std::size_t pos) {
        return r.error_at_last(msg::invalid_length(pos, D.positional_expected()));
      });
      if (!fin) return std::unexpected(std::move(fin).error());
      return out;
    }
    if (auto s = r.end_fixed_array(); !s) return std::unexpected(std::move(s).error());
    return out;
  }

  // ---- value ----
  static Result<T> read(const Value& v, const ValueRoute& route) {
    if (auto* o = v.as_object()) return read_object(*o, route);
    if (auto* a = v.as_array()) return read_array(*a, route);
    return std::unexpected(value_invalid_type(v, D.expected(), route));
  }

  // `skip` names a key that belongs to an enclosing reader (a union's tag)
  // and is passed over.
  static Result<T> read_object(const Object& o, const ValueRoute& route, std::string_view skip = {}) {
    T out{};
    std::array<bool, N> seen{};
    for (const auto& [key, x] : o) {
      if (!skip.empty() && key == skip) continue;
      const std::size_t i = detail::find_name(D.names, key);
      if (i == N) {
        if (D.deny_unknown) return std::unexpected(JsonError{msg::unknown_field(key, D.names)});
        continue;
      }
      if (seen[i]) return std::unexpected(JsonError{msg::duplicate_field(D.names[i])});
      seen[i] = true;
      Status st;
      detail::with_field(D.fields, i, [&](const auto& f) {
        using F = std::remove_cvref_t<decltype(f)>;
        auto r = F::codec::read(x, route);
        if (!r) st = std::unexpected(std::move(r).error());
        else out.*(f.member) = std::move(*r);
      });
      if (!st) return std::unexpected(std::move(st).error());
    }
    auto fin = finish_object(out, seen, [](std::string_view key) { return JsonError{msg::missing_field(key)}; });
    if (!fin) return std::unexpected(std::move(fin).error());
    return out;
  }

  static Result<T> read_array(std::span<const Value> a, const ValueRoute& route) {
    T out{};
    Status st;
    detail::for_each_field(D.fields, [&](const auto& f, auto idx) {
      if (!st || idx >= a.size()) return;
      using F = std::remove_cvref_t<decltype(f)>;
      auto r = F::codec::read(a[idx], route);
      if (!r) st = std::unexpected(std::move(r).error());
      else out.*(f.member) = std::move(*r);
    });
    if (!st) return std::unexpected(std::move(st).error());
    if (a.size() < N) {
      auto fin = finish_short(out, a.size(), [&](std::size_t pos) {
        return JsonError{msg::invalid_length(pos, D.positional_expected())};
      });
      if (!fin) return std::unexpected(std::move(fin).error());
      return out;
    }
    if (a.size() > N) {
      if (route.source == ValueRoute::Source::Tree)
        return std::unexpected(JsonError{msg::invalid_length(a.size(), "fewer elements in array")});
      return std::unexpected(JsonError{msg::invalid_length(a.size(), msg::elements_in_sequence(N))});
    }
    return out;
  }

  // ---- writers ----
  // The entries alone, for records whose object also holds other keys (a tag).
  static void write_fields(Writer& w, const T& v) {
    detail::for_each_field(D.fields, [&](const auto& f, auto) {
      const auto& m = v.*(f.member);
      if (f.skip && f.skip(m)) return;
      w.key(f.name);
      using F = std::remove_cvref_t<decltype(f)>;
      F::codec::write(w, m);
    });
  }
  static void write(Writer& w, const T& v) {
    w.begin_object();
    write_fields(w, v);
    w.end_object();
  }
  static void build_fields(Object& o, const T& v) {
    detail::for_each_field(D.fields, [&](const auto& f, auto) {
      const auto& m = v.*(f.member);
      if (f.skip && f.skip(m)) return;
      using F = std::remove_cvref_t<decltype(f)>;
      o.set(std::string(f.name), F::codec::build(m));
    });
  }
  static Value build(const T& v) {
    Object o;
    build_fields(o, v);
    return Value(std::move(o));
  }
};

template <DescribedRecord T>
struct Codec<T> : RecordCodecOf<T, Describe<T>::record> {};

}  // namespace orbel::json
