// Parquet files written by other tools, kept in tests/data/import: each reads
// back to the cells its writer was given. DuckDB 1.5 wrote both DuckDB files
// from one query over 300 rows (i = 0 … 299):
//   SELECT i AS id, CASE WHEN i % 7 = 0 THEN NULL ELSE i * 1.5::DOUBLE END AS w,
//          'k' || (i % 3) AS kind, CASE WHEN i % 11 = 5 THEN NULL ELSE 'n' || i END AS name,
//          [i::FLOAT, (i % 5)::FLOAT, 1.0::FLOAT] AS vec FROM range(300) t(i)
// once with its defaults (snappy, version 1 pages, dictionary encoding) and
// once with COMPRESSION zstd, PARQUET_VERSION v2 (delta and byte-stream-split
// encodings). DuckDB pads the last bit-packed run of a page's levels and
// dictionary indices to its own run length, past the values the page holds.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "import/parquet/parquet_reader.hpp"
#include "vector_tables_util.hpp"
#include "test_paths.hpp"

namespace orbel::import {
namespace {

using vector_test::json;

std::filesystem::path fixture(char const* name) { return std::filesystem::path(ORBEL_TEST_DATA) / "import" / name; }

double number(json const& cell) {
  EXPECT_TRUE(cell.is_string()) << cell.dump();
  return cell.is_string() ? std::stod(cell.get<std::string>()) : -1;
}

TEST(ParquetWriters, DuckDbFilesReadEveryCell) {
  for (char const* name : {"duckdb-snappy-v1.parquet", "duckdb-zstd-v2.parquet"}) {
    SCOPED_TRACE(name);
    auto file = read_parquet_file(fixture(name));
    ASSERT_TRUE(file) << file.error().display();
    auto cells = vector_test::table_cells(*file);
    for (char const* column : {"id", "w", "kind", "name", "vec"}) {
      ASSERT_TRUE(cells.contains(column)) << column;
      ASSERT_EQ(cells[column].size(), 300u) << column;
    }
    for (int i = 0; i < 300; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(number(cells["id"][i]), i);
      if (i % 7 == 0) EXPECT_TRUE(cells["w"][i].is_null());
      else EXPECT_EQ(number(cells["w"][i]), i * 1.5);
      EXPECT_EQ(cells["kind"][i], "k" + std::to_string(i % 3));
      if (i % 11 == 5) EXPECT_TRUE(cells["name"][i].is_null());
      else EXPECT_EQ(cells["name"][i], "n" + std::to_string(i));
      auto const& vec = cells["vec"][i];
      ASSERT_EQ(vec.size(), 3u);
      EXPECT_EQ(number(vec[0]), i);
      EXPECT_EQ(number(vec[1]), i % 5);
      EXPECT_EQ(number(vec[2]), 1);
    }
  }
}

}  // namespace
}  // namespace orbel::import
