#pragma once
// Helpers of the property shard tests: a staging folder to write into, and
// hand-made shard sets for reader cases that the writer would need 32 MiB
// per shard to produce.

#include <gtest/gtest.h>

#include "arrow_test_util.hpp"
#include "store/arrow/ipc.hpp"
#include "store/props.hpp"
#include "store/staging.hpp"

namespace orbel::store::props_test {

using arrow::arrow_test::ScratchDir;

inline FieldDef field(std::string name, PropType type, bool nullable = true) {
  return FieldDef{std::move(name), std::move(type), nullable};
}
inline PropType kind(PropKind k) { return PropType::of(k); }

inline StagingDir staging_in(ScratchDir const& dir) {
  auto s = create_staging_dir(dir / "bundle");
  EXPECT_TRUE(s) << s.error().display();
  return std::move(*s);
}

// Writes the shards of one entity by hand: shard k holds rows_per_shard[k]
// rows of the columns made by `column(field index, first row, rows)`.
template <class MakeColumn>
std::vector<ShardEntry> write_shards(std::filesystem::path const& root, std::string const& prefix,
                                     std::vector<FieldDef> const& fields, std::vector<std::uint64_t> const& rows_per_shard,
                                     MakeColumn column) {
  std::vector<ShardEntry> out;
  auto schema = property_schema(fields);
  std::uint64_t start = 0;
  std::filesystem::create_directories((root / prefix).parent_path());
  for (std::size_t k = 0; k < rows_per_shard.size(); ++k) {
    arrow::RecordBatch b;
    b.rows = rows_per_shard[k];
    for (std::size_t f = 0; f < fields.size(); ++f) b.columns.push_back(column(f, start, b.rows));
    auto name = shard_file_name(prefix, k);
    EXPECT_TRUE(arrow::write_ipc_file(root / name, schema, std::span(&b, 1)));
    out.push_back({name, start, b.rows});
    start += b.rows;
  }
  return out;
}

inline void write_dictionary(std::filesystem::path const& root, std::string const& name,
                             std::vector<std::string> const& texts) {
  arrow::Schema schema{{{"value", arrow::DataType::large_utf8(), false}}};
  arrow::RecordBatch b;
  b.rows = texts.size();
  arrow::Column c(arrow::DataType::large_utf8());
  for (auto const& t : texts) c.append_text(t);
  b.columns.push_back(std::move(c));
  EXPECT_TRUE(arrow::write_ipc_file(root / name, schema, std::span(&b, 1)));
}

}  // namespace orbel::store::props_test
