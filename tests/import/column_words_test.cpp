#include "import/column_words.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace orbel::import {
namespace {

// One vocabulary answers "is this header word an endpoint?" for the header
// rules and the role rules alike: the words one list once knew and the
// other did not are endpoints to both.
TEST(ColumnWords, EndpointNamesAndTheirEnds) {
  struct Case {
    std::string_view cell;
    EndpointEnd end;
    bool endpoint;
  };
  Case const cases[] = {
      {"source", EndpointEnd::Source, true},        {"Target", EndpointEnd::Target, true},
      {"origin", EndpointEnd::Source, true},        {"destination", EndpointEnd::Target, true},
      {"Quelle", EndpointEnd::Source, true},        {"Ziel", EndpointEnd::Target, true},
      {"source_node", EndpointEnd::Source, true},   {"to_account", EndpointEnd::Target, true},
      {":START_ID", EndpointEnd::Source, true},     {":END_ID", EndpointEnd::Target, true},
      {"# from", EndpointEnd::Source, true},        {"u", EndpointEnd::WeakSource, true},
      {"end", EndpointEnd::WeakTarget, true},       {"head", EndpointEnd::None, true},
      {"out", EndpointEnd::None, true},             {"user", EndpointEnd::None, false},
      {"item", EndpointEnd::None, false},           {"a", EndpointEnd::None, false},
      {"weight", EndpointEnd::None, false},         {"user_id", EndpointEnd::None, false},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(endpoint_end(c.cell), c.end) << c.cell;
    EXPECT_EQ(is_endpoint_name(c.cell), c.endpoint) << c.cell;
  }
}

TEST(ColumnWords, RowIdTimeAndWeightNames) {
  for (std::string_view id : {"id", "ID", "edge_id", "trip_id", "rowid"}) EXPECT_TRUE(is_row_id_name(id)) << id;
  // IDs of the things an edge joins are no row IDs, nor endpoint names.
  for (std::string_view other : {"user_id", "item_id", "source_id", "name", "key_word"})
    EXPECT_FALSE(is_row_id_name(other)) << other;
  EXPECT_TRUE(is_time_word("ts"));
  EXPECT_FALSE(is_time_word("duration"));
  EXPECT_EQ(weight_word("count"), store::WeightKind::Count);
  EXPECT_EQ(weight_word("dist"), store::WeightKind::Distance);
  EXPECT_EQ(weight_word("rating"), std::nullopt);
}

}  // namespace
}  // namespace orbel::import
