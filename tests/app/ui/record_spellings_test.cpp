/*
 * Pins the exact spellings and error messages with which import settings and the view style pass
 * to and from JSON. Enumerations are read straight from text through a streaming reader, while the
 * import records are read from an already parsed value, and the two paths word their errors
 * differently. The option labels of the pickers are checked against the names of the import
 * policies. In the other direction, style and column records are turned into a generic value and
 * written compactly, then compared as whole strings, so a renamed key or changed default shows up
 * here.
 */
#include <gtest/gtest.h>

#include <string>

#include <cmath>
#include <limits>

#include "control_api/session_answers.hpp"
#include "core/json/json.hpp"
#include "core/json/reader.hpp"
#include "app/kit/option_pickers.hpp"
#include "import/table_set.hpp"
#include "store/edge_semantics.hpp"

namespace orbel::app {
namespace {

// The import enumerations read from generic JSON values: a spelling, or an
// object with exactly one spelling as key and null as value.
TEST(RecordSpellings, WeightKindAndTimeSemanticsReaders) {
  struct Case {
    std::string text;
    std::string weight;  // the value's position as text, or the whole message
    std::string time;
  };
  // Columns count from 1 and point at the last character read. "count" with its quotes takes 7
  // characters, hence column 7; inside an object the brace shifts the same key to 8, and in
  // {"count": 1} the integer sits at 11. A bad key is reported before its value is looked at, so
  // the time reader stops at 8 there while the weight reader gets as far as 11.
  Case const cases[] = {
      {R"("count")", "0", "unknown variant `count`, expected one of `event`, `valid-interval`, `observed-first`, "
                          "`observed-interval`, `unknown` at line 1 column 7"},
      {R"({"count": null})", "0", "unknown variant `count`, expected one of `event`, `valid-interval`, "
                                  "`observed-first`, `observed-interval`, `unknown` at line 1 column 8"},
      {R"("cost")", "4", "unknown variant `cost`, expected one of `event`, `valid-interval`, `observed-first`, "
                         "`observed-interval`, `unknown` at line 1 column 6"},
      {R"("observed-interval")",
       "unknown variant `observed-interval`, expected one of `count`, `similarity`, `strength`, `distance`, `cost` "
       "at line 1 column 19",
       "3"},
      {R"("Count")",
       "unknown variant `Count`, expected one of `count`, `similarity`, `strength`, `distance`, `cost` at line 1 "
       "column 7",
       "unknown variant `Count`, expected one of `event`, `valid-interval`, `observed-first`, `observed-interval`, "
       "`unknown` at line 1 column 7"},
      {R"({"count": 1})", "invalid type: integer `1`, expected unit at line 1 column 11",
       "unknown variant `count`, expected one of `event`, `valid-interval`, `observed-first`, `observed-interval`, "
       "`unknown` at line 1 column 8"},
      {"3", "invalid type: integer `3`, expected string or map at line 1 column 1",
       "invalid type: integer `3`, expected string or map at line 1 column 1"},
      {"true", "invalid type: boolean `true`, expected string or map at line 1 column 4",
       "invalid type: boolean `true`, expected string or map at line 1 column 4"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    {
      // Each read function gets a fresh reader on the same text, since reading moves the position
      // that the messages report.
      json::Reader r(c.text);
      auto const got = store::read_weight_kind(r);
      // Success and failure are folded into one string: "cost" is fifth in the list and reads as
      // "4", and a failure gives its whole message. A changed order of the enumerators therefore
      // fails as well.
      EXPECT_EQ(got ? std::to_string(static_cast<int>(*got)) : got.error().display(), c.weight);
    }
    {
      json::Reader r(c.text);
      auto const got = store::read_time_semantics(r);
      EXPECT_EQ(got ? std::to_string(static_cast<int>(*got)) : got.error().display(), c.time);
    }
  }
}

// These functions take a parsed value, which has no place in a text any more, so their messages
// end without a line and column. Each must name its own record type.
TEST(RecordSpellings, ImportRecordReadersNameTheirRecords) {
  struct Case {
    std::string text;
    std::string edge_roles, weight_decl, time_decl;
  };
  Case const cases[] = {
      {"3", "invalid type: integer `3`, expected struct EdgeRoles",
       "invalid type: integer `3`, expected struct WeightDecl", "invalid type: integer `3`, expected struct TimeDecl"},
      {R"("x")", "invalid type: string \"x\", expected struct EdgeRoles",
       "invalid type: string \"x\", expected struct WeightDecl",
       "invalid type: string \"x\", expected struct TimeDecl"},
  };
  for (auto const& c : cases) {
    auto const v = json::parse(c.text);
    ASSERT_TRUE(v.has_value());
    // Generic because the three functions return different result types. An unexpected success
    // becomes "ok", which matches none of the expected messages.
    auto message = [](auto const& r) { return r ? std::string("ok") : r.error().display(); };
    EXPECT_EQ(message(import::read_edge_roles(*v)), c.edge_roles);
    EXPECT_EQ(message(import::read_weight_decl(*v)), c.weight_decl);
    EXPECT_EQ(message(import::read_time_decl(*v)), c.time_decl);
  }
}

// The import policies' option labels are the spellings an import
// description stores.
TEST(RecordSpellings, PolicyOptionsAreTheStoredSpellings) {
  // The cast requires each option's number to equal its enumerator's value. Reordering an
  // enumeration without its option table would pair labels with the wrong policies, and these
  // loops catch that.
  for (auto const& o : kInvalidRecordOptions)
    EXPECT_EQ(o.label, import::invalid_record_policy_name(static_cast<import::InvalidRecordPolicy>(o.value)));
  for (auto const& o : kDuplicateIdOptions)
    EXPECT_EQ(o.label, import::duplicate_id_policy_name(static_cast<import::DuplicateIdPolicy>(o.value)));
  for (auto const& o : kMissingEndpointOptions)
    EXPECT_EQ(o.label, import::missing_endpoint_policy_name(static_cast<import::MissingEndpointPolicy>(o.value)));
}

// A failed write returns the error's text in place of the JSON, so the comparison prints the
// reason.
std::string value_text(auto const& record) {
  auto text = json::write_compact(json::to_value(record));
  return text ? *text : text.error().display();
}

// The view style as a generic JSON value: absent optionals and numbers that
// are not finite are null, an absent mapping column is left out, keys come
// out in byte order.
TEST(RecordSpellings, StyleStateAsAGenericValue) {
  control_api::StyleState s;
  // Two kinds of absence meet here: the result's inner column is empty and is written as null,
  // whereas the size mapping on the next line has no column at all and loses the key.
  s.color = {"analysis:leiden/community", control_api::column_ref::Result{"leiden", std::nullopt}};
  s.size = {"none", std::nullopt};
  s.node_color = "#ffffff";
  s.palette = "viridis";
  s.color_scale = "linear";
  s.size_scale = "sqrt";
  s.size_px = {1.0f, std::numeric_limits<float>::infinity()};
  s.node_px = std::numeric_limits<float>::quiet_NaN();
  // 0.5 and 0.25 are exact in binary, so the expected text is free of rounding digits.
  s.edge_px = 0.5f;
  s.edge_alpha = 0.25f;
  s.marks = {"a"};
  s.legend = {"colour: community"};
  // Fields not set above appear with their defaults, such as "edges_shown":false and
  // "color_domain":null.
  EXPECT_EQ(value_text(s),
            R"({"color":{"column":{"column":null,"kind":"result","result_id":"leiden"},)"
            R"("source":"analysis:leiden/community"},"color_domain":null,"color_scale":"linear",)"
            R"("edge_alpha":0.25,"edge_color":null,"edge_px":0.5,"edges_shown":false,"label_field":null,)"
            R"("labels":false,"legend":["colour: community"],"marks":["a"],"node_color":"#ffffff","node_px":null,)"
            R"("palette":"viridis","size":{"source":"none"},"size_px":[1.0,null],"size_scale":"sqrt"})");
  struct Case {
    control_api::ColumnRef column;
    std::string text;
  };
  // The "kind" tag gets no special place: it is sorted among the other keys, after "direction" but
  // before "name".
  Case const cases[] = {
      {control_api::column_ref::Property{"age"}, R"({"kind":"property","name":"age"})"},
      {control_api::column_ref::Degree{control_api::DegreeDirection::In}, R"({"direction":"in","kind":"degree"})"},
      {control_api::column_ref::Degree{control_api::DegreeDirection::Total},
       R"({"direction":"total","kind":"degree"})"},
      {control_api::column_ref::Result{"pr", std::string("score")},
       R"({"column":"score","kind":"result","result_id":"pr"})"},
  };
  for (auto const& c : cases) EXPECT_EQ(value_text(c.column), c.text);
}

}  // namespace
}  // namespace orbel::app
