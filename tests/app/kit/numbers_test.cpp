/*
 * Checks the number formatters against tables of inputs and exact texts, including the largest
 * 64-bit value, negative zero, infinities and NaN.
 */
#include "app/kit/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orbel::app {
namespace {

// Kept apart and joined with + because a hex escape takes in any hex digits that follow: "\x89000"
// in one literal would be read as a single escape.
std::string const kThin = "\xE2\x80\x89";

TEST(KitNumbers, GroupedWithThinSpaces) {
  struct Case {
    std::uint64_t value;
    std::string text;
  };
  Case const cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1" + kThin + "000"},
      {1234567, "1" + kThin + "234" + kThin + "567"},
      {std::numeric_limits<std::uint64_t>::max(),
       "18" + kThin + "446" + kThin + "744" + kThin + "073" + kThin + "709" + kThin + "551" + kThin + "615"},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(format_grouped_u64(c.value), c.text) << c.value;
    EXPECT_EQ(format_grouped_usize(static_cast<std::size_t>(c.value)), c.text) << c.value;
  }
}

TEST(KitNumbers, CompactForms) {
  double const inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    char const* text;
  };
  // The rows sit around the changes of form: 0.001 is still plain while 0.0005 has an exponent,
  // and 999999.4 is plain while 1.23e6 is not. Exponents carry no padding zero, and negative zero
  // loses its sign.
  Case const cases[] = {
      {0.0, "0"},         {-0.0, "0"},          {12.5, "12.50"},     {250.4, "250"},
      {0.5, "0.5000"},    {3.0, "3"},           {0.0005, "5.00e-4"}, {0.001, "0.0010"},
      {2.5e6, "2.50e6"},  {999999.4, "999999"}, {-7.25, "-7.25"},    {1e15, "1.00e15"},
      {inf, "inf"},       {-inf, "-inf"},       {std::nan(""), "NaN"}, {4.5e-5, "4.50e-5"},
      {-1.234e-7, "-1.23e-7"}, {1.23e6, "1.23e6"},
  };
  for (auto const& c : cases) EXPECT_EQ(format_compact_number(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace orbel::app
