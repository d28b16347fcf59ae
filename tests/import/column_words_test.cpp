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
      // Case, spaces, `-` and `_` are one name.
      {"Source Node", EndpointEnd::Source, true},   {"TO-ID", EndpointEnd::Target, true},
      {"node 1", EndpointEnd::Source, true},        {"Node__B", EndpointEnd::Target, true},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(endpoint_end(c.cell), c.end) << c.cell;
    EXPECT_EQ(is_endpoint_name(c.cell), c.endpoint) << c.cell;
  }
}

// The graph database's bulk import header: a typed cell is named by what
// stands before its colon, or by its keyword where nothing does; its
// endpoints are its keywords, whatever names them or groups their IDs.
TEST(ColumnWords, TypedHeaderCells) {
  struct Case {
    std::string_view cell;
    std::string_view name;
    EndpointEnd end;
  };
  Case const cases[] = {
      {":START_ID", "START_ID", EndpointEnd::Source},
      {":END_ID(Movie)", "END_ID", EndpointEnd::Target},
      {"person:START_ID(Person)", "person", EndpointEnd::Source},
      {"film:END_ID", "film", EndpointEnd::Target},
      {":TYPE", "TYPE", EndpointEnd::None},
      {"name:string", "name", EndpointEnd::None},
      {"since:int", "since", EndpointEnd::None},
      {"tags:string[]", "tags", EndpointEnd::None},
      {"source:String", "source", EndpointEnd::Source},
      // Colons that are no type: kept as written.
      {"time:utc", "time:utc", EndpointEnd::None},
      {"a:b(c)", "a:b(c)", EndpointEnd::None},
      {":type", ":type", EndpointEnd::None},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(column_name(c.cell), c.name) << c.cell;
    EXPECT_EQ(endpoint_end(c.cell), c.end) << c.cell;
  }
}

TEST(ColumnWords, RowIdTimeAndWeightNames) {
  for (std::string_view id : {"id", "ID", "edge_id", "trip_id", "rowid", "Trip ID", "trip id", "Edge ID", "Row ID",
                              "record id", "trip-id", "Record_ID",
                              // The writers' own names of a row index.
                              "Unnamed: 0", "Unnamed: 0.1", "...1", "level_0", "rownames", "rowname"})
    EXPECT_TRUE(is_row_id_name(id)) << id;
  // IDs of the things an edge joins are no row IDs, nor endpoint names;
  // short names that are ordinary columns elsewhere neither.
  for (std::string_view other : {"user_id", "item_id", "source_id", "name", "key_word", "Source ID", "X", "n", "#",
                                 "pk", "uid", "Unnamed: 3", "...2", "level_1"})
    EXPECT_FALSE(is_row_id_name(other)) << other;
  EXPECT_EQ(name_key("  Trip -- ID"), "trip_id");
  EXPECT_EQ(name_key("# Edge_ID"), "edge_id");
  EXPECT_TRUE(is_time_word("ts"));
  EXPECT_TRUE(is_time_word("Created At"));
  EXPECT_TRUE(is_time_word("unix-time"));
  EXPECT_FALSE(is_time_word("duration"));
  EXPECT_EQ(weight_word("Weight"), store::WeightKind::Strength);
  EXPECT_EQ(weight_word("count"), store::WeightKind::Count);
  EXPECT_EQ(weight_word("dist"), store::WeightKind::Distance);
  EXPECT_EQ(weight_word("rating"), std::nullopt);
}

}  // namespace
}  // namespace orbel::import
