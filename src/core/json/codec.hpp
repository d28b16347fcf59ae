#pragma once
// Codecs: how one C++ type is read from text, read from a value, written by a
// text writer and built into a value tree.
//
// A codec is a type with four static functions:
//   static Result<T> read(Reader&);                       // from text
//   static Result<T> read(const Value&, const ValueRoute&); // from a value
//   static void write(Writer&, const T&);                 // pretty or compact
//   static Value build(const T&);                         // value builder
// `Codec<T>` is the codec used for a field of type T. Built in: bool, the
// integer widths (u8..u64, i8..i64), float (f32 rules), double (f64 rules),
// std::string, std::optional, std::vector, std::array of numbers,
// std::pair of integers, std::map keyed by text or by a 32-bit index (a
// repeated key keeps the later value), Value itself, and every type with a
// `Describe<T>` (records, named choices, tagged records; see record.hpp and
// choice.hpp). A field may name another codec, e.g. `UsizeCodec` for a
// memory-size count.

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json/error.hpp"
#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "core/unicode_space.hpp"

namespace orbel::json {

// How a value (not text) is being read: from a value tree (the value builder's
// tree, tool arguments) or from the buffered form (a tagged record's content),
// and which description table names offending values.
struct ValueRoute {
  enum class Source : std::uint8_t { Tree, Buffered };
  Source source = Source::Tree;
  Style style = Style::Protocol;
  constexpr bool operator==(const ValueRoute&) const = default;
};
inline constexpr ValueRoute kTreeRoute{ValueRoute::Source::Tree, Style::Protocol};
inline constexpr ValueRoute kBufferedTextRoute{ValueRoute::Source::Buffered, Style::Text};
inline constexpr ValueRoute kBufferedProtocolRoute{ValueRoute::Source::Buffered, Style::Protocol};

// What a value holds, for the messages.
Found found_of(const Value& v);
inline JsonError value_invalid_type(const Value& v, std::string_view expected, const ValueRoute& route) {
  return JsonError{msg::invalid_type(found_of(v), expected, route.style)};
}
inline JsonError value_invalid_value(const Value& v, std::string_view expected, const ValueRoute& route) {
  return JsonError{msg::invalid_value(found_of(v), expected, route.style)};
}

// Specialised for records, named choices and tagged records (record.hpp, choice.hpp).
template <class T>
struct Describe;

template <class T, class = void>
struct Codec;  // undefined: the type has no JSON form

// ---- booleans -------------------------------------------------------------

template <>
struct Codec<bool> {
  static Result<bool> read(Reader& r) { return r.read_bool("a boolean"); }
  static Result<bool> read(const Value& v, const ValueRoute& route) {
    if (auto* b = v.as_bool()) return *b;
    return std::unexpected(value_invalid_type(v, "a boolean", route));
  }
  static void write(Writer& w, bool b) { w.boolean(b); }
  static Value build(bool b) { return Value(b); }
};

// ---- integers -------------------------------------------------------------

namespace detail {
template <class T>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else return "i64";
}
}  // namespace detail

// An integer of type T named `Name` in messages ("u64", or "usize" for counts
// of memory-size width).
template <class T, const std::string_view& Name>
struct IntCodecNamed {
  static Result<T> read(Reader& r) {
    if constexpr (std::is_unsigned_v<T>) {
      auto v = r.read_unsigned(std::numeric_limits<T>::max(), Name);
      if (!v) return std::unexpected(std::move(v).error());
      return static_cast<T>(*v);
    } else {
      auto v = r.read_signed(std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), Name);
      if (!v) return std::unexpected(std::move(v).error());
      return static_cast<T>(*v);
    }
  }
  static Result<T> read(const Value& v, const ValueRoute& route) {
    if (auto* u = v.as_unsigned()) {
      if (*u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(*u);
      return std::unexpected(value_invalid_value(v, Name, route));
    }
    if (auto* i = v.as_signed()) {
      if constexpr (std::is_signed_v<T>) {
        if (*i >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) return static_cast<T>(*i);
      }
      return std::unexpected(value_invalid_value(v, Name, route));
    }
    return std::unexpected(value_invalid_type(v, Name, route));
  }
  static void write(Writer& w, T v) {
    if constexpr (std::is_unsigned_v<T>) w.u64(v); else w.i64(v);
  }
  static Value build(T v) {
    if constexpr (std::is_unsigned_v<T>) return Value(static_cast<std::uint64_t>(v));
    else return Value(static_cast<std::int64_t>(v));
  }
};

