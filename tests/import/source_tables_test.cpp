/*
 * Checks how sampled cells become column profiles, then how a CSV record yields its mapped fields
 * and how input files are described. Cells are optional strings, so a null and an empty text stay
 * distinct and are counted apart. The last test collects fields through a callback and reads a
 * real file from a temporary folder.
 */
#include "import/source_tables.hpp"

#include <gtest/gtest.h>

#include "test_util.hpp"

namespace orbel::import {
namespace {

// Cycles through values until n cells exist, so ten cells of three colours hold red four times.
// The list must not be empty, since its size is the divisor.
std::vector<std::optional<std::string>> repeat(std::vector<std::string> values, std::size_t n) {
  std::vector<std::optional<std::string>> out;
  for (std::size_t i = 0; i < n; ++i) out.emplace_back(values[i % values.size()]);
  return out;
}

TEST(ProfileColumns, InferredTypes) {
  struct Case {
    std::vector<std::optional<std::string>> cells;
    std::string type;
  } cases[] = {
      {repeat({"red", "green", "blue"}, 100), "categorical"},
      {repeat({"red", "green", "blue"}, 10), "utf8"},
      {{std::string("007"), std::string("1")}, "float64"},
      {{std::string("0"), std::string("-0"), std::string("+12")}, "int64"},
      {{std::string("9223372036854775807"), std::string("-9223372036854775808")}, "int64"},
      {{std::string("18446744073709551615")}, "float64"},
      {{std::string("true"), std::string("false")}, "bool"},
      {repeat({"True", "False"}, 20), "categorical"},
      {{std::string("1.5e3"), std::string("-inf"), std::string("NaN"), std::string(".5")}, "float64"},
      {{std::string("-"), std::string("1")}, "utf8"},
      {{std::nullopt, std::string("")}, "utf8"},
  };
  // The same three colours give categorical over 100 cells but utf8 over 10, so sample size counts
  // too. A leading zero, as in 007, or a value past the signed 64-bit range turns int64 into
  // float64.
  for (auto const& c : cases) {
    auto p = profile_column("c", c.cells);
    EXPECT_EQ(p.type, c.type) << (c.cells.empty() || !c.cells[0] ? "" : *c.cells[0]);
  }
}

TEST(ProfileColumns, CountsAndExamples) {
  std::vector<ColumnSample> cols{{"a", {std::nullopt, std::string(""), std::string("x"), std::string("y"),
                                        std::string("x"), std::string("z"), std::string("w"), std::string("v")}}};
  auto p = profile_columns(cols);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].name, "a");
  EXPECT_EQ(p[0].nulls, 1u);
  EXPECT_EQ(p[0].empties, 1u);
  EXPECT_EQ(p[0].distinct, 5u);
  // Examples are the first five non-empty cells with repeats kept, so x appears twice and v is
  // left out.
  EXPECT_EQ(p[0].examples, (std::vector<std::string>{"x", "y", "x", "z", "w"}));

  auto empty = profile_column("e", std::vector<std::optional<std::string>>{std::nullopt, std::string("")});
  EXPECT_TRUE(empty.examples.empty());
}

TEST(SourceTables, ExtractFieldsAndSourceFiles) {
  std::vector<std::string_view> record{"1", "b\xff", "c"};
  std::vector<std::string> header{"id", "name", "other"};
  // Each slot holds a record position: slot 0 takes c from position 2, slot 1 has none and yields
  // an absent field, and slot 2 takes position 1, whose bad byte is reported under the header
  // name.
  ColumnMap columns{2, std::nullopt, 1};
  std::vector<ExtractedField> out;
  extract_csv_fields(record, columns, header, [&](ExtractedField f) {
    out.push_back(std::move(f));
    return true;
  });
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], ExtractedField(FieldText{"c"}));
  EXPECT_EQ(out[1], ExtractedField(FieldAbsent{}));
  EXPECT_EQ(out[2], ExtractedField(FieldError{"field `name` is not valid UTF-8"}));

  testing::TempDir dir;
  auto path = dir.write("a.csv", "12345");
  // A missing path still gets its record, with zero bytes and no modification time.
  auto files = source_file_records(std::vector<std::filesystem::path>{path, dir.path() / "missing"});
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].bytes, 5u);
  EXPECT_TRUE(files[0].modified_unix.has_value());
  EXPECT_EQ(files[1].bytes, 0u);
  EXPECT_FALSE(files[1].modified_unix.has_value());
  EXPECT_EQ(files[1].path, (dir.path() / "missing").string());
}

}  // namespace
}  // namespace orbel::import
