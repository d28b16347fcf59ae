// The query engine end to end on real bundles: each kind's answers and its
// refusals in check order, paging with cursors, the budget, and the thread
// that answers through a reply channel.

#include "control/query.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "control/query_bundle.hpp"
#include "control/query_order.hpp"
#include "store/small_bundle.hpp"
#include "core/channel.hpp"
#include "core/json/json.hpp"
#include "peer_script.hpp"

namespace orbel::control {
namespace {

namespace ca = orbel::control_api;
namespace fs = std::filesystem;
using ca::Cell;
using store::PropKind;
using store::PropType;
using store::PropValue;
using testing::query_field;

using P = ca::column_ref::Property;
using D = ca::column_ref::Degree;

// One row of a refusal table: the query to run and the exact error it must give. `path` stays
// empty when the error is expected to name no field, as with a label field hidden by the profile.
struct Refusal {
  std::string name;
  ca::Query query;
  ca::ErrorCode code;
  std::string message;
  std::optional<std::string> path;
};

// Runs the cases in list order and compares the whole message, not a part of it. Tables are
// written so that a query often breaks several rules at once; the error that comes back then
// proves which check runs first.
void expect_refusals(store::Dataset const& ds, FrozenScope const& scope, ca::Profile const& profile,
                     std::vector<Refusal> const& cases) {
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run_query(ds, scope, c.query, profile);
    // ASSERT returns from this helper only: when a case is answered instead of refused, the later
    // cases of the same list are not run, but the calling test goes on.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().field_path, c.path);
    // A refused query would fail again unchanged, so no refusal listed in these tables may be
    // marked as worth retrying.
    EXPECT_FALSE(r.error().retryable);
  }
}

// Labels: Paris, Parisian, Lyon, Lyon (twice), one without a label, a long note.
struct LabelledBundle {
  // Declared before `ds` because members are destroyed in reverse order: the dataset handle goes
  // first, while the directory object that holds its files still exists.
  store::testing::ScratchDir tmp;
  store::DatasetHandle ds;
};

// Fills a bundle passed in rather than returning one, because ASSERT_TRUE works only in a function
// returning void. `label_field` may also be empty or name a field that is not in the spec; the
// test for datasets without a usable label relies on both.
void build_labelled(LabelledBundle& b, std::optional<std::string> label_field = "name") {
  testing::QuerySpec spec;
  spec.fields = {query_field("name", PropType::of(PropKind::Utf8)), query_field("note", PropType::of(PropKind::Utf8)),
                 query_field("secret", PropType::of(PropKind::F64)),
                 query_field("kind", PropType::of(PropKind::Categorical))};
  spec.ids = {"p1", "p2", "l1", "l2", "x", "long"};
  // One row per ID in the order of `spec.ids`, one cell per field in the order of `spec.fields`.
  // Node `x` is null throughout, and only `long` has a note.
  spec.cells = {
      {PropValue::Str{"Paris"}, PropValue::Null{}, PropValue::F64{1}, PropValue::Str{"city"}},
      {PropValue::Str{"Parisian"}, PropValue::Null{}, PropValue::F64{2}, PropValue::Str{"person"}},
      {PropValue::Str{"Lyon"}, PropValue::Null{}, PropValue::F64{3}, PropValue::Str{"city"}},
      {PropValue::Str{"Lyon"}, PropValue::Null{}, PropValue::F64{4}, PropValue::Str{"city"}},
      {PropValue::Null{}, PropValue::Null{}, PropValue::Null{}, PropValue::Null{}},
      {PropValue::Str{"Long"}, PropValue::Str{std::string(600, 'n')}, PropValue::F64{6}, PropValue::Null{}},
  };
  // p1 -> p2, p1 -> p1 (self-loop), p2 -> p1 twice (parallel), l1 -> p1.
  spec.edges = {{0, 1}, {0, 0}, {1, 0}, {1, 0}, {2, 0}};
  // The edges above give p1 two out-edges and four in-edges, total degree 6, since its self-loop
  // counts once on each side. p2 has two out and one in, total 3, and l1 has total 1. The expected
  // degrees and orders below come from these figures.
  spec.label_field = std::move(label_field);
  b.ds = testing::build_query_bundle(b.tmp.path() / "b", spec);
  ASSERT_TRUE(b.ds);
}

// Builds one name and value pair, the row shape of a node answer. A default `Cell{}` as the value
// stands for null.
std::vector<Cell> field(std::string name, Cell value) { return {Cell{std::move(name)}, std::move(value)}; }

// Pins the row positions other tests index by: seven fixed rows (0 to 6), then one row per visible
// property in field order, then the extra columns asked for. A hidden field such as `secret` gets
// no row at all, rather than a row with a null.
TEST(RunQueryNode, AnswersInFixedRowOrder) {
  LabelledBundle b;
  build_labelled(b);
  ca::Profile profile = ca::default_profile("p");
  profile.hidden_fields = {"secret"};
  // Rows 0 and 2 are p1 and l1. A scoped degree counts an edge only when both of its ends are in
  // the scope, so p1 keeps the self-loop and the edge from l1 and loses its three edges with p2.
  auto scope = testing::scope_of(*b.ds, std::vector<std::uint32_t>{0, 2});
  // With both id and label, the id wins.
  auto r = run_query(*b.ds, scope, ca::query::Node{"p1", "Lyon", {D{ca::DegreeDirection::Total}}}, profile);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->kind, "node");
  EXPECT_EQ(r->scope_id, scope.scope_id);
  EXPECT_EQ(r->columns, (std::vector<std::string>{"field", "value"}));
  std::vector<std::vector<Cell>> const rows = {
      field("id", Cell{"p1"}),
      field("label", Cell{"Paris"}),
      field("in_scope", Cell{true}),
      field("out_degree", Cell{2.0}),
      field("in_degree", Cell{4.0}),
      field("scoped_out_degree", Cell{1.0}),  // the self-loop; p2 is out of scope
      field("scoped_in_degree", Cell{2.0}),   // the self-loop and l1's edge
      field("property:name", Cell{"Paris"}),
      field("property:note", Cell{}),
      field("property:kind", Cell{"city"}),
      field("degree", Cell{6.0}),
  };
  EXPECT_EQ(r->rows, rows);
  // The order matters: the note on the fixed degree rows comes first, then the note of the
  // `degree` column that was asked for.
  EXPECT_EQ(r->column_notes,
            (std::vector<std::string>{"out_degree/in_degree count edges in the whole dataset; scoped_* count edges in "
                                      "the scope",
                                      "degree: edge count in the whole dataset (not restricted to the scope)"}));
  // The total counts the one node answered, not the eleven rows that describe it.
  EXPECT_EQ(r->total, 1u);
  EXPECT_EQ(r->semantics, "exact");
  auto text = json::write_compact(*r);
  ASSERT_TRUE(text);
  // The candidate list belongs to ambiguous label errors; a successful answer must not carry the
  // key, not even with an empty value.
  EXPECT_EQ(text->find("candidates"), std::string::npos);