namespace detail {
template <class T>
struct IntNameHolder { static constexpr std::string_view value = int_name<T>(); };
inline constexpr std::string_view kUsizeName = "usize";
}  // namespace detail

template <class T>
using IntCodec = IntCodecNamed<T, detail::IntNameHolder<T>::value>;
using UsizeCodec = IntCodecNamed<std::uint64_t, detail::kUsizeName>;

namespace detail {
template <class T>
using canonical_int = std::conditional_t<
    std::is_unsigned_v<T>,
    std::conditional_t<sizeof(T) == 8, std::uint64_t,
                       std::conditional_t<sizeof(T) == 4, std::uint32_t,
                                          std::conditional_t<sizeof(T) == 2, std::uint16_t, std::uint8_t>>>,
    std::conditional_t<sizeof(T) == 8, std::int64_t,
                       std::conditional_t<sizeof(T) == 4, std::int32_t,
                                          std::conditional_t<sizeof(T) == 2, std::int16_t, std::int8_t>>>>;
}  // namespace detail

// Every integer type maps to its width's codec (std::size_t reads as "u64";
// fields that the messages call "usize" name UsizeCodec).
template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
    : IntCodec<detail::canonical_int<T>> {};

// ---- floats ---------------------------------------------------------------

// Reading from a value: integers convert to the nearest value of the width; a
// 32-bit field given a 64-bit float rounds twice (to 64 bits, then to 32).
template <>
struct Codec<double> {
  static Result<double> read(Reader& r) { return r.read_f64("f64"); }
  static Result<double> read(const Value& v, const ValueRoute& route) {
    if (auto* f = v.as_float()) return *f;
    if (auto* u = v.as_unsigned()) return static_cast<double>(*u);
    if (auto* i = v.as_signed()) return static_cast<double>(*i);
    return std::unexpected(value_invalid_type(v, "f64", route));
  }
  static void write(Writer& w, double v) { w.f64(v); }
  static Value build(double v) { return Value(v); }
};

namespace detail {
// The nearest 32-bit float, infinite beyond its range (a plain conversion of
// an out-of-range double is undefined).
inline float narrow_f32(double d) {
  constexpr double kMax = static_cast<double>(std::numeric_limits<float>::max());
  // Halfway between the largest float and 2^128: from here on the nearest is infinity.
  constexpr double kOverflow = 340282356779733661637539395458142568448.0;
  if (d > kMax || d < -kMax) {
    const double m = d < 0 ? -d : d;
    const float r = m >= kOverflow ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::max();
    return d < 0 ? -r : r;
  }
  return static_cast<float>(d);
}
}  // namespace detail

template <>
struct Codec<float> {
  static Result<float> read(Reader& r) { return r.read_f32("f32"); }
  static Result<float> read(const Value& v, const ValueRoute& route) {
    if (auto* f = v.as_float()) return detail::narrow_f32(*f);
    if (auto* u = v.as_unsigned()) return static_cast<float>(*u);
    if (auto* i = v.as_signed()) return static_cast<float>(*i);
    return std::unexpected(value_invalid_type(v, "f32", route));
  }
  static void write(Writer& w, float v) { w.f32(v); }
  static Value build(float v) { return Value(v); }
};

// ---- text -----------------------------------------------------------------

template <>
struct Codec<std::string> {
  static Result<std::string> read(Reader& r) {
    auto s = r.read_string("a string");
    if (!s) return std::unexpected(std::move(s).error());
    return std::string(*s);
  }
  static Result<std::string> read(const Value& v, const ValueRoute& route) {
    if (auto* s = v.as_string()) return *s;
    return std::unexpected(value_invalid_type(v, "a string", route));
  }
  static void write(Writer& w, const std::string& s) { w.string(s); }
  static Value build(const std::string& s) { return Value(s); }
};

