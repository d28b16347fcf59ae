// Every argument record written out (as a value tree and as text) decodes
// back to an equal record. Values are drawn at random from the records' own
// descriptions, so every field, union alternative and enum name is reached;
// floats are random finite bit patterns (the writers turn NaN and infinities
// into null, which reads back as none).

#include <gtest/gtest.h>

#include "control_api/record_draw.hpp"
#include "control_api/request.hpp"

namespace orbel::control_api {
namespace {

using testing::Draw;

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