  // The 600-character note is cut to 512 characters with an ellipsis added. Node `long` is also
  // outside the scope: a node query still answers it and reports `in_scope` as false, whereas a
  // neighbour query refuses such a node.
  auto clipped = run_query(*b.ds, scope, ca::query::Node{"long", std::nullopt, {}}, profile);
  ASSERT_TRUE(clipped);
  EXPECT_EQ(clipped->rows[8], field("property:note", Cell{std::string(512, 'n') + "…"}));
  EXPECT_EQ(clipped->rows[2], field("in_scope", Cell{false}));
}

// The bundle damaged after it was built (bit rot in the ID offsets, a
// neighbour past the node count), opened without the window's check: every
// kind of question is refused in the check's words, none answered with empty
// IDs or another node's rows.
TEST(RunQueryNode, ADamagedDatasetIsRefusedByEveryKind) {
  // One damage: the file relative to the bundle root, the element to overwrite and its new value,
  // and words the error must contain. Offset 3 becomes 1000 although the six IDs have only 13
  // bytes together, so the offset after it is smaller. Neighbour 99 is past the last node row, 5.
  struct Damage {
    const char* file;
    std::uint64_t index, value;
    const char* words;
  } const damages[] = {
      {"ids/node.off.u64", 3, 1000, "ID offsets are not monotone"},
      {"topology/out.nbr.u32", 0, 99, "CSR neighbor out of range"},
  };
  for (auto const& damage : damages) {
    SCOPED_TRACE(damage.file);
    LabelledBundle b;
    build_labelled(b);
    // The path is copied before the handle is released, because `b.ds` can no longer be asked for
    // it after the reset. The release comes before the files are changed, so the damage is read by
    // a fresh open.
    fs::path const root = b.ds->root();
    b.ds.reset();
    // The suffix gives the element width. It must match the file, because the index counts
    // elements: index 3 is byte 24 in a u64 file but byte 12 in a u32 file.
    if (std::string_view(damage.file).ends_with(".u32")) {
      store::testing::poke_element<std::uint32_t>(root / damage.file, damage.index,
                                                  static_cast<std::uint32_t>(damage.value));
    } else {
      store::testing::poke_element<std::uint64_t>(root / damage.file, damage.index, damage.value);
    }
    // Opening has to succeed here, so that the refusals below come from `run_query` and not from
    // the open.
    auto opened = store::open_dataset(root);
    ASSERT_TRUE(opened) << opened.error().display();
    ca::Profile const profile = ca::default_profile("p");
    auto const scope = testing::scope_of(**opened, std::nullopt);
    // One query of each kind. The default table has no columns and would be refused for that on a
    // good dataset, so getting the damage message shows that the data check comes before the
    // argument checks.
    for (ca::Query const& query :
         {ca::Query{ca::query::Node{"p1", std::nullopt, {}}}, ca::Query{ca::query::Neighbors{"p1"}},
          ca::Query{ca::query::Table{}},
          ca::Query{ca::query::TopK{D{ca::DegreeDirection::Total}, 3, false, {}}}}) {
      auto r = run_query(**opened, scope, query, profile);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().code, ca::ErrorCode::Internal);
      EXPECT_NE(r.error().message.find(damage.words), std::string::npos) << r.error().message;
    }
  }
}