// A file-system path travels as a string; a path that is not UTF-8 cannot be
// written and fails the writer with kPathNotUtf8.
template <>
struct Codec<std::filesystem::path> {
  static Result<std::filesystem::path> read(Reader& r) {
    auto s = r.read_string("path string");
    if (!s) return std::unexpected(std::move(s).error());
    return std::filesystem::path(std::string(*s));
  }
  static Result<std::filesystem::path> read(const Value& v, const ValueRoute& route) {
    if (auto* s = v.as_string()) return std::filesystem::path(*s);
    return std::unexpected(value_invalid_type(v, "path string", route));
  }
  static void write(Writer& w, const std::filesystem::path& p) {
    const std::string& s = p.native();
    if (!core::is_valid_utf8(s)) return w.fail(std::string(kPathNotUtf8));
    w.string(s);
  }
  // The builder cannot fail; a path that is not UTF-8 is kept with its bytes
  // replaced by U+FFFD (callers that must refuse it write text instead).
  static Value build(const std::filesystem::path& p) { return Value(core::lossy_utf8(p.native())); }
};

// ---- free-form values -----------------------------------------------------

template <>
struct Codec<Value> {
  static Result<Value> read(Reader& r) { return r.read_value(); }
  static Result<Value> read(const Value& v, const ValueRoute&) { return v; }
  static void write(Writer& w, const Value& v) { w.value(v); }
  static Value build(const Value& v) { return v; }
};

// An object of free-form values, kept as given in ascending key order (a
// repeated key in text keeps its later value): "a map" when not an object.
// Cheaper than a std::map of values for large parameter objects.
template <>
struct Codec<Object> {
  static Result<Object> read(Reader& r) {
    auto k = r.peek();
    if (!k) return std::unexpected(std::move(k).error());
    if (*k != Reader::Kind::Object) return std::unexpected(r.invalid_type_next("a map"));
    auto v = r.read_value();
    if (!v) return std::unexpected(std::move(v).error());
    return std::move(*v->as_object());
  }
  static Result<Object> read(const Value& v, const ValueRoute& route) {
    if (auto* o = v.as_object()) return *o;
    return std::unexpected(value_invalid_type(v, "a map", route));
  }
  static void write(Writer& w, const Object& o) { w.value(Value(o)); }
  static Value build(const Object& o) { return Value(o); }
};

// ---- optional -------------------------------------------------------------

// null reads as absent; anything else is read by the inner codec. Absent is
// written as null.
template <class Inner, class InnerCodec = Codec<Inner>>
struct OptionalCodec {
  using T = std::optional<Inner>;
  static Result<T> read(Reader& r) {
    auto n = r.read_null();
    if (!n) return std::unexpected(std::move(n).error());
    if (*n) return T{};
    auto v = InnerCodec::read(r);
    if (!v) return std::unexpected(std::move(v).error());
    return T{std::move(*v)};
  }
  static Result<T> read(const Value& v, const ValueRoute& route) {
    if (v.is_null()) return T{};
    auto x = InnerCodec::read(v, route);
    if (!x) return std::unexpected(std::move(x).error());
    return T{std::move(*x)};
  }
  static void write(Writer& w, const T& v) {
    if (v) InnerCodec::write(w, *v); else w.null();
  }
  static Value build(const T& v) { return v ? InnerCodec::build(*v) : Value(); }
};
template <class Inner>
struct Codec<std::optional<Inner>> : OptionalCodec<Inner> {};

// ---- lists ----------------------------------------------------------------

template <class Elem, class ElemCodec = Codec<Elem>>
struct VectorCodec {
  using T = std::vector<Elem>;
  static Result<T> read(Reader& r) {
    if (auto s = r.begin_array("a sequence"); !s) return std::unexpected(std::move(s).error());
    T out;
    for (;;) {
      auto more = r.next_element();
      if (!more) return std::unexpected(std::move(more).error());
      if (!*more) return out;
      auto e = ElemCodec::read(r);
      if (!e) return std::unexpected(std::move(e).error());
      out.push_back(std::move(*e));
    }
  }
  static Result<T> read(const Value& v, const ValueRoute& route) {
    auto* a = v.as_array();
    if (!a) return std::unexpected(value_invalid_type(v, "a sequence", route));
    T out;
    out.reserve(a->size());
    for (const Value& x : *a) {
      auto e = ElemCodec::read(x, route);
      if (!e) return std::unexpected(std::move(e).error());
      out.push_back(std::move(*e));
    }
    return out;
  }
  static void write(Writer& w, const T& v) {
    w.begin_array();
    for (const auto& e : v) ElemCodec::write(w, e);
    w.end_array();
  }
  static Value build(const T& v) {
    Value::Array a;
    a.reserve(v.size());
    for (const auto& e : v) a.push_back(ElemCodec::build(e));
    return Value(std::move(a));
  }
};
template <class Elem>
struct Codec<std::vector<Elem>> : VectorCodec<Elem> {};

