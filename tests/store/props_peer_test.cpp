// Every file the property writer produces, read by the apache-arrow npm
// package: it must see the same schema, nullability and cells as our reader.

#include <gtest/gtest.h>

#include "arrow_peer.hpp"
#include "props_test_util.hpp"

namespace orbel::store {
namespace {

using namespace props_test;
using namespace arrow::arrow_test;

TEST(ApacheArrowPeer, ReadsEveryShardAndDictionaryWeWrite) {
  ORBEL_REQUIRE_ARROW_PEER();
  ScratchDir dir;
  auto staging = staging_in(dir);
  // One field for each property kind, with a second categorical and a second timestamp. Only count
  // is not nullable, so it must have a value in each row.
  std::vector<FieldDef> fields{
      field("flag", kind(PropKind::Bool)),        field("count", kind(PropKind::I64), false),
      field("big", kind(PropKind::U64)),          field("ratio", kind(PropKind::F32)),
      field("score", kind(PropKind::F64)),        field("name", kind(PropKind::Utf8)),
      field("kind", kind(PropKind::Categorical)), field("never", kind(PropKind::Categorical)),
      field("at", PropType::timestamp("us", "Asia/Tokyo")), field("at_s", PropType::timestamp("s")),
  };
  auto w = new_property_writer("props/nodes", fields);
  ASSERT_TRUE(w);
  // The order and the repeats matter: the dictionary checked at the end follows from them.
  const char* kinds[] = {"b", "a", "b", "é", "A"};
  for (std::int64_t i = 0; i < 23; ++i) {
    // Rows 3, 7, 11, 15 and 19 are null in the nullable columns.
    bool null = i % 4 == 3;
    using V = PropValue;
    // Values follow the order of fields. The U64 values lie at the top of the range, where a
    // double can't tell neighbours apart; the texts have zero to two letters before a three-byte
    // character, so their lengths vary. The column never gets no value at all.
    std::vector<PropValue> row{
        null ? V{} : V::Bool{i % 2 == 0},
        V::I64{i * -1000001},
        null ? V{} : V::U64{18446744073709551615ull - static_cast<std::uint64_t>(i)},
        null ? V{} : V::F64{0.1 * static_cast<double>(i)},
        null ? V{} : V::F64{static_cast<double>(i) / 3},
        null ? V{} : V::Str{std::string(static_cast<std::size_t>(i % 3), 'z') + "\xE2\x9C\x93"},
        null ? V{} : V::Str{kinds[i % 5]},
        V{},
        null ? V{} : V::I64{1700000000000000 + i},
        null ? V{} : V::I64{-i},
    };
    ASSERT_TRUE(append_property_row(*w, staging, row));
  }
  auto shards = finish_property_writer(std::move(*w), staging);
  ASSERT_TRUE(shards) << shards.error().display();

  std::vector<std::string> files;
  for (auto const& [name, entry] : staging.file_table)
    if (name.starts_with("props/")) files.push_back(name);
  // All 23 rows fit in one shard, and each categorical field has a dictionary file, even the one
  // that is null throughout.
  EXPECT_EQ(files, (std::vector<std::string>{"props/nodes-00000.arrow", "props/nodes.kind.dict.arrow",
                                             "props/nodes.never.dict.arrow"}));
  for (auto const& name : files) {
    auto ours = arrow::read_ipc_file(staging.root / name);
    ASSERT_TRUE(ours) << ours.error().display();
    auto theirs = run_peer("read_arrow.cjs", {(staging.root / name).string()});
    ASSERT_TRUE(theirs) << name;
    // The expected view is built from what our own reader returns, so both readers must agree on
    // the same bytes.
    EXPECT_EQ(*theirs, expected_peer_view(ours->schema, ours->batches)) << name;
  }
  // What the peer saw, spelled out for the category file and the code column.
  auto dict = run_peer("read_arrow.cjs", {(staging.root / "props/nodes.kind.dict.arrow").string()});
  ASSERT_TRUE(dict);
  EXPECT_EQ((*dict)["fields"][0], (json{{"name", "value"}, {"nullable", false}, {"type", {{"kind", "large_utf8"}}}}));
  // Texts are listed by first use in a row that is not null. Row 3 would have brought é but is
  // null, so A in row 4 comes before é, which first appears in row 8.
  EXPECT_EQ((*dict)["columns"][0], (json{"b", "a", "A", "é"}));
  auto shard = run_peer("read_arrow.cjs", {(staging.root / "props/nodes-00000.arrow").string()});
  ASSERT_TRUE(shard);
  EXPECT_EQ((*shard)["fields"][6]["type"], (json{{"kind", "int"}, {"bits", 32}, {"signed", false}}));
  // Row 4 holds A, the third dictionary text, hence code 2.
  EXPECT_EQ((*shard)["columns"][6][4], 2);
  EXPECT_EQ((*shard)["fields"][8]["type"], (json{{"kind", "timestamp"}, {"unit", 2}, {"tz", "Asia/Tokyo"}}));
}

}  // namespace
}  // namespace orbel::store