// Covers how a label leads to a node: a single containing label is enough, several are settled
// only by exactly one equal label, and anything else is refused with the candidates listed.
TEST(RunQueryNode, LabelSearchAndRefusals) {
  LabelledBundle b;
  build_labelled(b);
  auto scope = testing::scope_of(*b.ds, std::nullopt);
  ca::Profile const open = ca::default_profile("p");
  struct Found {
    std::string label;
    std::string id;
  };
  // Each text is contained in one label only, so no tie has to be settled. `lon` finds `Long`
  // because the search ignores case; it does not find `Lyon`, where a `y` stands between the `l`
  // and the `o`.
  for (auto const& c : std::vector<Found>{{"Parisian", "p2"}, {"Long", "long"}, {"lon", "long"}}) {
    auto r = run_query(*b.ds, scope, ca::query::Node{std::nullopt, c.label, {}}, open);
    ASSERT_TRUE(r) << c.label << ": " << r.error().message;
    EXPECT_EQ(r->rows[0], field("id", Cell{c.id})) << c.label;
  }
  // "Paris" equals one label exactly although two contain it.
  auto exact = run_query(*b.ds, scope, ca::query::Node{std::nullopt, "Paris", {}}, open);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->rows[0], field("id", Cell{"p1"}));

  // The same profile with the label field hidden, so that the two refusal lists differ in nothing
  // but that.
  ca::Profile hiding = open;
  hiding.hidden_fields = {"name"};
  // The unknown ID comes with a label that would match, which shows that the label is no fallback
  // for a wrong ID. In the last case column 0 is valid, so the path has to give index 1, the
  // position of the failing column.
  expect_refusals(*b.ds, scope, open,
                  {{"neither id nor label", ca::query::Node{}, ca::ErrorCode::InvalidArgument, "give an id or a label",
                    "query.id"},
                   {"unknown id", ca::query::Node{"nope", "Paris", {}}, ca::ErrorCode::InvalidArgument,
                    "no node with ID `nope`", "query.id"},
                   {"nothing contains", ca::query::Node{std::nullopt, "Berlin", {}}, ca::ErrorCode::InvalidArgument,
                    "no node label contains `Berlin`", "query.label"},
                   {"column error ends the query", ca::query::Node{"p1", std::nullopt, {D{}, P{"nope"}}},
                    ca::ErrorCode::InvalidArgument, "no node property `nope`", "query.columns[1]"}});
  // `Paris` would match p1 exactly, yet the refusal depends only on the field being hidden and
  // does not reveal whether the label exists.
  expect_refusals(*b.ds, scope, hiding,
                  {{"hidden label field", ca::query::Node{std::nullopt, "Paris", {}}, ca::ErrorCode::AccessDenied,
                    "the label field is withheld by this profile", std::nullopt}});

  // Ambiguous: paris (case-insensitive search, case-sensitive equality) and
  // two equal labels.
  struct Ambiguous {
    std::string label;
    std::string message;
    std::vector<std::string> ids;
  };
  // `paris` is contained in two labels when case is ignored but equals neither, so equality cannot
  // settle it. `Lyon` equals two labels, so equality leaves a tie. Candidates are expected in node
  // row order.
  for (auto const& c : std::vector<Ambiguous>{{"paris", "2 nodes match `paris`", {"p1", "p2"}},
                                              {"Lyon", "2 nodes match `Lyon`", {"l1", "l2"}}}) {
    auto r = run_query(*b.ds, scope, ca::query::Node{std::nullopt, c.label, {}}, open);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ca::ErrorCode::AmbiguousNode);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().field_path, "query.label");
    EXPECT_EQ(r.error().recovery, "Pick one candidate and query it by id.");
    // Details are optional, so these asserts must come before the list is read; without them a
    // missing list would be dereferenced instead of reported.
    ASSERT_TRUE(r.error().details);
    auto const* list = r.error().details->find("candidates");
    ASSERT_TRUE(list && list->as_array());
    std::vector<std::string> ids;
    for (auto const& cand : *list->as_array()) ids.push_back(*cand.find("id")->as_string());
    EXPECT_EQ(ids, c.ids);
  }
}

// A dataset with no label field and one whose label field names no existing field must behave
// alike: queries by ID work and show a null label, while a label search is refused with a hint to
// use an ID.
TEST(RunQueryNode, WithoutAUsableLabelField) {
  for (std::optional<std::string> label_field : {std::optional<std::string>{}, std::optional<std::string>{"gone"}}) {
    SCOPED_TRACE(label_field.value_or("(none)"));
    LabelledBundle b;
    build_labelled(b, label_field);
    auto scope = testing::scope_of(*b.ds, std::nullopt);
    ca::Profile const open = ca::default_profile("p");
    auto r = run_query(*b.ds, scope, ca::query::Node{"p1", std::nullopt, {}}, open);
    ASSERT_TRUE(r);
    std::vector<std::string> names;
    // Only the seven fixed rows are compared. The label row stays in place with a null value, so
    // the positions of the rows after it do not shift.
    for (std::size_t i = 0; i < 7; ++i) names.push_back(std::get<std::string>(r->rows[i][0]));
    EXPECT_EQ(names, (std::vector<std::string>{"id", "label", "in_scope", "out_degree", "in_degree",
                                               "scoped_out_degree", "scoped_in_degree"}));
    EXPECT_EQ(r->rows[1][1], Cell{});
    expect_refusals(*b.ds, scope, open,
                    {{"label search", ca::query::Node{std::nullopt, "Paris", {}}, ca::ErrorCode::InvalidArgument,
                      "this dataset has no label field; give an exact id", "query.label"}});
  }
}

