/*
 * Pins the exact JSON text of the layout quality records, so that a changed key, key order or
 * number format shows up as a failure. Each record is built with literal values, turned into a
 * JSON object by its own function and written by compact for a string comparison. NaN and the
 * infinities, which JSON cannot hold, must come out as null.
 */
#include "cli/quality_sections.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/json/json.hpp"

namespace orbel::cli {
namespace {

// A failed write is reported and gives an empty string, so the caller's comparison fails too
// instead of reading a missing value.
std::string compact(json::Object o) {
  auto text = json::write_compact(json::Value(std::move(o)));
  EXPECT_TRUE(text.has_value());
  return text.value_or("");
}

TEST(QualitySections, KeysInByteOrderAndNonFiniteAsNull) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  // 9007199254740993 is 2^53 + 1, which a double cannot hold; it would come out changed if counts
  // passed through one.
  EXPECT_EQ(compact(np_section_json({2, nan, 9007199254740993u, 3, 4})),
            R"({"evaluated":9007199254740993,"mean":null,"r":2,"skipped_isolated":3,"skipped_over_cap":4})");
  EXPECT_EQ(compact(global_section_json({200, 0.5, -inf})),
            R"({"normalized_stress":null,"pairs":200,"spearman":0.5})");
  EXPECT_EQ(compact(trust_section_json({10, 100, 0.75, 0.25})),
            R"({"continuity":0.25,"k":10,"sample":100,"trustworthiness":0.75})");
  EXPECT_EQ(compact(leaves_section_json({5, 0.125, 0.25f, 1.0, 2.0})),
            R"({"leaves":5,"occlusion":0.125,"radius":0.25,"reach_median":1.0,"reach_p90":2.0})");
  // 0.1f has no exact binary form, so widening it to double shows the digits 0.10000000149011612,
  // while 0.25f above stays 0.25.
  EXPECT_EQ(compact(leaves_section_json({0, 0.0, 0.1f, nan, inf})),
            R"({"leaves":0,"occlusion":0.0,"radius":0.10000000149011612,"reach_median":null,"reach_p90":null})");
}

TEST(QualitySections, NeighbourhoodPreservationRecord) {
  layout::LayoutQualityReport r;
  r.np = {{1, 0.5, 7, 2, 1}, {2, std::nan(""), 0, 2, 8}};
  r.sample = 10;
  // The largest 64-bit unsigned value; a signed conversion would print it as -1.
  r.seed = 18446744073709551615u;
  r.neighbourhood_cap = 3;
  r.edge_length_cv = std::numeric_limits<double>::infinity();
  r.seconds = 1.5;
  EXPECT_EQ(compact(quality_report_to_json(r)),
            R"({"edge_length_cv":null,"neighbourhood_cap":3,"np":[)"
            R"({"evaluated":7,"mean":0.5,"r":1,"skipped_isolated":2,"skipped_over_cap":1},)"
            R"({"evaluated":0,"mean":null,"r":2,"skipped_isolated":2,"skipped_over_cap":8}],)"
            R"("sample":10,"seconds":1.5,"seed":18446744073709551615})");
}

}  // namespace
}  // namespace orbel::cli