// A fixed-length group (a position, a colour): "an array of length N". Too few
// elements: invalid length with the count present; one more: "trailing
// characters" from text, invalid length "fewer elements in array" from a value.
namespace detail {
std::string array_of_length(std::size_t n);
}
template <class Elem, std::size_t N>
struct Codec<std::array<Elem, N>> {
  using T = std::array<Elem, N>;
  static Result<T> read(Reader& r) {
    static const std::string expected = detail::array_of_length(N);
    if (auto s = r.begin_array(expected); !s) return std::unexpected(std::move(s).error());
    T out{};
    for (std::size_t i = 0; i < N; ++i) {
      auto more = r.next_element();
      if (!more) return std::unexpected(std::move(more).error());
      if (!*more) return std::unexpected(r.error_at_last(msg::invalid_length(i, expected)));
      auto e = Codec<Elem>::read(r);
      if (!e) return std::unexpected(std::move(e).error());
      out[i] = std::move(*e);
    }
    if (auto s = r.end_fixed_array(); !s) return std::unexpected(std::move(s).error());
    return out;
  }
  static Result<T> read(const Value& v, const ValueRoute& route) {
    const std::string expected = detail::array_of_length(N);
    auto* a = v.as_array();
    if (!a) return std::unexpected(value_invalid_type(v, expected, route));
    if (route == kBufferedProtocolRoute) {
      // Tool arguments: the elements first, in order, then the surplus.
      T out{};
      for (std::size_t i = 0; i < N; ++i) {
        if (i == a->size()) return std::unexpected(JsonError{msg::invalid_length(i, expected)});
        auto e = Codec<Elem>::read((*a)[i], route);
        if (!e) return std::unexpected(std::move(e).error());
        out[i] = std::move(*e);
      }
      if (a->size() > N) return std::unexpected(JsonError{msg::invalid_length(a->size(), msg::elements_in_sequence(N))});
      return out;
    }
    if (a->size() < N) return std::unexpected(JsonError{msg::invalid_length(a->size(), expected)});
    if (a->size() > N) return std::unexpected(JsonError{msg::invalid_length(a->size(), "fewer elements in array")});
    T out{};
    for (std::size_t i = 0; i < N; ++i) {
      auto e = Codec<Elem>::read((*a)[i], route);
      if (!e) return std::unexpected(std::move(e).error());
      out[i] = std::move(*e);
    }
    return out;
  }
  static void write(Writer& w, const T& v) {
    w.begin_array();
    for (const auto& e : v) Codec<Elem>::write(w, e);
    w.end_array();
  }
  static Value build(const T& v) {
    Value::Array a;
    for (const auto& e : v) a.push_back(Codec<Elem>::build(e));
    return Value(std::move(a));
  }
};

// A pair of integers (a time window): "a tuple of size 2".
template <class A, class B>
struct Codec<std::pair<A, B>> {
  using T = std::pair<A, B>;
  static constexpr std::string_view kExpected = "a tuple of size 2";
  static Result<T> read(Reader& r) {
    if (auto s = r.begin_array(kExpected); !s) return std::unexpected(std::move(s).error());
    T out{};
    auto more = r.next_element();
    if (!more) return std::unexpected(std::move(more).error());
    if (!*more) return std::unexpected(r.error_at_last(msg::invalid_length(0, kExpected)));
    auto a = Codec<A>::read(r);
    if (!a) return std::unexpected(std::move(a).error());
    out.first = std::move(*a);
    more = r.next_element();
    if (!more) return std::unexpected(std::move(more).error());
    if (!*more) return std::unexpected(r.error_at_last(msg::invalid_length(1, kExpected)));
    auto b = Codec<B>::read(r);
    if (!b) return std::unexpected(std::move(b).error());
    out.second = std::move(*b);
    if (auto s = r.end_fixed_array(); !s) return std::unexpected(std::move(s).error());
    return out;
  }
  static Result<T> read(const Value& v, const ValueRoute& route) {
    auto* arr = v.as_array();
    if (!arr) return std::unexpected(value_invalid_type(v, kExpected, route));
    if (route == kBufferedProtocolRoute) {
      // Tool arguments: both elements first, then the surplus.
      if (arr->empty()) return std::unexpected(JsonError{msg::invalid_length(0, kExpected)});
      auto a = Codec<A>::read((*arr)[0], route);
      if (!a) return std::unexpected(std::move(a).error());
      if (arr->size() == 1) return std::unexpected(JsonError{msg::invalid_length(1, kExpected)});
      auto b = Codec<B>::read((*arr)[1], route);
      if (!b) return std::unexpected(std::move(b).error());
      if (arr->size() > 2) return std::unexpected(JsonError{msg::invalid_length(arr->size(), msg::elements_in_sequence(2))});
      return T{std::move(*a), std::move(*b)};
    }
    if (arr->size() < 2) return std::unexpected(JsonError{msg::invalid_length(arr->size(), kExpected)});
    if (arr->size() > 2) return std::unexpected(JsonError{msg::invalid_length(arr->size(), "fewer elements in array")});
    auto a = Codec<A>::read((*arr)[0], route);
    if (!a) return std::unexpected(std::move(a).error());
    auto b = Codec<B>::read((*arr)[1], route);
    if (!b) return std::unexpected(std::move(b).error());
    return T{std::move(*a), std::move(*b)};
  }
  static void write(Writer& w, const T& v) {
    w.begin_array();
    Codec<A>::write(w, v.first);
    Codec<B>::write(w, v.second);
    w.end_array();
  }
  static Value build(const T& v) { return Value(Value::Array{Codec<A>::build(v.first), Codec<B>::build(v.second)}); }
};

