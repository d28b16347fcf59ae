// Both columnar readers against files other tools write: apache-arrow's IPC
// file and parquet-wasm's Parquet files hold the same table, and every kept
// column reads back to the cells the writer was given, through the value
// display.

#include <gtest/gtest.h>

#include "import/parquet/parquet_reader.hpp"
#include "store/arrow/ipc.hpp"
#include "vector_tables_util.hpp"

namespace orbel::import {
namespace {

using namespace vector_test;
using arrow::DataType;
using arrow::TypeId;

// Compares by column name, so the order of fields does not matter, and a column of the file that
// expected does not list goes unchecked. table_cells joins the batches, so their boundaries do not
// matter either. A failed ASSERT here leaves only this helper, not the test that called it.
void expect_cells(arrow::IpcFile const& file, json const& expected, bool parquet, std::string const& what) {
  auto cells = table_cells(file);
  for (auto const& col : expected["columns"]) {
    auto name = col["name"].get<std::string>();
    // Columns marked false under "parquet" are left out when a Parquet file is checked.
    if (parquet && !col["parquet"].get<bool>()) continue;
    ASSERT_TRUE(cells.contains(name)) << what << ": no column " << name;
    EXPECT_EQ(cells[name], col["cells"]) << what << ": column " << name;
  }
}

TEST(VectorTablesPeer, IpcFileOfApacheArrowReadsEveryColumnsCells) {
  // Skips the test when the peers are absent and fails it when the fixture script did, so it has
  // to come before expected_cells() and the other uses of the fixture folder.
  ORBEL_REQUIRE_VECTOR_FIXTURES();
  auto expected = expected_cells();
  auto file = arrow::read_ipc_file(fixtures() / "table.arrow");
  ASSERT_TRUE(file) << file.error().display();
  ASSERT_EQ(file->batches.size(), expected["batches"].size());
  // The batch counts were asserted equal above, which keeps the index b inside both lists.
  for (std::size_t b = 0; b < file->batches.size(); ++b) EXPECT_EQ(file->batches[b].rows, expected["batches"][b].get<std::uint64_t>());
  // Looks a field's type up by name. For an absent field it returns a type named "missing", so a
  // comparison with a concrete type fails with a readable message.
  auto type_of = [&](std::string const& name) {
    for (auto const& f : file->schema.fields)
      if (f.name == name) return f.type;
    return DataType::other("missing");
  };
  EXPECT_EQ(type_of("vec"), DataType::fixed_size_list(DataType::float32(), 4));
  EXPECT_EQ(type_of("lst"), DataType::list(DataType::float64()));
  EXPECT_EQ(type_of("cat"), DataType::dictionary(DataType::of(TypeId::Int32), DataType::utf8()));
  EXPECT_EQ(type_of("half"), DataType::of(TypeId::Float16));
  EXPECT_EQ(type_of("large"), DataType::large_utf8());
  EXPECT_EQ(type_of("day").id, TypeId::Other);
  expect_cells(*file, expected, false, "table.arrow");
}

// Each file has to hold 100 rows in more than one batch, so the readers' joining of row groups is
// exercised along with the decoding. The file list comes from expected.json, and an empty list
// fails instead of passing with nothing checked.
TEST(VectorTablesPeer, ParquetFilesOfEveryCodecVersionAndEncodingReadTheSameCells) {
  ORBEL_REQUIRE_VECTOR_FIXTURES();
  auto expected = expected_cells();
  ASSERT_FALSE(expected["parquet"].empty());
  for (auto const& name : expected["parquet"]) {
    auto path = fixtures() / name.get<std::string>();
    auto file = read_parquet_file(path);
    ASSERT_TRUE(file) << file.error().display();
    std::uint64_t rows = 0;
    for (auto const& b : file->batches) rows += b.rows;
    EXPECT_EQ(rows, 100u) << name;
    EXPECT_GT(file->batches.size(), 1u) << name << ": the writer was asked for several row groups";
    expect_cells(*file, expected, true, name.get<std::string>());
  }
}

TEST(VectorTablesPeer, ParquetTypesComeFromTheArrowSchemaWhereThePagesCannotTell) {
  ORBEL_REQUIRE_VECTOR_FIXTURES();
  auto file = read_parquet_file(fixtures() / "zstd-v2-dict.parquet");
  ASSERT_TRUE(file) << file.error().display();
  // Indexing this map with a name the file lacks inserts a default DataType, so a missing column
  // shows up as a type mismatch.
  std::map<std::string, DataType> types;
  for (auto const& f : file->schema.fields) types[f.name] = f.type;
  EXPECT_EQ(types["vec"], DataType::fixed_size_list(DataType::float32(), 4));
  EXPECT_EQ(types["lst"], DataType::list(DataType::float64()));
  EXPECT_EQ(types["cat"], DataType::dictionary(DataType::of(TypeId::Int32), DataType::utf8()));
  EXPECT_EQ(types["half"], DataType::of(TypeId::Float16));
  EXPECT_EQ(types["i8"], DataType::of(TypeId::Int8));
  EXPECT_EQ(types["u16"], DataType::of(TypeId::UInt16));
  EXPECT_EQ(types["u64"], DataType::uint64());
  EXPECT_EQ(types["large"], DataType::large_utf8());
  EXPECT_EQ(types["day"].id, TypeId::Other);
  EXPECT_EQ(types["blob"].id, TypeId::Other);
}

TEST(VectorTablesPeer, ProjectionDecodesOnlyTheChosenColumnsInTheOrderGiven) {
  ORBEL_REQUIRE_VECTOR_FIXTURES();
  auto expected = expected_cells();
  // These index the table's columns, like expected["columns"] below. They run downwards so that a
  // reader that returned columns in file order would fail.
  std::vector<std::size_t> chosen{16, 1};  // "name", then "vec"
  // Full reads are charged to all and projected reads to budget, so the two reservations can be
  // compared for the same file.
  core::MemoryBudget all(core::kGiB), budget(core::kGiB);
  for (auto const& name : {std::string("table.arrow"), std::string("snappy-v1-dict.parquet")}) {
    bool parquet = name.ends_with(".parquet");
    auto read = [&](std::optional<std::span<const std::size_t>> cols, core::MemoryBudget const& b) {
      return parquet ? read_parquet_file(fixtures() / name, cols, &b) : arrow::read_ipc_file(fixtures() / name, cols, &b);
    };
    auto whole = read(std::nullopt, all);
    auto part = read(chosen, budget);
    ASSERT_TRUE(whole && part) << name;
    ASSERT_EQ(part->schema.fields.size(), 2u);
    EXPECT_EQ(part->schema.fields[0].name, "name");
    EXPECT_EQ(part->schema.fields[1].name, "vec");
    // total_fields still counts the columns of the whole file, although the schema lists only the
    // two chosen.
    EXPECT_EQ(part->total_fields, expected["columns"].size());
    auto cells = table_cells(*part);
    EXPECT_EQ(cells["name"], expected["columns"][16]["cells"]) << name;
    EXPECT_EQ(cells["vec"], expected["columns"][1]["cells"]) << name;
    // The other columns were neither decoded nor reserved.
    EXPECT_GT(budget.reserved(), 0u) << name;
    EXPECT_LT(budget.reserved(), all.reserved()) << name;
    // Assigning an error destroys the file each result held, and its reservation must go with it.
    // budget has to be back at 0 here, and the next file in the loop then starts from an empty
    // count.
    whole = std::unexpected(core::CoreError::format("released"));
    part = std::unexpected(core::CoreError::format("released"));
    EXPECT_EQ(budget.reserved(), 0u) << name;
  }
}

// 256 bytes are too few for either reader. Both must return an error that mentions the vector
// table, and a refused read must leave nothing reserved.
TEST(VectorTablesPeer, ABudgetTooSmallRefusesTheReadWithItsLimitError) {
  ORBEL_REQUIRE_VECTOR_FIXTURES();
  core::MemoryBudget tiny(256);
  auto ipc = arrow::read_ipc_file(fixtures() / "table.arrow", std::nullopt, &tiny);
  auto pq = read_parquet_file(fixtures() / "gzip-v2-plain.parquet", std::nullopt, &tiny);
  ASSERT_FALSE(ipc);
  ASSERT_FALSE(pq);
  EXPECT_NE(ipc.error().text().find("vector table"), std::string::npos) << ipc.error().text();
  EXPECT_NE(pq.error().text().find("vector table"), std::string::npos) << pq.error().text();
  EXPECT_EQ(tiny.reserved(), 0u);
}

}  // namespace
}  // namespace orbel::import