// The search stops after 50 containing labels. Labels 0 to 49 use that up, so the exact `town` at
// row 55 cannot settle the tie, and the message says 50 although all 60 labels contain the text.
TEST(RunQueryNode, ManyContainingLabelsAreCountedAtFifty) {
  store::testing::ScratchDir tmp;
  testing::QuerySpec spec;
  spec.fields = {query_field("name", PropType::of(PropKind::Utf8))};
  for (int i = 0; i < 60; ++i) {
    spec.ids.push_back(fmt::format("n{}", i));
    // The one exact label lies after 50 containing ones: it is never seen.
    spec.cells.push_back({PropValue::Str{i == 55 ? "town" : fmt::format("town {}", i)}});
  }
  spec.label_field = "name";
  auto ds = testing::build_query_bundle(tmp.path() / "b", spec);
  ASSERT_TRUE(ds);
  auto r = run_query(*ds, testing::scope_of(*ds, std::nullopt), ca::query::Node{std::nullopt, "town", {}},
                     ca::default_profile("p"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "50 nodes match `town`");
  // The list of candidates has its own, lower cap of 20, so its length is not the number of
  // matches given in the message.
  EXPECT_EQ(r.error().details->find("candidates")->as_array()->size(), 20u);
}

// Covers the listing order, offset and limit, the order of the refusals, and the rule that an edge
// counts only if the neighbour is in the scope too.
TEST(RunQueryNeighbors, RowsPagingAndRefusals) {
  LabelledBundle b;
  build_labelled(b);
  ca::Profile const open = ca::default_profile("p");
  auto all = testing::scope_of(*b.ds, std::nullopt);
  auto r = run_query(*b.ds, all,
                     ca::query::Neighbors{"p1", ca::Direction::Both, std::nullopt, std::nullopt, std::nullopt}, open);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->columns, (std::vector<std::string>{"id", "label", "direction", "edge_row", "edge_id"}));
  std::vector<std::string> seen;
  // Joins neighbour and direction into one text, because the self-loop appears twice and only the
  // direction tells the two rows apart.
  for (auto const& row : r->rows) seen.push_back(std::get<std::string>(row[0]) + ":" + std::get<std::string>(row[2]));
  // Out-edges first (p2, the self-loop), then in-edges (the self-loop, p2 twice, l1).
  EXPECT_EQ(seen, (std::vector<std::string>{"p2:out", "p1:out", "p1:in", "p2:in", "p2:in", "l1:in"}));
  // The total counts rows, not distinct neighbours: two out-edges plus four in-edges, with p2
  // listed three times.
  EXPECT_EQ(r->total, 6u);
  EXPECT_FALSE(r->truncated);

  // Ordered by the neighbour's total degree, highest first, ties by edge row.
  auto ordered = run_query(
      *b.ds, all, ca::query::Neighbors{"p1", ca::Direction::In, 2u, 1u, ca::ColumnRef{D{ca::DegreeDirection::Total}}},
      open);
  // The in-edges of p1 sort as p1 (6), p2 (3), p2 (3), l1 (1). Offset 1 and limit 2 leave the two
  // p2 rows. The total stays 4, and the answer is truncated because l1 is still to come.
  ASSERT_TRUE(ordered) << ordered.error().message;
  EXPECT_EQ(ordered->columns.back(), "degree");
  EXPECT_EQ(ordered->total, 4u);
  EXPECT_TRUE(ordered->truncated);
  ASSERT_EQ(ordered->rows.size(), 2u);
  EXPECT_EQ(ordered->rows[0][0], Cell{"p2"});  // p1 (6) first was skipped by the offset
  EXPECT_EQ(ordered->rows[1][0], Cell{"p2"});
  // The order column is appended after the five fixed columns, so its value is at index 5.
  EXPECT_EQ(ordered->rows[1][5], Cell{3.0});

  // The largest 64-bit offset guards against wraparound: added to the limit of 5 it would become 4
  // and select rows again. The answer is an empty page that is not truncated and still gives the
  // full total.
  auto beyond = run_query(*b.ds, all,
                          ca::query::Neighbors{"p1", ca::Direction::Out, 5u, std::numeric_limits<std::uint64_t>::max(),
                                               std::nullopt},
                          open);
  ASSERT_TRUE(beyond);
  EXPECT_TRUE(beyond->rows.empty());
  EXPECT_FALSE(beyond->truncated);
  EXPECT_EQ(beyond->total, 2u);

  // Only p1 is in this scope, so p2 exists in the dataset but may not be asked about.
  auto narrow = testing::scope_of(*b.ds, std::vector<std::uint32_t>{0});
  // The checks run in the order ID, scope, order column, limit. The first three cases also carry
  // limit 0, so each shows that its own check comes before the limit check. The last two test the
  // limit alone, just outside both ends of its range.
  expect_refusals(*b.ds, narrow, open,
                  {{"unknown node", ca::query::Neighbors{"zz", ca::Direction::Out, 0u, std::nullopt, std::nullopt},
                    ca::ErrorCode::InvalidArgument, "no node with ID `zz`", "query.id"},
                   {"node out of scope before the limit",
                    ca::query::Neighbors{"p2", ca::Direction::Out, 0u, std::nullopt, std::nullopt},
                    ca::ErrorCode::ScopeMismatch, "node `p2` is not in scope scp_000000000001", "query.id"},
                   {"text order before the limit",
                    ca::query::Neighbors{"p1", ca::Direction::Out, 0u, std::nullopt, ca::ColumnRef{P{"name"}}},
                    ca::ErrorCode::InvalidArgument, "order by a numeric column", "query.order_by"},
                   {"limit 0", ca::query::Neighbors{"p1", ca::Direction::Out, 0u, std::nullopt, std::nullopt},
                    ca::ErrorCode::InvalidArgument, "limit is 1–1000", "query.limit"},
                   {"limit 1001", ca::query::Neighbors{"p1", ca::Direction::Out, 1001u, std::nullopt, std::nullopt},
                    ca::ErrorCode::InvalidArgument, "limit is 1–1000", "query.limit"}});
  // In the narrow scope only the self-loop is left around p1.
  auto scoped = run_query(*b.ds, narrow,
                          ca::query::Neighbors{"p1", ca::Direction::Both, 1000u, std::nullopt, std::nullopt}, open);
  ASSERT_TRUE(scoped);
  // The self-loop gives one out row and one in row, hence 2 for a single edge.
  EXPECT_EQ(scoped->total, 2u);
}

// 250 nodes "n0".."n249" with a score that repeats and has nulls.
struct ScoredBundle {
  // As in the labelled bundle, the directory is declared first so that it outlives the dataset
  // handle.
  store::testing::ScratchDir tmp;
  store::DatasetHandle ds;
};

// Every tenth node has a null score, 25 in all; the others score `i % 7`, so ties are frequent. No
// edges are added, so every degree is 0, and no label field is set, so label cells are null.
void build_scored(ScoredBundle& b) {
  testing::QuerySpec spec;
  spec.fields = {query_field("score", PropType::of(PropKind::F64)),
                 query_field("kind", PropType::of(PropKind::Categorical)),
                 query_field("blob", PropType::of(PropKind::Utf8))};
  for (int i = 0; i < 250; ++i) {
    spec.ids.push_back(fmt::format("n{}", i));
    // The blob of n3 has 70000 bytes, more than the 65536 of a 64 KiB response, while the other
    // blobs have one byte. Only a page that reaches n3 can therefore exceed the budget.
    spec.cells.push_back(
        {i % 10 == 0 ? PropValue{PropValue::Null{}} : PropValue{PropValue::F64{static_cast<double>(i % 7)}},
         PropValue::Str{i % 2 ? "odd" : "even"}, PropValue::Str{i == 3 ? std::string(70000, 'b') : std::string("s")}});
  }
  b.ds = testing::build_query_bundle(b.tmp.path() / "b", spec);
  ASSERT_TRUE(b.ds);
}

