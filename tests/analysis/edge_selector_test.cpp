/*
 * Pins the readable text of an edge selector: the parts that are present, joined by "; ", or "all
 * edges" when there are none. The weight part relies on the float formatting that the second test
 * checks on its own.
 */
#include "analysis/edge_selector.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace orbel::analysis {
namespace {

TEST(EdgeSelector, TextForm) {
  struct Case {
    EdgeSelector sel;
    char const* text;
  };
  // A present but empty type list still prints its label, so it stays distinct from no type
  // filter.
  std::vector<Case> const cases = {
      {{}, "all edges"},
      {{std::vector<std::string>{}, {}, {}}, "types "},
      {{std::vector<std::string>{"follows", "likes"}, {}, {}}, "types follows,likes"},
      {{{}, std::pair<std::int64_t, std::int64_t>{-5, 1000}, {}}, "window [-5, 1000) µs"},
      {{{}, {}, 0.5f}, "weight ≥ 0.5"},
      {{std::vector<std::string>{"a"}, std::pair<std::int64_t, std::int64_t>{1, 2}, 1.0f},
       "types a; window [1, 2) µs; weight ≥ 1"},
  };
  for (auto const& c : cases) EXPECT_EQ(describe_edge_selection(c.sel), c.text);
}

TEST(EdgeSelector, WeightTextIsShortestPlainDecimal) {
  struct Case {
    float value;
    char const* text;
  };
  std::vector<Case> const cases = {
      {1.0f, "1"},
      {0.5f, "0.5"},
      {0.1f, "0.1"},
      {-2.25f, "-2.25"},
      {1e-5f, "0.00001"},
      {1.5e-7f, "0.00000015"},
      {1e20f, "100000000000000000000"},
      {123456.7f, "123456.7"},
      {0.0f, "0"},
      {-0.0f, "-0"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(plain_f32_text(c.value), c.text);
    // NaN equals nothing, itself included, so only finite values are parsed back. That check
    // cannot tell -0 from 0, which compare equal; the text comparison does.
    if (std::isfinite(c.value)) {
      EXPECT_EQ(std::stof(plain_f32_text(c.value)), c.value) << c.text;
    }
  }
}

}  // namespace
}  // namespace orbel::analysis
