#include <gtest/gtest.h>

#include <string>

#include "core/json/reader.hpp"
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
      json::Reader r(c.text);
      auto const got = store::read_weight_kind(r);
      EXPECT_EQ(got ? std::to_string(static_cast<int>(*got)) : got.error().display(), c.weight);
    }
    {
      json::Reader r(c.text);
      auto const got = store::read_time_semantics(r);
      EXPECT_EQ(got ? std::to_string(static_cast<int>(*got)) : got.error().display(), c.time);
    }
  }
}

}  // namespace
}  // namespace orbel::app
