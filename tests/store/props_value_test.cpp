/*
 * Pins the exact text of property values in two forms: a debug form that names the variant, and a
 * bare cell form for floats. Each test runs a table of values through one function, so a new case
 * is just a new row. The forms disagree on whole floats: 1.0 gives F64(1.0) in the first, while
 * 3.0 gives plain 3 in the second.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "store/prop_value.hpp"
#include "store/props.hpp"

namespace orbel::store {
namespace {

// Large floats turn to exponent form at 1e16: 9999999999999998.0, the nearest double below it, is
// still positional. At the small end 0.0001 is positional and 1.5e-5 is not.
TEST(PropValueText, DebugTextOfEveryVariant) {
  double const inf = std::numeric_limits<double>::infinity();
  struct Case {
    PropValue value;
    const char* text;
  } cases[] = {
      {PropValue::Null{}, "Null"},
      {PropValue::Bool{true}, "Bool(true)"},
      {PropValue::Bool{false}, "Bool(false)"},
      {PropValue::I64{-9223372036854775807 - 1}, "I64(-9223372036854775808)"},
      {PropValue::U64{18446744073709551615ull}, "U64(18446744073709551615)"},
      {PropValue::F64{1.0}, "F64(1.0)"},
      {PropValue::F64{2.5}, "F64(2.5)"},
      {PropValue::F64{0.1}, "F64(0.1)"},
      {PropValue::F64{-0.0}, "F64(-0.0)"},
      {PropValue::F64{1e16}, "F64(1e16)"},
      {PropValue::F64{9999999999999998.0}, "F64(9999999999999998.0)"},
      {PropValue::F64{-1.25e17}, "F64(-1.25e17)"},
      {PropValue::F64{1.5e-5}, "F64(1.5e-5)"},
      {PropValue::F64{0.0001}, "F64(0.0001)"},
      {PropValue::F64{5e-324}, "F64(5e-324)"},
      {PropValue::F64{123456789.125}, "F64(123456789.125)"},
      {PropValue::F64{std::nan("")}, "F64(NaN)"},
      {PropValue::F64{inf}, "F64(inf)"},
      {PropValue::F64{-inf}, "F64(-inf)"},
      {PropValue::Str{"plain"}, "Str(\"plain\")"},
      {PropValue::Str{"say \"hi\"\\\n\t\x01"}, "Str(\"say \\\"hi\\\"\\\\\\n\\t\\u{1}\")"},
  };
  for (auto const& c : cases) EXPECT_EQ(c.value.debug_text(), c.text);
}

// No exponent appears here even where the debug form has one: 1e20 is written out in 21 digits.
TEST(PropValueText, FloatCellTextIsPositionalAndShortest) {
  double const inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    const char* text;
  } doubles[] = {
      {3.0, "3"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {0.0, "0"},
      {1e20, "100000000000000000000"},
      {1.5e-7, "0.00000015"},
      {123456.789, "123456.789"},
      {std::nan(""), "NaN"},
      {inf, "inf"},
      {-inf, "-inf"},
  };
  for (auto const& c : doubles) EXPECT_EQ(float_cell_text(c.value), c.text) << c.value;

  // Float32 cells are shortest for their own precision.
  struct FCase {
    // Must stay a float: widened to double, 0.1f would have the shortest text 0.10000000149011612.
    float value;
    const char* text;
  } floats[] = {{0.1f, "0.1"}, {16777216.0f, "16777216"}, {-1.5f, "-1.5"}, {3.4e38f, "340000000000000000000000000000000000000"}};
  for (auto const& c : floats) EXPECT_EQ(float_cell_text(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace orbel::store
