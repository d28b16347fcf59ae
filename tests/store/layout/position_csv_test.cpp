// The position CSV both programs write: golden bytes, the sidecar and its
// path, and the durable write that leaves an earlier file alone on failure.
#include "store/layout/position_csv.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include <gtest/gtest.h>

#include "../bundle_fixture.hpp"
#include "core/budget.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"
#include "store/manifest.hpp"

namespace orbel::store {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

// Binary mode keeps the bytes as they are on disk, which the golden comparisons rest on. A file
// that cannot be opened reads as an empty string, so a missing CSV shows up as a mismatch and not
// as an exception.
std::string read_whole(fs::path const& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The ids are pushed in the order given, and that order is the node order: row i of a CSV pairs
// ids[i] with positions[i] and status[i]. The checks are EXPECT and not ASSERT because a fatal
// assertion needs a function that returns void.
DatasetHandle build(fs::path const& dest, IdType id_type, std::vector<IdRef> const& ids) {
  EntitySchema nodes, edges;
  nodes.id_type = id_type;
  auto b = new_dataset_builder(dest, "positions", true, nodes, edges, true);
  EXPECT_TRUE(b) << b.error().display();
  for (auto const& id : ids) EXPECT_TRUE(push_node_row(*b, id, {}));
  auto root = finish_dataset_build(std::move(*b), {}, {}, Provenance{}, core::MemoryBudget(1ull << 30));
  EXPECT_TRUE(root) << root.error().display();
  auto ds = open_dataset(*root);
  EXPECT_TRUE(ds) << ds.error().display();
  return *ds;
}

// The two arrays are taken as they come, with no check that their lengths agree with each other or
// with a dataset, so a test can hand over a slot of the wrong size.
LayoutSlotData slot_of(std::vector<std::array<float, 2>> positions, std::vector<std::uint8_t> status) {
  LayoutSlotData slot;
  slot.positions = std::move(positions);
  slot.status = std::move(status);
  slot.meta.slot = "multilevel";
  slot.meta.algorithm = "test layout";
  slot.meta.wall_seconds = 1.5;
  return slot;
}

TEST(PositionCsv, GoldenBytes) {
  ScratchDir dir;
  float const inf = std::numeric_limits<float>::infinity();
  // The ids probe the quoting rule from both sides: a comma or a double quote forces quotes around
  // the field, while a semicolon or a space does not.
  auto ds = build(dir / "b", IdType::Utf8,
                  {IdRef{std::string_view("a")}, IdRef{std::string_view("b,c")}, IdRef{std::string_view("x;y z")},
                   IdRef{std::string_view("q\"t")}, IdRef{std::string_view("e")}});
  // The values pin the number format: the sign of -0 is kept, and 1e-7 and 1e20 are written out
  // without an exponent. The float nearest 1e20 is really 100000002004087734272, so the expected
  // row holds the shortest digits padded with zeros, not the exact value.
  auto slot = slot_of({{3.0f, -0.5f}, {-0.0f, std::nanf("")}, {inf, -inf}, {1e-7f, 0.1f}, {1e20f, 2.5f}},
                      {0, 254, 3, 253, 255});
  fs::path const csv = dir / "positions.csv";
  ASSERT_TRUE(write_position_csv(csv, *ds, slot));
  EXPECT_EQ(read_whole(csv),
            "id,x,y,refinement_status\n"
            "a,3,-0.5,fine\n"
            "\"b,c\",-0,NaN,packed\n"
            "x;y z,inf,-inf,inherited-level-3\n"
            "\"q\"\"t\",0.0000001,0.1,fringe\n"
            "e,100000000000000000000,2.5,inherited-level-255\n");
}

TEST(PositionCsv, IntegerIdsZeroNodesAndAMismatchedSlot) {
  ScratchDir dir;
  auto ints = build(dir / "i", IdType::I64, {IdRef{std::int64_t{-7}}, IdRef{std::int64_t{12}}});
  ASSERT_TRUE(write_position_csv(dir / "i.csv", *ints, slot_of({{1, 2}, {0.25f, 4}}, {1, 0})));
  EXPECT_EQ(read_whole(dir / "i.csv"), "id,x,y,refinement_status\n-7,1,2,inherited-level-1\n12,0.25,4,fine\n");

  // With no nodes the file is still written, and it holds the header line alone.
  auto empty = build(dir / "z", IdType::Utf8, {});
  ASSERT_TRUE(write_position_csv(dir / "z.csv", *empty, slot_of({}, {})));
  EXPECT_EQ(read_whole(dir / "z.csv"), "id,x,y,refinement_status\n");

  // A slot of another size is refused and the earlier file stays.
  auto wrong = write_position_csv(dir / "i.csv", *ints, slot_of({{1, 2}}, {0}));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().display(), "validation error: layout `multilevel` holds 1 positions for 2 nodes");
  EXPECT_EQ(read_whole(dir / "i.csv"), "id,x,y,refinement_status\n-7,1,2,inherited-level-1\n12,0.25,4,fine\n");
}

TEST(PositionCsv, StatusWordsAndSidecarPaths) {
  // 0, 253 and 254 have words of their own. Any other byte tried here is a level number, and that
  // includes 255, which lies above the two special values and must not be taken for one of them.
  EXPECT_EQ(refinement_status_text(0), "fine");
  EXPECT_EQ(refinement_status_text(254), "packed");
  EXPECT_EQ(refinement_status_text(253), "fringe");
  EXPECT_EQ(refinement_status_text(1), "inherited-level-1");
  EXPECT_EQ(refinement_status_text(255), "inherited-level-255");
  // The field is wrapped in quotes and each inner quote is doubled, so the closing quote of the
  // text is followed by the one that ends the field: three in a row.
  EXPECT_EQ(position_csv_field("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(position_csv_field("\\N"), "\\N") << "no null token in a position file";
  struct Case {
    char const* csv;
    char const* sidecar;
  };
  // Only the last extension is replaced, so `a.b.csv` keeps its `a.b`. A name with no extension
  // gets the suffix appended, and std::filesystem counts `.csv` as such a name, since its only dot
  // is the leading one.
  for (auto const& c : {Case{"out/positions.csv", "out/positions.meta.json"}, Case{"a.b.csv", "a.b.meta.json"},
                        Case{"out/name", "out/name.meta.json"}, Case{".csv", ".csv.meta.json"}})
    EXPECT_EQ(position_sidecar_path(c.csv), fs::path(c.sidecar)) << c.csv;
}

TEST(PositionCsv, SidecarKeysSortedAtEveryLevelWithoutFinalNewline) {
  ScratchDir dir;
  auto ds = build(dir / "b", IdType::Utf8, {IdRef{std::string_view("a")}});
  auto text = position_sidecar_text(*ds, slot_of({{0, 0}}, {0}).meta);
  ASSERT_TRUE(text) << text.error().display();
  // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
  // text is left out of the comparison.
  EXPECT_EQ(text->rfind("{\n  \"dataset_id\": \"" + ds->manifest().dataset_id + "\",\n  \"id_type\": \"utf8\",\n  "
                        "\"layout\": {\n    \"algorithm\": \"test layout\",\n",
                        0),
            0u)
      << *text;
  EXPECT_EQ(text->back(), '}');
  // Each key of the layout object after the one before it.
  std::vector<std::string> keys;
  // The pattern is six characters long: newline, four spaces and the quote. The key therefore
  // starts at `at + 6` and runs to the next quote; for `algorithm` found at 0 that is 6 to 15,
  // nine characters. A more deeply indented line has a space where the pattern wants the quote and
  // is passed over.
  for (std::size_t at = text->find("\n    \""); at != std::string::npos; at = text->find("\n    \"", at + 1))
    keys.push_back(text->substr(at + 6, text->find('"', at + 6) - at - 6));
  // An empty or one-element list counts as sorted, so this keeps the next check from passing on a
  // pattern that found nothing.
  ASSERT_GT(keys.size(), 5u);
  EXPECT_TRUE(std::ranges::is_sorted(keys)) << *text;
}

// The description carries the checksum of the CSV it was written with: a
// CSV that is not that file any more (a stop between the two renames, a copy
// over one of them) is told, and a description of another file, or an
// earlier one that names no file, says nothing about this CSV.
TEST(PositionCsv, APairWhoseChecksumsDisagreeIsTold) {
  ScratchDir dir;
  auto ds = build(dir / "b", IdType::Utf8, {IdRef{std::string_view("a")}, IdRef{std::string_view("b")}});
  fs::path const csv = dir / "p.csv", sidecar = dir / "p.meta.json";
  auto const slurp = [](fs::path const& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The temporary stream is closed at the end of the statement, so the bytes are on disk before
  // the next call reads them.
  auto const put = [](fs::path const& p, std::string const& text) { std::ofstream(p, std::ios::binary) << text; };
  struct Case {
    char const* what;
    std::function<void()> change;  // after a whole export of the pair
    bool told;
  };
  std::vector<Case> const cases = {
      {"the pair as written", [] {}, false},
      {"the CSV changed by one byte", [&] { put(csv, slurp(csv) + "\n"); }, true},
      {"the CSV of another export beside the first one's description",
       [&] {
         // Only the CSV is moved over; p.meta.json still holds the checksum of the positions {1,
         // 2} and {3, 4}. An ASSERT that fails in here leaves the lambda, not the test.
         ASSERT_TRUE(write_position_csv_and_sidecar(dir / "q.csv", *ds, slot_of({{9, 9}, {8, 8}}, {0, 0})));
         fs::rename(dir / "q.csv", csv);
       },
       true},
      {"a description of another file under this name",
       [&] {
         // The CSV is changed as well, so its checksum no longer fits. The silence expected here
         // can then come only from the file name, which is compared before the checksum counts for
         // anything.
         std::string text = slurp(sidecar);
         text.replace(text.find("\"p.csv\""), 7, "\"r.csv\"");
         put(sidecar, text);
         put(csv, slurp(csv) + "\n");
       },
       false},
      {"an earlier description that names no file",
       [&] {
         auto text = position_sidecar_text(*ds, slot_of({{0, 0}, {1, 1}}, {0, 0}).meta);
         ASSERT_TRUE(text);
         put(sidecar, *text);
       },
       false},
      {"no description", [&] { fs::remove(sidecar); }, false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a freshly written pair, so the damage of the one before is gone. Both
    // the result and the value inside it have to be true.
    auto wrote = write_position_csv_and_sidecar(csv, *ds, slot_of({{1, 2}, {3, 4}}, {0, 0}));
    ASSERT_TRUE(wrote && *wrote);
    // Without this record in the sidecar the cases that expect silence would pass for the wrong
    // reason.
    EXPECT_NE(slurp(sidecar).find("\"describes\": {\n    \"file\": \"p.csv\",\n    \"xxh3_64\": \""), std::string::npos)
        << slurp(sidecar);
    c.change();
    auto const told = position_pair_disagreement(csv);
    EXPECT_EQ(told.has_value(), c.told);
    if (told) {
      EXPECT_NE(told->display().find("p.meta.json"), std::string::npos) << told->display();
      EXPECT_NE(told->display().find("checksums differ"), std::string::npos) << told->display();
    }
  }
}

}  // namespace
}  // namespace orbel::store
