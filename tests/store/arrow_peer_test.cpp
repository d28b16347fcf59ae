// Our IPC files against the apache-arrow npm package, in both directions.

#include <gtest/gtest.h>

#include "arrow_peer.hpp"
#include "arrow_test_util.hpp"
#include "store/arrow/ipc.hpp"

namespace orbel::store::arrow {
namespace {

using namespace arrow_test;
using nlohmann::json;

// Writes batches of 13, 0 and 8 rows and lets the node script print what it sees. The expected
// JSON is built from the batches in memory and not from a file read back, so a mistake shared by
// our writer and reader cannot hide.
TEST(ApacheArrowPeer, ReadsOurFilesWithTypesNullsAndValues) {
  ORBEL_REQUIRE_ARROW_PEER();
  ScratchDir dir;
  auto schema = all_types_schema();
  std::vector<RecordBatch> batches{all_types_batch(0, 13), all_types_batch(13, 0), all_types_batch(13, 8)};
  auto path = dir / "ours.arrow";
  ASSERT_TRUE(write_ipc_file(path, schema, batches));
  auto seen = run_peer("read_arrow.cjs", {path.string()});
  ASSERT_TRUE(seen);
  auto expected = expected_peer_view(schema, batches);
  EXPECT_EQ((*seen)["fields"], expected["fields"]);
  EXPECT_EQ((*seen)["batches"], expected["batches"]);
  // The column count is asserted before the loop indexes into the peer's array.
  ASSERT_EQ((*seen)["columns"].size(), expected["columns"].size());
  for (std::size_t c = 0; c < schema.fields.size(); ++c)
    EXPECT_EQ((*seen)["columns"][c], expected["columns"][c]) << schema.fields[c].name;
}

// Here the script writes the file and prints its contents as JSON, which serves as the expected
// value. The schema is spelled out by hand, so types, time unit, zone and nullability are checked
// apart from the cells.
TEST(ApacheArrowPeer, WeReadItsFilesWithSlicesNullsAndSeveralBatches) {
  ORBEL_REQUIRE_ARROW_PEER();
  ScratchDir dir;
  auto path = dir / "theirs.arrow";
  auto expected = run_peer("write_arrow.cjs", {"mixed", path.string()});
  ASSERT_TRUE(expected);

  auto file = read_ipc_file(path);
  ASSERT_TRUE(file) << file.error().display();
  Schema want{{
      {"count", DataType::int64(), true},
      {"code", DataType::uint32(), true},
      {"score", DataType::float64(), true},
      {"flag", DataType::boolean(), true},
      {"text", DataType::utf8(), true},
      {"small", DataType::of(TypeId::Int32), true},
      {"at", DataType::timestamp(TimeUnit::Millisecond, "UTC"), true},
  }};
  EXPECT_EQ(file->schema, want);
  ASSERT_EQ(file->batches.size(), 2u);
  EXPECT_EQ(file->batches[0].rows, (*expected)["batches"][0].get<std::uint64_t>());
  EXPECT_EQ(file->batches[1].rows, (*expected)["batches"][1].get<std::uint64_t>());
  for (std::size_t c = 0; c < want.fields.size(); ++c) {
    // Cells of both batches are joined into one list per column, since the script's JSON holds
    // each column whole under its field name. cell_json turns 64-bit integers into decimal
    // strings, which keeps them exact in JSON.
    json cells = json::array();
    for (auto const& b : file->batches)
      for (std::uint64_t i = 0; i < b.rows; ++i) cells.push_back(cell_json(b.columns[c], i));
    json theirs = (*expected)["columns"][want.fields[c].name];
    if (want.fields[c].type.id == TypeId::Other)  // only nulls are known for undecoded types
      for (auto& v : theirs)
        if (!v.is_null()) v = "<valid>";
    EXPECT_EQ(cells, theirs) << want.fields[c].name;
  }

  // Projection of a later column skips the earlier ones' buffers correctly.
  std::vector<std::size_t> one{4};
  auto projected = read_ipc_file(path, one);
  ASSERT_TRUE(projected) << projected.error().display();
  EXPECT_EQ(projected->batches[1].columns[0].text_at(3), "tëxt-10");  // row 10
}

TEST(ApacheArrowPeer, DictionaryEncodedTextIsReadWithItsDictionary) {
  ORBEL_REQUIRE_ARROW_PEER();
  ScratchDir dir;
  auto path = dir / "dict.arrow";
  ASSERT_TRUE(run_peer("write_arrow.cjs", {"dictionary", path.string()}));
  auto file = read_ipc_file(path);
  ASSERT_TRUE(file) << file.error().display();
  ASSERT_EQ(file->batches.size(), 1u);
  auto const& c = file->batches[0].columns[0];
  // Must hold before the loop below, which treats each cell as an index into the column's
  // dictionary.
  ASSERT_EQ(c.type().id, TypeId::Dictionary);
  std::vector<std::string> cells;
  // A cell holds only an index, and the text is looked up in the dictionary, so the first and
  // third cells both come out as "a".
  for (std::uint64_t i = 0; i < c.length(); ++i) cells.emplace_back(c.dictionary().text_at(c.uint_at(i)));
  EXPECT_EQ(cells, (std::vector<std::string>{"a", "b", "a"}));
}

}  // namespace
}  // namespace orbel::store::arrow