// ---- maps ------------------------------------------------------------------

// How a map's keys travel as JSON object keys.
namespace detail {
// Text keys, as they are.
struct TextKeys {
  using Key = std::string;
  static Result<Key> from_text(std::string_view key, Style) { return std::string(key); }
  static const std::string& to_text(const std::string& key) { return key; }
};

// An unsigned 32-bit index in decimal inside quotes ("12"). A first character
// other than a digit or "-" is "invalid value: expected key to be a number in
// quotes", a negative or too large index the invalid value for "u32",
// anything after the digits the missing closing quote. Positions are the
// caller's.
Result<std::uint32_t> u32_key(std::string_view key, Style style);
struct U32Keys {
  using Key = std::uint32_t;
  static Result<Key> from_text(std::string_view key, Style style) { return u32_key(key, style); }
  static std::string to_text(std::uint32_t key) { return std::to_string(key); }
};
}  // namespace detail

// Written in ascending key order (std::map's order: numeric for index keys;
// a value tree holds every key as text, so "10" sorts before "2" there); a
// key repeated in the input keeps its later value, never an error.
template <class Elem, class ElemCodec = Codec<Elem>, class Keys = detail::TextKeys>
struct MapCodec {
  using T = std::map<typename Keys::Key, Elem>;
  static Result<T> read(Reader& r) {
    if (auto s = r.begin_object("a map"); !s) return std::unexpected(std::move(s).error());
    T out;
    for (;;) {
      auto k = r.next_key();
      if (!k) return std::unexpected(std::move(k).error());
      if (!*k) return out;
      auto key = Keys::from_text(**k, Style::Text);
      if (!key) return std::unexpected(r.error_at_key(std::move(key).error().message));
      auto e = ElemCodec::read(r);
      if (!e) return std::unexpected(std::move(e).error());
      out.insert_or_assign(std::move(*key), std::move(*e));
    }
  }
  static Result<T> read(const Value& v, const ValueRoute& route) {
    auto* o = v.as_object();
    if (!o) return std::unexpected(value_invalid_type(v, "a map", route));
    T out;
    for (const auto& [text, x] : *o) {
      auto key = Keys::from_text(text, route.style);
      if (!key) return std::unexpected(std::move(key).error());
      auto e = ElemCodec::read(x, route);
      if (!e) return std::unexpected(std::move(e).error());
      out.insert_or_assign(std::move(*key), std::move(*e));
    }
    return out;
  }
  static void write(Writer& w, const T& v) {
    w.begin_object();
    for (const auto& [key, e] : v) {
      w.key(Keys::to_text(key));
      ElemCodec::write(w, e);
    }
    w.end_object();
  }
  static Value build(const T& v) {
    Object o;
    for (const auto& [key, e] : v) o.set(std::string(Keys::to_text(key)), ElemCodec::build(e));
    return Value(std::move(o));
  }
};
template <class Elem>
struct Codec<std::map<std::string, Elem>> : MapCodec<Elem> {};
template <class Elem>
struct Codec<std::map<std::uint32_t, Elem>> : MapCodec<Elem, Codec<Elem>, detail::U32Keys> {};

}  // namespace orbel::json
