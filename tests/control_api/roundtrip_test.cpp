// Every argument record written out (as a value tree and as text) decodes
// back to an equal record. Values are drawn at random from the records' own
// descriptions, so every field, union alternative and enum name is reached;
// floats are random finite bit patterns (the writers turn NaN and infinities
// into null, which reads back as none).

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <type_traits>

#include "control_api/request.hpp"
#include "core/random.hpp"

namespace orbel::control_api {
namespace {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_array2 : std::false_type {};
template <class T>
struct is_array2<std::array<T, 2>> : std::true_type {};

class Draw {
 public:
  explicit Draw(std::uint64_t seed) : rng_(seed) {}

  template <class T>
  T make() {
    if constexpr (std::is_same_v<T, bool>) {
      return rng_.below(2) == 1;
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
      return static_cast<std::uint32_t>(rng_.below(2) ? rng_.below(100) : rng_.next());
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
      return rng_.below(2) ? rng_.below(100) : rng_.next();
    } else if constexpr (std::is_same_v<T, double>) {
      for (;;) {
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
      for (std::uint64_t n = rng_.below(5); n > 0; --n) s += kPieces[rng_.below(std::size(kPieces))];
      return s;
    } else if constexpr (std::is_same_v<T, json::Value>) {
      return value(2);
    } else if constexpr (std::is_same_v<T, json::Object>) {
      T m;
      for (std::uint64_t n = rng_.below(4); n > 0; --n) m.set(make<std::string>(), value(3));
      return m;
    } else if constexpr (is_optional<T>::value) {
      if (rng_.below(3) == 0) return T{};
      return T{make<typename T::value_type>()};
    } else if constexpr (is_vector<T>::value) {
      T v;
      for (std::uint64_t n = rng_.below(4); n > 0; --n) v.push_back(make<typename T::value_type>());
      return v;
    } else if constexpr (is_array2<T>::value) {
      return T{make<typename T::value_type>(), make<typename T::value_type>()};
    } else if constexpr (json::DescribedEnumChoice<T>) {
      const auto& d = json::Describe<T>::choice;
      return d.values[rng_.below(d.values.size())];
    } else if constexpr (json::DescribedTagged<T>) {
      return alternative<T>(rng_.below(std::variant_size_v<T>));
    } else {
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
    switch (rng_.below(depth > 0 ? 8 : 6)) {
      case 0: return json::Value();
      case 1: return json::Value(make<bool>());
      case 2: return json::Value(make<std::uint64_t>());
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

template <std::size_t I>
void round_trip_tool(Draw& draw) {
  using Args = std::variant_alternative_t<I, Request>;
  const std::string_view tool = kToolNames[I];
  for (int round = 0; round < 200; ++round) {
    const Args args = draw.make<Args>();
    const Request expected(std::in_place_index<I>, args);

    auto from_tree = parse_request(tool, json::to_value(args));
    ASSERT_TRUE(from_tree.has_value()) << tool << ": " << from_tree.error().message;
    EXPECT_TRUE(*from_tree == expected) << tool << " via value tree: " << *json::write_compact(json::to_value(args));

    const std::string text = *json::write_compact(args);
    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    auto from_text = parse_request(tool, std::move(*parsed));
    ASSERT_TRUE(from_text.has_value()) << tool << ": " << from_text.error().message << " in " << text;
    EXPECT_TRUE(*from_text == expected) << tool << " via text: " << text;
  }
}

template <std::size_t... I>
void round_trip_all(Draw& draw, std::index_sequence<I...>) {
  (round_trip_tool<I>(draw), ...);
}

TEST(RoundTripTest, EveryToolsArgumentsDecodeBackFromTheirWrittenForm) {
  Draw draw(20261217);
  round_trip_all(draw, std::make_index_sequence<std::variant_size_v<Request>>{});
}

TEST(RoundTripTest, WritersOfTheSharedValueTypes) {
  // The forms other modules read: tag first in text, none as null.
  EXPECT_EQ(*json::write_compact(ColumnRef(column_ref::Result{"r1", std::nullopt})),
            R"({"kind":"result","result_id":"r1","column":null})");
  EXPECT_EQ(*json::write_compact(OrderBy{column_ref::Degree{DegreeDirection::Total}, true}),
            R"({"column":{"kind":"degree","direction":"total"},"descending":true})");
  EXPECT_EQ(*json::write_compact(FilterPredicate{"age", ">=", "30"}), R"({"field":"age","op":">=","value":"30"})");
  EXPECT_EQ(*json::write_compact(FocusPatch(focus_patch::Neighborhood{"n", Direction::In, 2})),
            R"({"kind":"neighborhood","id":"n","direction":"in","hops":2})");
  EXPECT_EQ(*json::write_compact(SelectionPatch(selection_patch::Clear{})), R"({"kind":"clear"})");
  EXPECT_EQ(*json::write_compact(std::vector{InspectSection::Schema, InspectSection::History}),
            R"(["schema","history"])");
  // Every field of a patch is written; absent and non-finite values as null.
  EXPECT_EQ(*json::write_compact(json::to_value(EdgePatch{true, std::numeric_limits<float>::infinity(), 0.5f,
                                                          std::nullopt, false, std::nullopt})),
            R"({"alpha":0.5,"arrows":null,"clear_color":false,"color":null,"show":true,"width_px":null})");
  EXPECT_EQ(*json::write_compact(json::to_value(SizePatch{})),
            R"({"clear":false,"range_px":null,"scale":null,"source":null})");
  EXPECT_EQ(*json::write_compact(json::to_value(RunLimits{std::nan(""), std::nullopt})),
            R"({"memory_bytes":null,"wall_seconds":null})");
}

}  // namespace
}  // namespace orbel::control_api
