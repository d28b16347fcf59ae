/*
 * Fills a value of a described type with random content by picking a branch for the type at
 * compile time and recursing into its parts. Records go field by field through their descriptors,
 * variants go through a chosen alternative, and loose JSON is built with a limit on depth. All
 * draws come from one generator in sequence, so adding or moving a draw changes what later ones
 * yield.
 */
#pragma once
// Records drawn at random from their own descriptors, so that every field,
// union alternative and enum name is reached; floats are random finite bit
// patterns (the writers turn NaN and infinities into null).

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "control_api/schema_builder.hpp"
#include "control_api/work_answers.hpp"
#include "core/json/json.hpp"
#include "core/random.hpp"

namespace orbel::control_api::testing {

class Draw {
 public:
  explicit Draw(std::uint64_t seed) : rng_(seed) {}

  template <class T>
  T make() {
    if constexpr (std::is_same_v<T, bool>) {
      return rng_.below(2) == 1;
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
      // Half of the numbers stay below 100 and the rest use the full width, so short and long
      // digit strings both turn up.
      return static_cast<std::uint32_t>(rng_.below(2) ? rng_.below(100) : rng_.next());
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
      return rng_.below(2) ? rng_.below(100) : rng_.next();
    } else if constexpr (std::is_same_v<T, double>) {
      for (;;) {
        // A pattern is rejected when its exponent bits are all ones, about one double in 2048 and
        // one float in 256, so the loop rarely repeats.
        const double d = std::bit_cast<double>(rng_.next());
        if (std::isfinite(d)) return d;
      }
    } else if constexpr (std::is_same_v<T, float>) {
      for (;;) {
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng_.next()));
        if (std::isfinite(f)) return f;
      }
    } else if constexpr (std::is_same_v<T, std::string>) {
      static constexpr std::string_view kPieces[] = {"a", "Z", "7", " ", "é", "\"", "\\", "\n", "\u200b", "😀", "kind"};
      std::string s;
      // Joins zero to four pieces, among them characters that JSON must escape and others of
      // several UTF-8 bytes.
      for (std::uint64_t n = rng_.below(5); n > 0; --n) s += kPieces[rng_.below(std::size(kPieces))];
      return s;
    } else if constexpr (std::is_same_v<T, json::Value>) {
      return value(2);
    } else if constexpr (std::is_same_v<T, json::Object>) {
      T m;
      for (std::uint64_t n = rng_.below(4); n > 0; --n) m.set(make<std::string>(), value(3));
      return m;
    } else if constexpr (schema_detail::is_optional<T>::value) {
      // One optional in three is left empty.
      if (rng_.below(3) == 0) return T{};
      return T{make<typename T::value_type>()};
    } else if constexpr (schema_detail::is_vector<T>::value) {
      T v;
      for (std::uint64_t n = rng_.below(4); n > 0; --n) v.push_back(make<typename T::value_type>());
      return v;
    } else if constexpr (schema_detail::fixed_array<T>::value) {
      T a;
      for (auto& x : a) x = make<typename T::value_type>();
      return a;
    } else if constexpr (std::is_same_v<T, Cell>) {
      switch (rng_.below(4)) {
        case 0: return Cell{};
        case 1: return Cell{make<bool>()};
        case 2: return Cell{make<double>()};
        default: return Cell{make<std::string>()};
      }
    } else if constexpr (json::DescribedEnumChoice<T>) {
      const auto& d = json::Describe<T>::choice;
      return d.values[rng_.below(d.values.size())];
    } else if constexpr (json::DescribedTagged<T>) {
      return alternative<T>(rng_.below(std::variant_size_v<T>));
    } else {
      // Any type not handled above must have a record descriptor; otherwise the build stops here.
      static_assert(json::DescribedRecord<T>);
      T out{};
      json::detail::for_each_field(json::Describe<T>::record.fields, [&](const auto& f, auto) {
        using M = typename std::remove_cvref_t<decltype(f)>::member_type;
        out.*(f.member) = make<M>();
      });
      return out;
    }
  }

 private:
  template <class V, std::size_t I = 0>
  V alternative(std::size_t which) {
    if constexpr (I + 1 < std::variant_size_v<V>) {
      if (which != I) return alternative<V, I + 1>(which);
    }
    using A = std::variant_alternative_t<I, V>;
    if constexpr (std::is_empty_v<A>) return V(std::in_place_index<I>);
    else return V(std::in_place_index<I>, make<A>());
  }

  json::Value value(int depth) {
    // At depth 0 only the six scalar cases remain, which ends the recursion. Starting from 2,
    // containers nest at most two deep.
    switch (rng_.below(depth > 0 ? 8 : 6)) {
      case 0: return json::Value();
      case 1: return json::Value(make<bool>());
      case 2: return json::Value(make<std::uint64_t>());
      // Gives -1 down to -2^62. Zero and positive integers come from the unsigned case above.
      case 3: return json::Value(-static_cast<std::int64_t>(rng_.below(1ULL << 62)) - 1);
      case 4: return json::Value(make<double>());
      case 5: return json::Value(make<std::string>());
      case 6: {
        json::Value::Array a;
        for (std::uint64_t n = rng_.below(3); n > 0; --n) a.push_back(value(depth - 1));
        return json::Value(std::move(a));
      }
      default: {
        json::Object o;
        for (std::uint64_t n = rng_.below(3); n > 0; --n) o.set(make<std::string>(), value(depth - 1));
        return json::Value(std::move(o));
      }
    }
  }

  core::Xoshiro256 rng_;
};


}  // namespace orbel::control_api::testing