// Walks through all pages first, then checks that a cursor is refused once the limit, the columns,
// the order or the scope differ from those it was made for.
TEST(RunQueryTable, PagesWithCursorsBoundToTheQuestion) {
  ScoredBundle b;
  build_scored(b);
  ca::Profile const open = ca::default_profile("p");
  auto scope = testing::scope_of(*b.ds, std::nullopt);
  ca::query::Table q{{P{"score"}}, ca::OrderBy{P{"score"}, true}, 100u, std::nullopt};
  std::vector<std::size_t> sizes;
  std::vector<std::string> ids;
  std::optional<std::string> cursor;
  // Copied before the loop writes cursors into `q`, so this stays a request for the first page and
  // serves as the base of the altered queries below.
  ca::query::Table first_page = q;
  do {
    q.cursor = cursor;
    auto r = run_query(*b.ds, scope, q, open);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->total, 250u);
    EXPECT_EQ(r->nulls, 25u);
    // When only the limit cuts a page, truncation and a next cursor go together. A cut by the
    // response budget is different: it gives no cursor.
    EXPECT_EQ(r->truncated, r->next_cursor.has_value());
    sizes.push_back(r->rows.size());
    for (auto const& row : r->rows) ids.push_back(std::get<std::string>(row[0]));
    // The count of five pages ends the loop even if cursors never stop; the size check after it
    // then fails instead of the test hanging.
    cursor = r->next_cursor;
  } while (cursor && sizes.size() < 5);
  EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50}));
  // Highest score 6 first, ties by node row; nulls last by node row.
  EXPECT_EQ(ids.front(), "n6");
  // n6 and n13 both score 6 and come in row order. n20 would score 6 as well, but as a multiple of
  // ten it is null and falls into the tail, which ends at n240.
  EXPECT_EQ(ids[1], "n13");
  EXPECT_EQ(ids.back(), "n240");

  // Asks for the first page again just to get a cursor that is valid for exactly this query.
  auto second = run_query(*b.ds, scope, first_page, open);
  ASSERT_TRUE(second && second->next_cursor);
  auto const old = *second->next_cursor;
  auto changed_limit = first_page;
  changed_limit.limit = 50u;
  auto changed_columns = first_page;
  changed_columns.columns.push_back(D{});
  auto changed_order = first_page;
  changed_order.order_by->descending = false;
  // The three altered queries get the same cursor, so each refusal is due to the one thing that
  // was changed.
  for (auto* changed : {&changed_limit, &changed_columns, &changed_order}) changed->cursor = old;
  auto same = first_page;
  same.cursor = old;
  // The same nodes under another scope ID: the cursor is bound to the ID, so equal contents are
  // not enough to reuse it.
  auto other_scope = testing::scope_of(*b.ds, std::nullopt, "scp_000000000002");
  expect_refusals(*b.ds, scope, open,
                  {{"limit changed", changed_limit, ca::ErrorCode::HandleExpired,
                    "the cursor belongs to a different query, scope or data version", "query.cursor"},
                   {"columns changed", changed_columns, ca::ErrorCode::HandleExpired,
                    "the cursor belongs to a different query, scope or data version", "query.cursor"},
                   {"order changed", changed_order, ca::ErrorCode::HandleExpired,
                    "the cursor belongs to a different query, scope or data version", "query.cursor"}});
  expect_refusals(*b.ds, other_scope, open,
                  {{"other scope", same, ca::ErrorCode::HandleExpired,
                    "the cursor belongs to a different query, scope or data version", "query.cursor"}});
}

// If the label field is asked for as a column, it would repeat the fixed label column. It is
// dropped from both header and rows, and a table says so in a note.
TEST(RunQueryTable, TheLabelFieldAskedForIsNotASecondLabelColumn) {
  LabelledBundle b;
  build_labelled(b);
  ca::Profile const open = ca::default_profile("p");
  auto scope = testing::scope_of(*b.ds, std::nullopt);
  auto table = run_query(*b.ds, scope, ca::query::Table{{P{"name"}, P{"secret"}}, std::nullopt, 2u, std::nullopt}, open);
  ASSERT_TRUE(table) << table.error().message;
  EXPECT_EQ(table->columns, (std::vector<std::string>{"id", "label", "secret"}));
  ASSERT_EQ(table->rows.size(), 2u);
  EXPECT_EQ(table->rows[0], (std::vector<Cell>{Cell{std::string("p1")}, Cell{std::string("Paris")}, Cell{1.0}}));
  EXPECT_NE(std::ranges::find(table->column_notes, "`name` is the label column and is not repeated"),
            table->column_notes.end());
  auto top = run_query(*b.ds, scope, ca::query::TopK{P{"secret"}, 1, false, {P{"name"}}}, open);
  ASSERT_TRUE(top) << top.error().message;
  EXPECT_EQ(top->columns, (std::vector<std::string>{"rank", "id", "label", "secret"}));
  ASSERT_EQ(top->rows.size(), 1u);
  // The row must shrink along with the header, or the cells would no longer line up with the four
  // column names.
  EXPECT_EQ(top->rows[0].size(), 4u);
}

