// Column sources: resolving a column reference with its note or refusal,
// result handles, the cells of each kind of column, and the text search.

#include "control/columns.hpp"

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/query_bundle.hpp"
#include "control/withheld.hpp"
#include "store/props_test_util.hpp"

namespace orbel::control {
namespace {

namespace ca = orbel::control_api;
namespace fs = std::filesystem;
using ca::Cell;
using store::PropKind;
using store::PropType;
using store::PropValue;
using testing::query_field;

// Members are destroyed in reverse order, so `ds` lets go of the dataset before `tmp`, the folder
// it was built in.
struct ColumnFixture {
  store::testing::ScratchDir tmp;
  store::DatasetHandle ds;
  std::string pagerank_id;
};

// Nodes a, b, c with a label, a numeric Score, a timestamp, a category, a flag.
void build_fixture(ColumnFixture& f) {
  testing::QuerySpec spec;
  spec.fields = {query_field("name", PropType::of(PropKind::Utf8)), query_field("Score", PropType::of(PropKind::F64)),
                 query_field("Seen", PropType::timestamp("ms", "UTC")),
                 query_field("kind", PropType::of(PropKind::Categorical)),
                 query_field("flag", PropType::of(PropKind::Bool)), query_field("big", PropType::of(PropKind::I64)),
                 query_field("small", PropType::of(PropKind::F32))};
  spec.ids = {"a", "b", "c"};
  // One row per node, in the order of `ids` and `fields`. Node b is null throughout, so each kind
  // of column meets a missing value. 9007199254740993 is 2^53 + 1, which no double can hold, and
  // 0.1 changes when narrowed to f32.
  spec.cells = {
      {PropValue::Str{"Alpha"}, PropValue::F64{2.5}, PropValue::I64{1000}, PropValue::Str{"x"}, PropValue::Bool{true},
       PropValue::I64{9007199254740993}, PropValue::F64{0.1}},
      {PropValue::Null{}, PropValue::Null{}, PropValue::Null{}, PropValue::Null{}, PropValue::Null{}, PropValue::Null{},
       PropValue::Null{}},
      {PropValue::Str{"Gamma"}, PropValue::F64{-1}, PropValue::I64{-5}, PropValue::Str{"y"}, PropValue::Bool{false},
       PropValue::I64{-3}, PropValue::F64{-2.25}},
  };
  // a->b, a->c and c->a. Out-degrees are a 2, b 0, c 1; in-degrees are 1 each; so the totals are a
  // 3, b 1, c 2.
  spec.edges = {{0, 1}, {0, 2}, {2, 0}};
  spec.label_field = "name";
  f.ds = testing::build_query_bundle(f.tmp.path() / "b", spec);
  // A failure leaves only this helper, with `pagerank_id` still empty, and the calling test goes
  // on.
  ASSERT_TRUE(f.ds);
  // The unfinished status is deliberate data: the column's note has to repeat it, residual and
  // iterations included.
  f.pagerank_id = testing::save_node_result(*f.ds, "page_rank", "score", analysis::column_kind::Numeric{},
                                            std::vector<double>{0.5, 0.25, 0.25},
                                            analysis::result_status::NotConverged{0.5, 20});
}

struct ResolveCase {
  std::string name;
  ca::ColumnRef ref;
  // Success: header and note; failure: code, message, path, recovery.
  std::string header_or_message;
  std::string note;
  // Successful cases give just a header and a note; the fields from here on are compared only when
  // `ok` is false.
  bool ok = true;
  ca::ErrorCode code = ca::ErrorCode::InvalidArgument;
  std::optional<std::string> path;
  std::optional<std::string> recovery;
};

TEST(ResolveColumn, SourcesNotesAndRefusals) {
  ColumnFixture f;
  build_fixture(f);
  ASSERT_FALSE(f.pagerank_id.empty());
  // A handle is "res_", 16 fingerprint characters, "_" and the result's name, so the fingerprint
  // starts at offset 4.
  std::string const fp = f.pagerank_id.substr(4, 16);
  // Has the right length and differs in at least the first character whatever the real fingerprint
  // is, so the handle is well formed but stale.
  auto const other_fp = std::string(16, fp[0] == '0' ? '1' : '0');
  ca::Profile profile = ca::default_profile("p");
  // The dataset has a field `kind` but none called `secret`. Both must give the same refusal, so
  // that the answer does not reveal whether a hidden name exists.
  profile.hidden_fields = {"secret", "kind"};
  using P = ca::column_ref::Property;
  using R = ca::column_ref::Result;
  using D = ca::column_ref::Degree;
  std::string const bad_handle_recovery = "Use a result_id from orbel_inspect (section results) or a finished job.";
  // The error path shows which part was wrong: the bare path for a property, `.result_id` for a
  // handle, `.column` for a column inside a good result. In the 15 and 17 character cases the
  // underscore is not where the fingerprint must end, so the handle is malformed rather than
  // stale. The name with dots is answered like any result that is not stored. Notes are in lower
  // case throughout, while headers keep the field's own spelling.
  std::vector<ResolveCase> cases = {
      {"hidden name refused before lookup", P{"secret"}, "field `secret` is withheld by this profile", "", false,
       ca::ErrorCode::AccessDenied, "query.column"},
      {"hidden existing property", P{"kind"}, "field `kind` is withheld by this profile", "", false,
       ca::ErrorCode::AccessDenied, "query.column"},
      {"unknown property", P{"nope"}, "no node property `nope`", "", false, ca::ErrorCode::InvalidArgument,
       "query.column", "List properties with orbel_inspect section schema."},
      {"f64 property keeps its name, note lowered", P{"Score"}, "Score", "score: node property (f64)"},
      {"timestamp note", P{"Seen"}, "Seen", "seen: node property (timestamp { unit: \"ms\", tz: some(\"utc\") })"},
      {"text property", P{"name"}, "name", "name: node property (utf8)"},
      {"degree total", D{ca::DegreeDirection::Total}, "degree",
       "degree: edge count in the whole dataset (not restricted to the scope)"},
      {"degree in", D{ca::DegreeDirection::In}, "in_degree",
       "in_degree: edge count in the whole dataset (not restricted to the scope)"},
      {"result without column takes its first", R{f.pagerank_id, std::nullopt}, "page_rank/score",
       "page_rank/score: what it says — analysis `page_rank` on full graph (all edges), status "
       "notconverged { residual: 0.5, iterations: 20 }"},
      {"result column missing", R{f.pagerank_id, "rank"},
       "result `page_rank` has no node column `rank` (columns: score)", "", false, ca::ErrorCode::InvalidArgument,
       "query.column.column"},
      {"15 characters", R{"res_" + fp.substr(1) + "_page_rank", std::nullopt},
       "`res_" + fp.substr(1) + "_page_rank` is not a result_id", "", false, ca::ErrorCode::InvalidArgument,
       "query.column.result_id", bad_handle_recovery},
      {"17 characters", R{"res_" + fp + "0_page_rank", std::nullopt},
       "`res_" + fp + "0_page_rank` is not a result_id", "", false, ca::ErrorCode::InvalidArgument,
       "query.column.result_id", bad_handle_recovery},
      {"nothing after the underscore", R{"res_" + fp + "_", std::nullopt}, "`res_" + fp + "_` is not a result_id", "",
       false, ca::ErrorCode::InvalidArgument, "query.column.result_id", bad_handle_recovery},
      {"not beginning with res_", R{"rez_" + fp + "_page_rank", std::nullopt},
       "`rez_" + fp + "_page_rank` is not a result_id", "", false, ca::ErrorCode::InvalidArgument,
       "query.column.result_id", bad_handle_recovery},
      {"stale fingerprint", R{"res_" + other_fp + "_page_rank", std::nullopt},
       "result `page_rank` was recomputed since this handle was issued", "", false, ca::ErrorCode::StaleInput,
       "query.column.result_id", "Read the current result_id from orbel_inspect and check the new values."},
      {"missing result", R{"res_" + fp + "_other_result", std::nullopt},
       "result `other_result` is not stored in this dataset", "", false, ca::ErrorCode::MissingDependency,
       "query.column.result_id"},
      {"a name that leaves the folder", R{"res_" + fp + "_../../etc", std::nullopt},
       "result `../../etc` is not stored in this dataset", "", false, ca::ErrorCode::MissingDependency,
       "query.column.result_id"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = resolve_column(*f.ds, c.ref, profile, "query.column");
    if (c.ok) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(column_header(*r), c.header_or_message);
      EXPECT_EQ(r->note, c.note);
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message, c.header_or_message);
    EXPECT_EQ(r.error().field_path, c.path);
    EXPECT_EQ(r.error().recovery, c.recovery);
    EXPECT_FALSE(r.error().retryable);
  }
}

TEST(ResolveColumn, ResultNamesHoldingUnderscoresAndEdgeColumns) {
  ColumnFixture f;
  build_fixture(f);
  // The name contains an underscore itself, so the parser has to take everything after the
  // fingerprint's separator; splitting at the last underscore would yield "result".
  auto r = analysis::new_analysis_result("my_result", "alg", "directed");
  r.meta.dataset_id = f.ds->manifest().dataset_id;
  // Added first, so it is the column a reference without a column name picks.
  analysis::add_result_column(r, "w", analysis::ColumnEntity::Edge, analysis::column_kind::Numeric{}, "",
                              std::vector<float>{1, 2, 3});
  // The 2 checks that any non-zero mask value reads as true, not only 1.
  analysis::add_result_column(r, "member", analysis::ColumnEntity::Node, analysis::column_kind::Mask{}, "in it",
                              std::vector<std::uint8_t>{0, 1, 2});
  ASSERT_TRUE(analysis::save_result(*f.ds, r));
  auto id = published_result_id(*f.ds, "my_result");
  ASSERT_TRUE(id);
  ca::Profile const profile = ca::default_profile("p");
  EXPECT_EQ(parse_result_id(*f.ds, *id, "x", Withholding(*f.ds, profile)), std::string("my_result"));
  // No column is named, so the first one, `w`, is taken and refused for being an edge column; the
  // search does not move on to `member`. The path still ends in `.column`, after the caller's own
  // index.
  auto edge = resolve_column(*f.ds, ca::column_ref::Result{*id, std::nullopt}, profile, "query.include[1]");
  ASSERT_FALSE(edge);
  EXPECT_EQ(edge.error().message, "`w` is not a node column");
  EXPECT_EQ(edge.error().field_path, "query.include[1].column");
  auto mask = resolve_column(*f.ds, ca::column_ref::Result{*id, "member"}, profile, "query.include[1]");
  ASSERT_TRUE(mask);
  // Mask cells are real booleans and not numbers, unlike a boolean property, whose cells are the
  // texts "true" and "false".
  EXPECT_FALSE(column_is_numeric(*mask));
  std::vector<std::uint32_t> const rows{0, 1, 2};
  EXPECT_EQ(column_cells(*mask, *f.ds, rows), (std::vector<Cell>{Cell{false}, Cell{true}, Cell{true}}));
}

TEST(ColumnCells, NumberRule) {
  double const inf = std::numeric_limits<double>::infinity();
  struct Case {
    double v;
    Cell cell;
  };
  // 2^53 - 1 is the last whole number kept as a number. From 2^53 on, neighbouring integers share
  // a double, so the cell becomes decimal text, written out in full without an exponent. NaN and
  // infinity have no JSON number and become empty cells.
  std::vector<Case> cases = {
      {2.5, Cell{2.5}},
      {9007199254740991.0, Cell{9007199254740991.0}},
      {9007199254740992.0, Cell{std::string("9007199254740992")}},
      {-9007199254740992.0, Cell{std::string("-9007199254740992")}},
      {1e20, Cell{std::string("100000000000000000000")}},
      {std::nan(""), Cell{}},
      {-inf, Cell{}},
  };
  for (auto const& c : cases) EXPECT_EQ(ca::number_cell(c.v), c.cell) << c.v;
}

TEST(ColumnCells, EveryKindForTheRequestedRows) {
  ColumnFixture f;
  build_fixture(f);
  ca::Profile const profile = ca::default_profile("p");
  // Two names but three codes: node a is 1 (blue), b is 2 and has no name, c is 0 (red). The
  // nameless code must give an empty cell, not an error.
  auto cat = testing::save_node_result(*f.ds, "groups", "group", analysis::column_kind::Categorical{{"red", "blue"}},
                                       std::vector<std::uint32_t>{1, 2, 0});
  struct Case {
    std::string name;
    ca::ColumnRef ref;
    std::vector<Cell> cells;  // for rows 2, 1, 0, 2
  };
  using P = ca::column_ref::Property;
  // The large integer goes through a double before it becomes text: 2^53 + 1 rounds to 2^53, hence
  // the final 2 where the fixture stored a 3. The f32 value is expected as the widened 0.1f, which
  // is not equal to the double 0.1.
  std::vector<Case> cases = {
      {"f64", P{"Score"}, {Cell{-1.0}, Cell{}, Cell{2.5}, Cell{-1.0}}},
      {"f32 widened", P{"small"}, {Cell{-2.25}, Cell{}, Cell{static_cast<double>(0.1f)}, Cell{-2.25}}},
      {"i64 beyond 2^53", P{"big"}, {Cell{-3.0}, Cell{}, Cell{std::string("9007199254740992")}, Cell{-3.0}}},
      {"timestamp as its count", P{"Seen"}, {Cell{-5.0}, Cell{}, Cell{1000.0}, Cell{-5.0}}},
      {"category texts", P{"kind"}, {Cell{"y"}, Cell{}, Cell{"x"}, Cell{"y"}}},
      {"booleans as texts", P{"flag"}, {Cell{"false"}, Cell{}, Cell{"true"}, Cell{"false"}}},
      {"texts", P{"name"}, {Cell{"Gamma"}, Cell{}, Cell{"Alpha"}, Cell{"Gamma"}}},
      {"degree total",
       ca::column_ref::Degree{ca::DegreeDirection::Total},
       {Cell{2.0}, Cell{1.0}, Cell{3.0}, Cell{2.0}}},
      {"degree out", ca::column_ref::Degree{ca::DegreeDirection::Out}, {Cell{1.0}, Cell{0.0}, Cell{2.0}, Cell{1.0}}},
      {"result category beyond the names",
       ca::column_ref::Result{cat, std::nullopt},
       {Cell{"red"}, Cell{}, Cell{"blue"}, Cell{"red"}}},
  };
  // Out of order and with row 2 twice: cells have to follow the request, one for each entry,
  // neither sorted nor merged.
  std::vector<std::uint32_t> const rows{2, 1, 0, 2};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // Shown columns read the rows alone; ranking ones read the whole column
    // first. Both give the same cells.
    for (auto use : {ColumnUse::Show, ColumnUse::Rank}) {
      // Resolved again for each use, since the use decides when the values are read.
      auto source = resolve_column(*f.ds, c.ref, profile, "query.columns[0]", use);
      ASSERT_TRUE(source) << source.error().message;
      auto cells = column_cells(*source, *f.ds, rows);
      ASSERT_TRUE(cells) << cells.error().message;
      EXPECT_EQ(*cells, c.cells);
    }
  }
}

TEST(ColumnCells, AFailedRowReadEndsWithInternalOnlyForNumbers) {
  ColumnFixture f;
  build_fixture(f);
  ca::Profile const profile = ca::default_profile("p");
  // Resolved with Show, so the values are not read yet. With Rank the column would be loaded here,
  // and deleting the files afterwards would not reach the read under test.
  auto score = resolve_column(*f.ds, ca::column_ref::Property{"Score"}, profile, "q", ColumnUse::Show);
  auto name = resolve_column(*f.ds, ca::column_ref::Property{"name"}, profile, "q", ColumnUse::Show);
  ASSERT_TRUE(score && name);
  // Has to follow both resolves, so that the failure falls on reading the rows.
  for (auto const& shard : f.ds->manifest().nodes.shards) fs::remove(f.ds->root() / shard.path);
  std::vector<std::uint32_t> const rows{0};
  auto numbers = column_cells(*score, *f.ds, rows);
  ASSERT_FALSE(numbers);
  EXPECT_EQ(numbers.error().code, ca::ErrorCode::Internal);
  EXPECT_FALSE(numbers.error().field_path);
  // The same failed read is not an error for a text column; the cell is simply empty.
  EXPECT_EQ(column_cells(*name, *f.ds, rows), std::vector<Cell>{Cell{}});
}

// Three hand-made shards of a text column and a categorical one, so a search
// can be watched crossing shard bounds.
struct ShardedText {
  // Declared before `table`, so the folder is removed only after the table that was opened on it
  // is destroyed.
  store::props_test::ScratchDir dir;
  store::PropertyTable table;
};

// Writes one shard for each inner list, null where an entry is empty. Both columns come from the
// same texts: the first stores the text itself, the second a code derived from its length in
// bytes.
void build_sharded(ShardedText& s, std::vector<std::vector<std::optional<std::string>>> const& shards) {
  using namespace store;
  std::vector<FieldDef> fields = {props_test::field("label", props_test::kind(PropKind::Utf8)),
                                  props_test::field("kind", props_test::kind(PropKind::Categorical))};
  // The position is the code: 0 École, 1 other, 2 PARIS. Code 3 has no text here.
  std::vector<std::string> const categories = {"École", "other", "PARIS"};
  std::vector<std::uint64_t> rows;
  for (auto const& sh : shards) rows.push_back(sh.size());
  // The callback is not told which shard it fills, so this counter follows along and moves on
  // after field 1. That holds only while the fields of one shard are written in order before the
  // next shard begins.
  std::size_t shard = 0;
  auto entries = props_test::write_shards(
      s.dir.path(), "props/nodes", fields, rows, [&](std::size_t field, std::uint64_t, std::uint64_t n) {
        // The categorical column holds 32-bit codes on disk; its texts are in the dictionary file
        // written below.
        arrow::Column c(field == 0 ? arrow::DataType::large_utf8() : arrow::DataType::uint32());
        for (std::uint64_t k = 0; k < n; ++k) {
          auto const& v = shards[shard][k];
          if (!v) c.append_null();
          else if (field == 0) c.append_text(*v);
          else c.append<std::uint32_t>(static_cast<std::uint32_t>(v->size() % 4));  // 3: beyond the texts
        }
        if (field == 1) ++shard;
        return c;
      });
  props_test::write_dictionary(s.dir.path(), category_file_name("props/nodes", "kind"), categories);
  auto t = open_property_table(s.dir.path(), "props/nodes", fields, entries);
  ASSERT_TRUE(t) << t.error().display();
  s.table = std::move(*t);
}

TEST(SearchPropertyText, MatchesInStorageOrderAndStopsAtTheLimit) {
  ShardedText s;
  // Category codes are the text length modulo 4: "ÉCOLE" (6 bytes) -> 2 PARIS,
  // "xABy" -> 0 École, "abc" -> 3 (no text), "école" -> 2, "zz" -> 2.
  build_sharded(s, {{"ÉCOLE", std::nullopt, "xABy"}, {"abc", "école", "zz"}, {"ÉCOLE", "xaby"}});
  struct Case {
    std::string name;
    std::size_t column;
    std::string text;
    std::size_t limit;
    std::vector<std::uint32_t> rows;
  };
  // Row numbers run on across the shards: 0 to 2, 3 to 5, then 6 and 7. Row 1 is null and never
  // matches, not even the empty text. For the categorical column "par" finds code 2, which is rows
  // 0, 4, 5 and 6, and "éc" finds code 0, rows 2 and 7; row 3, whose code has no text, matches
  // neither.
  std::vector<Case> cases = {
      {"non-ASCII value and needle", 0, "école", 10, {0, 4, 6}},
      {"ASCII folded", 0, "ab", 10, {2, 3, 7}},
      {"upper-case needle", 0, "AB", 10, {2, 3, 7}},
      {"empty text: first non-null values", 0, "", 3, {0, 2, 3}},
      {"no match", 0, "q", 10, {}},
      {"categorical through the texts", 1, "par", 10, {0, 4, 5, 6}},
      {"categorical, lower-case needle for an accented text", 1, "éc", 10, {2, 7}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = search_property_text(s.table, c.column, c.text, c.limit);
    ASSERT_TRUE(found) << found.error().display();
    EXPECT_EQ(*found, c.rows);
  }
  // A limit reached inside the second shard never opens the third.
  fs::remove(s.dir.path() / "props/nodes-00002.arrow");
  // The first shard gives rows 0 and 2, the second 3 and 4, which meets the limit of 4 although
  // the third file is gone.
  auto stopped = search_property_text(s.table, 0, "", 4);
  ASSERT_TRUE(stopped) << stopped.error().display();
  EXPECT_EQ(*stopped, (std::vector<std::uint32_t>{0, 2, 3, 4}));
  // The first two shards hold only five non-null values, so a sixth needs the deleted file. The
  // search then fails as a whole and does not return the five it has.
  EXPECT_FALSE(search_property_text(s.table, 0, "", 6));
}

}  // namespace
}  // namespace orbel::control
