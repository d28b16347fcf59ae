// Column conversions and the display text of result values.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "analysis/result_columns.hpp"
#include "analysis/result_fixture.hpp"

namespace orbel::analysis {
namespace {

TEST(FormatResultNumber, Examples) {
  struct Case {
    double value;
    std::string_view text;
  };
  // Values round to six significant digits and lose trailing zeros: 123.456789 gives 123.457 and
  // 99999.96 rounds up to 100000. Whole digits last a little longer: 1234567.8 gives the seven
  // digits of 1234568, while 12345678.9 goes to exponent form. On the small side the switch lies
  // between 0.000123456 and 0.00001234. The exponent has no plus sign or padding, and negative
  // zero loses its sign.
  Case const cases[] = {
      {2.0, "2"},
      {-0.0, "0"},
      {-12.0, "-12"},
      {0.5, "0.5"},
      {0.1 + 0.2, "0.3"},
      {123.456789, "123.457"},
      {99999.96, "100000"},
      {1234567.8, "1234568"},
      {0.000123456, "0.000123456"},
      {1e15, "1e15"},
      {12345678.9, "1.23457e7"},
      {1.5e-7, "1.5e-7"},
      {-0.00001234, "-1.234e-5"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (auto const& c : cases) EXPECT_EQ(format_result_number(c.value), c.text) << c.value;
}

TEST(ColumnConversions, LabelsAndFloats) {
  // 2^32 does not fit and is held at the largest u32, 4294967295, instead of wrapping to 0.
  auto labels = column_values_to_u32(std::vector<std::uint64_t>{4294967295u, 4294967296u, 7});
  ASSERT_TRUE(labels.has_value());
  EXPECT_EQ(*labels, (std::vector<std::uint32_t>{4294967295u, 4294967295u, 7}));
  // An 8-bit 255 widens to the plain number 255, not to the u32 maximum. Signed and floating
  // columns are refused by type, although the value 1 would fit.
  EXPECT_EQ(column_values_to_u32(std::vector<std::uint8_t>{1, 255}), (std::vector<std::uint32_t>{1, 255}));
  EXPECT_FALSE(column_values_to_u32(std::vector<float>{1}).has_value());
  EXPECT_FALSE(column_values_to_u32(std::vector<std::int64_t>{1}).has_value());

  EXPECT_EQ(column_values_to_f64(std::vector<std::int64_t>{-3, 4}), (std::vector<double>{-3, 4}));
  // 0.1f widened to double is not 0.1, so the expected value takes the same route through float.
  // 2^63 below is a power of two and converts exactly.
  EXPECT_EQ(column_values_to_f64(std::vector<float>{0.1f}), (std::vector<double>{static_cast<double>(0.1f)}));
  EXPECT_EQ(column_values_to_f64(std::vector<std::uint64_t>{std::uint64_t{1} << 63}),
            (std::vector<double>{9223372036854775808.0}));
}

class StoredValues : public testing::BundleTest {};

TEST_F(StoredValues, DisplayTextByKind) {
  auto ds = open(testing::four_nodes());
  ASSERT_TRUE(ds);
  auto r = new_analysis_result("shown", "alg", "directed");
  // Saving refuses a result whose dataset_id is not that of the open dataset.
  r.meta.dataset_id = ds->manifest().dataset_id;
  // Code 7 lies past the five labels, so row 2 shows the empty-set sign in place of a label.
  add_result_column(r, "cat", ColumnEntity::Node, column_kind::Categorical{{"a", "b", "c", "d", "e"}}, "",
                    std::vector<std::uint32_t>{0, 4, 7, 2});
  add_result_column(r, "mask", ColumnEntity::Node, column_kind::Mask{}, "", std::vector<std::uint8_t>{1, 255, 0, 0});
  add_result_column(r, "score", ColumnEntity::Node, column_kind::Numeric{}, "",
                    std::vector<float>{0.5f, std::numeric_limits<float>::quiet_NaN(), 2.0f, 1e-7f});
  add_result_column(r, "big", ColumnEntity::Node, column_kind::Partition{3, 0}, "",
                    std::vector<std::int64_t>{-1, 0, std::numeric_limits<std::int64_t>::max(), 12});
  ASSERT_TRUE(save_result(*ds, r).has_value());
  auto loaded = load_result_columns(*ds, "shown");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  auto const& cols = loaded->columns;
  auto text = [&](std::size_t c, std::uint64_t i) { return format_column_value(cols[c], i, cols[c].meta.kind); };
  EXPECT_EQ(text(0, 1), "e");
  EXPECT_EQ(text(0, 2), "\u2205");
  EXPECT_EQ(text(1, 0), "yes");
  EXPECT_EQ(text(1, 1), "yes");
  EXPECT_EQ(text(1, 2), "no");
  EXPECT_EQ(text(2, 0), "0.5");
  EXPECT_EQ(text(2, 1), "NaN");
  EXPECT_EQ(text(2, 2), "2");
  EXPECT_EQ(text(3, 0), "-1");
  EXPECT_EQ(text(3, 2), "9223372036854775808");  // beyond 2^53: the nearest float's value
  EXPECT_EQ(stored_column_value_f64(cols[3], 3), 12.0);
  // The numeric reading ignores labels: code 7 comes back as 7.0 although it has no label to show.
  EXPECT_EQ(stored_column_value_f64(cols[0], 2), 7.0);
}

}  // namespace
}  // namespace orbel::analysis