TEST(RunQueryTable, RefusalsInCheckOrderAndTheBudget) {
  ScoredBundle b;
  build_scored(b);
  ca::Profile const open = ca::default_profile("p");
  auto scope = testing::scope_of(*b.ds, std::nullopt);
  // Thirty-three valid degree columns, one over the allowed 32, so that only their number can be
  // at fault.
  std::vector<ca::ColumnRef> many(33, D{});
  // The checks run in the order column count, cursor, columns, order column, limit. Earlier cases
  // carry later mistakes on purpose: `%%` is no cursor, `nope` no property, and 0 no valid limit.
  // The error returned thus shows which check came first.
  expect_refusals(
      *b.ds, scope, open,
      {{"no columns, before the cursor", ca::query::Table{{}, std::nullopt, 0u, "%%"}, ca::ErrorCode::InvalidArgument,
        "give 1–32 columns", "query.columns"},
       {"33 columns", ca::query::Table{many, std::nullopt, 0u, "%%"}, ca::ErrorCode::InvalidArgument,
        "give 1–32 columns", "query.columns"},
       {"cursor before the columns", ca::query::Table{{P{"nope"}}, std::nullopt, 0u, "%%"},
        ca::ErrorCode::InvalidArgument, "not a cursor of this API", "query.cursor"},
       {"columns before order_by", ca::query::Table{{P{"nope"}}, ca::OrderBy{P{"kind"}, false}, 0u, std::nullopt},
        ca::ErrorCode::InvalidArgument, "no node property `nope`", "query.columns[0]"},
       {"categorical order", ca::query::Table{{P{"kind"}}, ca::OrderBy{P{"kind"}, false}, 0u, std::nullopt},
        ca::ErrorCode::InvalidArgument, "order by a numeric column", "query.order_by.column"},
       {"limit last", ca::query::Table{{P{"kind"}}, std::nullopt, 1001u, std::nullopt}, ca::ErrorCode::InvalidArgument,
        "limit is 1–1000", "query.limit"}});

  // Row n3 alone holds 70000 bytes: a page starting there is that one row.
  auto cut = run_query(*b.ds, scope, ca::query::Table{{P{"blob"}, P{"kind"}}, std::nullopt, 10u, std::nullopt}, open);
  // The limit of 10 would allow n0 to n9, but n3 does not fit in the budget, so the page ends
  // after n0, n1 and n2. It is marked as truncated, has no cursor, and its last note tells the
  // caller to use a smaller limit.
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->rows.size(), 3u);
  EXPECT_TRUE(cut->truncated);
  EXPECT_FALSE(cut->next_cursor);
  EXPECT_EQ(cut->column_notes.back(), "rows truncated at the 64 KiB response budget; page with a smaller limit");
  ca::query::Table from_three{{P{"blob"}}, ca::OrderBy{D{}, false}, 10u, std::nullopt};
  // Every node has degree 0, so the order is by node row; skip to n3 with a cursor.
  from_three.cursor = encode_cursor(3, query_key(scope.scope_id, scope.dataset_fingerprint, from_three));
  // The key was computed while the query had no cursor, yet it is accepted with the cursor set, so
  // the cursor itself is not part of the key. A first row over the budget is still returned, since
  // an empty page would give the caller nothing.
  auto alone = run_query(*b.ds, scope, from_three, open);
  ASSERT_TRUE(alone) << alone.error().message;
  ASSERT_EQ(alone->rows.size(), 1u);
  EXPECT_EQ(alone->rows[0][0], Cell{"n3"});
  EXPECT_TRUE(alone->truncated);
  EXPECT_FALSE(alone->next_cursor);
}

TEST(RunQueryTopK, RanksAndRefuses) {
  ScoredBundle b;
  build_scored(b);
  ca::Profile const open = ca::default_profile("p");
  // The scores in this scope are n1: 1, n2: 2, n6: 6, n10: null and n13: 6. Four nodes can thus be
  // ranked and one null is counted apart.
  auto scope = testing::scope_of(*b.ds, std::vector<std::uint32_t>{1, 2, 6, 10, 13});
  // With the flag false the highest values come first. n6 and n13 tie at 6 but get ranks 1 and 2,
  // by row order. Asking for two of the four ranked nodes makes the answer truncated.
  auto r = run_query(*b.ds, scope, ca::query::TopK{P{"score"}, 2, false, {P{"kind"}}}, open);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->columns, (std::vector<std::string>{"rank", "id", "label", "score", "kind"}));
  EXPECT_EQ(r->rows, (std::vector<std::vector<Cell>>{{Cell{1.0}, Cell{"n6"}, Cell{}, Cell{6.0}, Cell{"even"}},
                                                     {Cell{2.0}, Cell{"n13"}, Cell{}, Cell{6.0}, Cell{"odd"}}}));
  EXPECT_EQ(r->total, 4u);
  EXPECT_EQ(r->nulls, 1u);
  EXPECT_TRUE(r->truncated);
  EXPECT_EQ(r->column_notes.back(), "ties are broken by dataset row order; nulls are not ranked");
  // With the flag true the lowest value comes first, which is n1. A k above the number of ranked
  // nodes returns all four without truncation, and the null n10 stays out instead of filling up
  // the list.
  auto all = run_query(*b.ds, scope, ca::query::TopK{P{"score"}, 1000, true, {}}, open);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->rows.size(), 4u);
  EXPECT_FALSE(all->truncated);
  EXPECT_EQ(all->rows[0][1], Cell{"n1"});
  // The first case has both a bad k and an unknown column; the error names k, so k is checked
  // first. The last has a valid first include, so the path must point to index 1.
  expect_refusals(*b.ds, scope, open,
                  {{"k 0 before the column", ca::query::TopK{P{"nope"}, 0, false, {}}, ca::ErrorCode::InvalidArgument,
                    "k is 1–1000", "query.k"},
                   {"k 1001", ca::query::TopK{P{"score"}, 1001, false, {}}, ca::ErrorCode::InvalidArgument,
                    "k is 1–1000", "query.k"},
                   {"categorical", ca::query::TopK{P{"kind"}, 3, false, {}}, ca::ErrorCode::InvalidArgument,
                    "rank by a numeric column (categorical codes have no order)", "query.column"},
                   {"include checked after ranking", ca::query::TopK{P{"score"}, 3, false, {D{}, P{"nope"}}},
                    ca::ErrorCode::InvalidArgument, "no node property `nope`", "query.include[1]"}});
}

// Calls `query_thread` directly on the test's own thread and reads the envelope it sends. Success
// and refusal both arrive as a reply with `ok` set accordingly, so the receiver is answered either
// way.
TEST(QueryThread, AnswersThroughTheReplyChannel) {
  ScoredBundle b;
  build_scored(b);
  auto scope = std::make_shared<const FrozenScope>(testing::scope_of(*b.ds, std::nullopt));
  auto profile = std::make_shared<const ca::Profile>(ca::default_profile("p"));
  struct Case {
    ca::Query query;
    bool ok;
  };
  for (auto const& c : std::vector<Case>{{ca::query::TopK{P{"score"}, 1, false, {}}, true},
                                         {ca::query::TopK{P{"score"}, 0, false, {}}, false}}) {
    // A fresh channel for each case, since the sending end is moved into the package and cannot be
    // used again here.
    auto [tx, rx] = core::make_reply_channel<json::Value>();
    query_thread(QueryPackage{b.ds, scope, c.query, profile,
                              ReplyContext{"req_9", std::move(tx), ca::EnvelopeContext{"ses_1", "fp", 3, 4}}});
    // A zero timeout is enough because the call above runs to its end before this line; a reply
    // that was not yet sent would count as a failure.
    auto [value, end] = rx.receive_for(std::chrono::seconds(0));
    ASSERT_TRUE(value);
    EXPECT_EQ(*value->find("ok")->as_bool(), c.ok);
    EXPECT_EQ(*value->find("request_id")->as_string(), "req_9");
    EXPECT_EQ(*value->find("session_id")->as_string(), "ses_1");
    if (c.ok) {
      // The data is parsed back into the typed answer, which also checks that the written JSON can
      // be read again. Cell 1 of the first row is the ID, after the rank.
      auto data = json::from_value<ca::QueryData>(*value->find("data"));
      ASSERT_TRUE(data);
      EXPECT_EQ(data->rows.at(0).at(1), Cell{"n6"});
    } else {
      EXPECT_EQ(*value->find("error")->find("message")->as_string(), "k is 1–1000");
    }
  }
  // A package missing a shared input is answered, not dereferenced.
  auto [tx, rx] = core::make_reply_channel<json::Value>();
  // The null pointer is the profile. The receiver must still get an error envelope, because
  // otherwise it would wait for a reply that never comes.
  query_thread(QueryPackage{b.ds, scope, ca::query::TopK{P{"score"}, 1, false, {}}, nullptr,
                            ReplyContext{"req_10", std::move(tx), ca::EnvelopeContext{}}});
  auto [value, end] = rx.receive_for(std::chrono::seconds(0));
  ASSERT_TRUE(value);
  EXPECT_EQ(*value->find("error")->find("code")->as_string(), "INTERNAL");
}

}  // namespace
}  // namespace orbel::control

namespace orbel::control {
namespace {

// Compares degrees, neighbours and rankings with networkx on random directed multigraphs. Both
// sides get the same edges in the same order; the test is skipped where Python lacks the module.
TEST(RunQueryPeer, NeighboursAndDegreeRanksAgreeWithNetworkx) {
  if (auto missing = test::python_module_missing("networkx"); !missing.empty()) GTEST_SKIP() << missing;
  // The fixed seed gives the same graphs on every run, so a failing round can be repeated.
  std::mt19937_64 rng(11);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Between 12 and 31 nodes, so the top 5 can always be filled.
    std::uint32_t const n = 12 + static_cast<std::uint32_t>(rng() % 20);
    std::uint32_t const k = 5;
    store::testing::ScratchDir tmp;
    auto spec = testing::plain_nodes(n);
    std::string input = fmt::format("{} {}\n", n, k);
    for (std::size_t e = 0; e < 4 * n; ++e) {
      // Few distinct ends make parallel edges and self-loops common.
      auto s = static_cast<std::uint32_t>(rng() % n);
      auto d = rng() % 5 == 0 ? s : static_cast<std::uint32_t>(rng() % n);
      // The edge goes to the bundle and to the peer's input in the same step. Its position in
      // `spec.edges` is used further down as its edge row.
      spec.edges.emplace_back(s, d);
      input += fmt::format("{} {}\n", s, d);
    }
    auto ds = testing::build_query_bundle(tmp.path() / "b", spec);
    ASSERT_TRUE(ds);
    auto out = test::run_peer(test::kPython, "control", "neighbors_nx.py", input);
    ASSERT_TRUE(out);
    auto scope = testing::scope_of(*ds, std::nullopt);
    ca::Profile const open = ca::default_profile("p");
    std::istringstream lines(*out);
    // The peer prints one line per node in row order, then the rankings. The stream is read once
    // from front to back, so the reads here must follow the order in which it writes.
    for (std::uint32_t v = 0; v < n; ++v) {
      std::uint32_t node = 0, outs = 0, ins = 0;
      lines >> node >> outs >> ins;
      std::string const id = fmt::format("n{}", v);
      // At most 31 nodes give 124 edges, and a node can have at most two rows per edge, so 248
      // rows stay under the limit of 1000 and no page is cut.
      auto both =
          run_query(*ds, scope, ca::query::Neighbors{id, ca::Direction::Both, 1000u, std::nullopt, std::nullopt}, open);
      ASSERT_TRUE(both);
      std::uint32_t got_out = 0, got_in = 0;
      for (auto const& row : both->rows) {
        auto const& dir = std::get<std::string>(row[2]);
        (dir == "out" ? got_out : got_in) += 1;
        // The edge row comes as text and is turned back into an index into `spec.edges`. This ties
        // the listed neighbour to one particular edge, which counts alone could not do when edges
        // are parallel.
        auto const edge = std::stoul(std::get<std::string>(row[3]));
        auto const other = std::get<std::string>(row[0]);
        // The listed neighbour is the edge's other end.
        EXPECT_EQ(other, fmt::format("n{}", dir == "out" ? spec.edges[edge].second : spec.edges[edge].first));
      }
      EXPECT_EQ(got_out, outs) << id;
      EXPECT_EQ(got_in, ins) << id;
      // A self-loop counts once as an out-edge and once as an in-edge, on both sides of the
      // comparison.
      EXPECT_EQ(both->total, static_cast<std::uint64_t>(outs + ins));
    }
    // In comes before Out because the peer prints its two rankings in that order; swapping them
    // would compare each with the wrong list.
    for (auto direction : {ca::DegreeDirection::In, ca::DegreeDirection::Out}) {
      std::string name;
      lines >> name;
      std::vector<std::string> want;
      for (std::uint32_t i = 0; i < k; ++i) {
        std::uint32_t v = 0;
        lines >> v;
        want.push_back(fmt::format("n{}", v));
      }
      auto top = run_query(*ds, scope, ca::query::TopK{ca::column_ref::Degree{direction}, k, false, {}}, open);
      ASSERT_TRUE(top);
      std::vector<std::string> got;
      for (auto const& row : top->rows) got.push_back(std::get<std::string>(row[1]));
      // The lists are compared in order, so the peer has to break equal degrees the same way, by
      // node row.
      EXPECT_EQ(got, want) << name;
    }
  }
}

// Karate is undirected and stored as networkx lists it (u < v): node 33 has
// all its edges as the second end. Each direction asked gives the one
// neighbour list, and every degree column the one degree, as networkx counts
// them; the answers say the dataset is undirected.
TEST(RunQueryPeer, UndirectedKarateNeighboursDegreesAndTopKAgreeWithNetworkx) {
  if (auto missing = test::python_module_missing("networkx"); !missing.empty()) GTEST_SKIP() << missing;
  constexpr std::uint32_t k = 5;
  auto out = test::run_peer(test::kPython, "control", "karate_nx.py", std::to_string(k));
  ASSERT_TRUE(out);
  std::istringstream lines(*out);
  std::uint32_t n = 0, m = 0;
  lines >> n >> m;
  auto spec = testing::plain_nodes(n);
  // Each edge is stored once, with one end first, but must be found from both ends. This flag is
  // what makes the query engine treat it so.
  spec.directed = false;
  for (std::uint32_t e = 0; e < m; ++e) {
    std::uint32_t u = 0, v = 0;
    lines >> u >> v;
    spec.edges.emplace_back(u, v);
  }
  store::testing::ScratchDir tmp;
  auto ds = testing::build_query_bundle(tmp.path() / "karate", spec);
  ASSERT_TRUE(ds);
  auto scope = testing::scope_of(*ds, std::nullopt);
  ca::Profile const open = ca::default_profile("p");
  // `std::get` throws if the cell holds another type, so this also checks that the cell is text.
  auto cell_text = [](ca::Cell const& c) { return std::get<std::string>(c); };
  for (std::uint32_t v = 0; v < n; ++v) {
    std::string line;
    // The `>>` reads above stop before the line break, so the first `getline` returns an empty
    // rest of a line, which has to be skipped.
    do std::getline(lines, line);
    while (line.empty());
    // The number of neighbours varies from node to node, so each line gets its own stream and is
    // read to its end.
    std::istringstream row(line);
    std::uint32_t node = 0, degree = 0;
    row >> node >> degree;
    std::vector<std::string> want;
    for (std::uint32_t w; row >> w;) want.push_back(fmt::format("n{}", w));
    std::string const id = fmt::format("n{}", v);
    SCOPED_TRACE(id);
    std::optional<std::vector<std::vector<ca::Cell>>> first;
    for (auto direction : {ca::Direction::Out, ca::Direction::In, ca::Direction::Both}) {
      auto got = run_query(*ds, scope, ca::query::Neighbors{id, direction, 1000u, std::nullopt, std::nullopt}, open);
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(got->total, degree);
      std::vector<std::string> ids;
      for (auto const& r : got->rows) {
        ids.push_back(cell_text(r[0]));
        EXPECT_EQ(cell_text(r[2]), "undirected");
      }
      // Sorted by the number after the `n`, because as text `n10` would come before `n2`, while
      // the expected list is in numeric order.
      std::ranges::sort(ids, [](std::string const& a, std::string const& b) {
        return std::stoul(a.substr(1)) < std::stoul(b.substr(1));
      });
      EXPECT_EQ(ids, want);
      if (!first) first = got->rows;
      // Compares the unsorted rows with those of the first direction asked, so the order and the
      // edge columns must agree too, not just the set of neighbours.
      EXPECT_EQ(got->rows, *first) << "every direction gives the same list";
      ASSERT_FALSE(got->column_notes.empty());
      EXPECT_NE(got->column_notes.back().find("undirected"), std::string::npos) << got->column_notes.back();
    }
    auto info = run_query(*ds, scope, ca::query::Node{id, std::nullopt, {}}, open);
    ASSERT_TRUE(info);
    // Looked up by name and not by position, because an undirected dataset has a single degree row
    // in place of the out and in pair, which moves the rows after it.
    std::map<std::string, ca::Cell> fields;
    for (auto const& r : info->rows) fields.emplace(cell_text(r[0]), r[1]);
    EXPECT_FALSE(fields.contains("out_degree"));
    EXPECT_FALSE(fields.contains("in_degree"));
    EXPECT_EQ(fields.at("degree"), ca::number_cell(std::uint64_t{degree}));
    // The scope holds all nodes, so restricting the count to it changes nothing.
    EXPECT_EQ(fields.at("scoped_degree"), ca::number_cell(std::uint64_t{degree}));
  }
  std::string name;
  lines >> name;
  // The word `top` marks the start of the ranking. Checking it catches a reader that has lost its
  // place before node numbers are taken from the wrong line.
  ASSERT_EQ(name, "top");
  std::vector<std::string> want;
  for (std::uint32_t i = 0; i < k; ++i) {
    std::uint32_t v = 0;
    lines >> v;
    want.push_back(fmt::format("n{}", v));
  }
  for (auto direction : {ca::DegreeDirection::In, ca::DegreeDirection::Out, ca::DegreeDirection::Total}) {
    auto top = run_query(*ds, scope, ca::query::TopK{ca::column_ref::Degree{direction}, k, false, {}}, open);
    ASSERT_TRUE(top);
    std::vector<std::string> got;
    for (auto const& row : top->rows) got.push_back(cell_text(row[1]));
    EXPECT_EQ(got, want);
    // Index 3 follows rank, ID and label. The column has the same name whichever direction was
    // asked, because there is only one degree.
    EXPECT_EQ(top->columns[3], "degree");
    // Looked for in the first note here, because in a ranking the last note is the one on ties.
    EXPECT_NE(top->column_notes.front().find("undirected"), std::string::npos) << top->column_notes.front();
  }
}

}  // namespace
}  // namespace orbel::control
