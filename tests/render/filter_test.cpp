/*
 * Checks node predicates, edge views and the edge activity histogram against small bundles written
 * to temporary directories, comparing exact index lists and exact error texts. A node case goes
 * from a predicate builder through evaluation to a bit set, which is flattened into an ascending
 * list of indices, or to the error's display text. The main fixture writes its bundle and two
 * analysis results once per suite, and each of its tests opens its own handle on them. Tests that
 * need a different manifest edit a fresh copy, so no test changes files that another one reads.
 */
#include "render/filter.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/pool.hpp"
#include "layout/test_bundle.hpp"
#include "property_bundle.hpp"

namespace orbel::render {
namespace {

using namespace testing;
using Op = PredicateOp;
using Nodes = std::vector<std::uint32_t>;
using Outcome = std::variant<Nodes, std::string>;

// Turns a bit set into the ascending list of its set indices, so a failed comparison prints node
// or edge numbers instead of raw words. The scan stops at len, so bits in the last word beyond len
// are not looked at.
Nodes members(analysis::BitSet const& set) {
  Nodes out;
  for (std::uint32_t i = 0; i < set.len; ++i)
    if (analysis::bitset_contains(set, i)) out.push_back(i);
  return out;
}

// The value defaults to empty because IsNull and NotNull compare against nothing.
Predicate prop(std::string name, Op op, std::string value = {}) { return {{Field::Kind::Prop, std::move(name)}, op, std::move(value)}; }
// The name is a result name, optionally followed by a slash and a column, as in "cent/value".
Predicate result(std::string name, Op op, std::string value = {}) {
  return {{Field::Kind::Analysis, std::move(name)}, op, std::move(value)};
}
// A degree has no name, so the field's name stays empty and the kind alone picks the direction.
Predicate degree(bool in, Op op, std::string value = {}) {
  return {{in ? Field::Kind::InDegree : Field::Kind::OutDegree, {}}, op, std::move(value)};
}

// The bundle is built once per suite because the tests only read it. A test that wrote to root_
// would change what later tests see.
class FilterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::filesystem::path(fresh_temp_dir("orbel-filter"));
    root_ = new std::filesystem::path(build_property_bundle(*dir_ / "props"));
    auto ds = open_bundle(*root_);
    ASSERT_TRUE(ds);
    // Ten values, one per node. Node 1 is NaN, so the analysis cases can show that it counts as
    // null there, while a NaN in a stored property does not.
    store_result(*ds, "cent", "test-centrality", "value", analysis::ColumnEntity::Node,
                 analysis::column_kind::Numeric{},
                 std::vector<double>{0.1, std::nan(""), 0.3, 0.25, 0, 0, 0, 0, 0, 1});
    // An edge column with one value for each of the five edges. It exists so that a node predicate
    // naming it can be rejected.
    store_result(*ds, "ew", "test-edges", "w", analysis::ColumnEntity::Edge, analysis::column_kind::Numeric{},
                 std::vector<double>(5, 1.0));
  }
  static void TearDownTestSuite() {
    // The directory must go before the path objects are deleted, since this call still reads
    // *dir_.
    std::filesystem::remove_all(*dir_);
    delete dir_;
    delete root_;
  }
  // Opening here, after the suite set-up has stored its results, gives each test a handle that can
  // find "cent" and "ew".
  void SetUp() override { ds_ = open_bundle(*root_); }

  // The nodes passing the predicates, or the error's display text.
  std::variant<Nodes, std::string> run(std::vector<Predicate> const& ps) {
    auto r = evaluate_predicate_bitset(*ds_, ps);
    if (!r) return r.error().display();
    EXPECT_EQ(r->len, kNodes);
    return members(*r);
  }

  static std::filesystem::path* dir_;
  static std::filesystem::path* root_;
  store::DatasetHandle ds_;
};
std::filesystem::path* FilterTest::dir_ = nullptr;
std::filesystem::path* FilterTest::root_ = nullptr;

// The texts below are compared whole. The value is quoted as the predicate gave it, so "True"
// appears with its capital letter.
std::string value_error(std::string const& text, std::string const& kind) {
  return "validation error: `" + text + "` is not a valid " + kind + " for this comparison";
}
std::string const kContainsText = "validation error: `contains` applies to text properties";
// Takes the displayed symbol, not the enumerator's name: Op::Ge is reported as ≥.
std::string op_error(std::string const& symbol) {
  return "validation error: operator " + symbol + " is not defined for this property type";
}

// The expected node numbers run across shard boundaries, so the cases below also cover the step
// from a row in a shard to a node index. With a single shard they would pass without testing that.
TEST_F(FilterTest, FixtureSpansThreeShards) { EXPECT_EQ(ds_->node_props().shards().size(), 3u); }

TEST_F(FilterTest, PropertyPredicatesByTypeOperatorAndValue) {
  // The variant lets one table hold both successes and failures: want is either the node list or
  // the error text.
  struct Case {
    Predicate p;
    std::variant<Nodes, std::string> want;
  };
  // Node 2 has no name. It fails even an empty Contains, because a null fails every comparison and
  // only IsNull keeps it.
  Nodes const all_but_null_name{0, 1, 3, 4, 5, 6, 7, 8, 9};
  // Integer columns must be compared as integers. Node 1 passes big > 18446744073709551614, yet as
  // doubles that bound and the largest u64 both round to 2^64 and the test would fail. A bound
  // outside the column's range is still a valid number: count == 9223372036854775808 keeps
  // nothing, and big >= -1 keeps every non-null node. A fractional bound is not rounded away
  // either: count >= 9.5 keeps the same nodes as count >= 10. In score, node 2 is null and node 3
  // is NaN, so both are missing from score != nan, but IsNull returns node 2 alone.
  std::vector<Case> const cases = {
      // bool: exact lower-case words, trimmed; the value is read before the operator is checked
      {prop("flag", Op::Eq, "true"), Nodes{0, 3, 5, 7, 9}},
      {prop("flag", Op::Ne, " false "), Nodes{0, 3, 5, 7, 9}},
      {prop("flag", Op::Eq, "True"), value_error("True", "boolean")},
      {prop("flag", Op::Lt, "yes"), value_error("yes", "boolean")},
      {prop("flag", Op::Lt, "true"), op_error("<")},
      {prop("flag", Op::Ge, "true"), op_error("≥")},
      {prop("flag", Op::Contains, "true"), op_error("contains")},
      {prop("flag", Op::IsNull), Nodes{2, 8}},
      {prop("flag", Op::NotNull, "ignored"), Nodes{0, 1, 3, 4, 5, 6, 7, 9}},
      // i64: trimmed, optional sign; a bound it cannot equal keeps none; nulls fail even Ne
      {prop("count", Op::Eq, " 42 "), Nodes{0, 5}},
      {prop("count", Op::Ne, "42"), Nodes{1, 3, 4, 6, 7, 8, 9}},
      {prop("count", Op::Lt, "0"), Nodes{1, 9}},
      {prop("count", Op::Ge, "+10"), Nodes{0, 4, 5, 7}},
      {prop("count", Op::Le, "-100"), Nodes{9}},
      {prop("count", Op::Eq, "4.2"), Nodes{}},
      {prop("count", Op::Ge, "9.5"), Nodes{0, 4, 5, 7}},
      {prop("count", Op::Eq, "9223372036854775808"), Nodes{}},
      {prop("count", Op::Eq, "+-1"), value_error("+-1", "number")},
      {prop("count", Op::Contains, "3"), kContainsText},
      // u64: the full unsigned range, no minus sign
      {prop("big", Op::Gt, "18446744073709551614"), Nodes{1}},
      {prop("big", Op::Le, "5"), Nodes{3, 4, 6, 9}},
      {prop("big", Op::Lt, "-1"), Nodes{}},
      {prop("big", Op::Ge, "-1"), Nodes{0, 1, 3, 4, 5, 6, 7, 8, 9}},
      // f64: NaN rows and the value nan never compare; IsNull reads validity only
      {prop("score", Op::Eq, "1.5"), Nodes{0, 8}},
      {prop("score", Op::Ne, "nan"), Nodes{0, 1, 4, 5, 6, 7, 8, 9}},
      {prop("score", Op::Eq, "NaN"), Nodes{}},
      {prop("score", Op::Lt, "nan"), Nodes{}},
      {prop("score", Op::Ge, " 1e1 "), Nodes{5, 7}},
      {prop("score", Op::Gt, "-inf"), Nodes{0, 1, 4, 5, 6, 7, 8, 9}},
      {prop("score", Op::Lt, "Infinity"), Nodes{0, 1, 4, 5, 6, 7, 8, 9}},
      {prop("score", Op::Eq, "abc"), value_error("abc", "number")},
      {prop("score", Op::Contains, "3"), kContainsText},
      {prop("score", Op::IsNull), Nodes{2}},
      // f32 widened
      {prop("ratio", Op::Gt, "2.5"), Nodes{5, 7}},
      {prop("ratio", Op::Le, "0"), Nodes{6, 9}},
      // utf8: untrimmed, byte order, empty Contains matches every text
      {prop("name", Op::Eq, " 42 "), Nodes{7}},
      {prop("name", Op::Eq, "42"), Nodes{}},
      {prop("name", Op::Contains, ""), all_but_null_name},
      {prop("name", Op::Contains, "a"), Nodes{0, 1, 3, 4, 6, 9}},
      {prop("name", Op::Lt, "a"), Nodes{1, 5, 7, 8}},
      {prop("name", Op::Lt, "abc"), Nodes{1, 3, 5, 6, 7, 8}},
      {prop("name", Op::Ge, "b"), Nodes{9}},
      {prop("name", Op::Ne, "apple"), Nodes{1, 3, 4, 5, 6, 7, 8, 9}},
      // categorical: dictionary look-up, untrimmed
      {prop("party", Op::Eq, "red"), Nodes{0, 3, 7}},
      {prop("party", Op::Ne, "red"), Nodes{1, 4, 6, 8, 9}},
      {prop("party", Op::Eq, "purple"), Nodes{}},
      {prop("party", Op::Ne, "purple"), Nodes{0, 1, 3, 4, 6, 7, 8, 9}},
      {prop("party", Op::Eq, " red"), Nodes{}},
      {prop("party", Op::Lt, "red"), op_error("<")},
      {prop("party", Op::Contains, "r"), op_error("contains")},
      {prop("party", Op::IsNull), Nodes{2, 5}},
      // timestamp as int64
      {prop("when", Op::Ge, "500"), Nodes{5, 6, 7, 9}},
      {prop("when", Op::Le, "499.9"), Nodes{0, 1, 3, 4}},
      {prop("when", Op::Eq, "noon"), value_error("noon", "number")},
      {prop("nope", Op::Eq, "1"), "validation error: no node property `nope`"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.p.field.name + " op " + std::to_string(int(c.p.op)) + " value '" + c.p.value + "'");
    EXPECT_EQ(run({c.p}), c.want);
  }
}

TEST_F(FilterTest, PredicatesOnlyClearFlagsInAnyOrder) {
  // With no predicates nothing is cleared, so node 2 stays although most of its properties are
  // null.
  EXPECT_EQ(run({}), Outcome(Nodes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // Predicates combine as a logical and. Nodes 1 and 9 have negative counts and node 2 has none,
  // and of the nodes left 0, 3 and 7 are red. Swapping the two must give the same set.
  std::vector<Predicate> ps = {prop("count", Op::Ge, "0"), prop("party", Op::Eq, "red")};
  EXPECT_EQ(run(ps), Outcome(Nodes{0, 3, 7}));
  std::swap(ps[0], ps[1]);
  EXPECT_EQ(run(ps), Outcome(Nodes{0, 3, 7}));
  // The first failing predicate is the error reported.
  EXPECT_EQ(run({prop("count", Op::Eq, "x"), prop("nope", Op::Eq, "1")}), Outcome(value_error("x", "number")));
}

TEST_F(FilterTest, AnalysisAndDegreeFields) {
  struct Case {
    Predicate p;
    std::variant<Nodes, std::string> want;
  };
  std::string const name_error = "validation error: `{}`: result and column names use letters, digits, `_`, `-` and `.`";
  // Fills the placeholder with the rejected part of the name. For "../cent" that part is "..",
  // because the piece before the slash is checked by itself.
  auto bad_name = [&](std::string const& n) {
    std::string s = name_error;
    return s.replace(s.find("{}"), 2, n);
  };
  // Contains behaves differently here than on numeric properties. The value is still parsed, so
  // "abc" is a number error, but a valid number such as "3" gives an empty set instead of the
  // text-only error. Degrees follow the same rule. A degree is never null: nodes 6 to 9 touch no
  // edge and still pass NotNull, with in-degree 0.
  std::vector<Case> const cases = {
      {result("cent", Op::Gt, "0.2"), Nodes{2, 3, 9}},
      {result("cent/value", Op::Ge, "0.25"), Nodes{2, 3, 9}},
      {result("cent", Op::IsNull), Nodes{1}},  // NaN is the null of result columns
      {result("cent", Op::Ne, "0"), Nodes{0, 2, 3, 9}},
      {result("cent", Op::Contains, "3"), Nodes{}},
      {result("cent", Op::Contains, "abc"), value_error("abc", "number")},
      {result("ew", Op::Gt, "0"), "validation error: `ew` is not a node column"},
      {result("..", Op::Gt, "0"), bad_name("..")},
      {result("", Op::Gt, "0"), bad_name("")},
      {result("../cent", Op::Gt, "0"), bad_name("..")},
      // Edges 0->1, 1->2, 2->3, 3->4, 4->5.
      {degree(false, Op::Ge, "1"), Nodes{0, 1, 2, 3, 4}},
      {degree(true, Op::Eq, " 0 "), Nodes{0, 6, 7, 8, 9}},
      {degree(false, Op::Contains, "3"), Nodes{}},
      {degree(false, Op::Contains, "abc"), value_error("abc", "number")},
      {degree(true, Op::NotNull), Nodes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.p.field.name + " op " + std::to_string(int(c.p.op)) + " value '" + c.p.value + "'");
    EXPECT_EQ(run({c.p}), c.want);
  }
}

TEST_F(FilterTest, EdgeViewsAndMasks) {
  using Edges = Nodes;
  // A selection or baseline of nullopt means that no mask is produced at all, which is different
  // from a mask with no edges set.
  struct Case {
    std::optional<TimeWindow> window, baseline;
    bool type_x = false;  // select edges of type "x" only
    std::optional<Edges> selection, baseline_edges;
  };
  std::optional<TimeWindow> const none;
  // The type choice narrows the baseline as well as the selection. In the last case edges 0 and 2
  // have type x, so both are selected, but the baseline keeps only edge 0 because edge 2 has no
  // start to place in a window. Without a window, a missing start does not exclude an edge.
  std::vector<Case> const cases = {
      {none, none, false, std::nullopt, std::nullopt},
      // [100, 300): e3 starts at 300; e2 has no start.
      {TimeWindow{100, 300}, none, false, Edges{0, 1}, std::nullopt},
      {TimeWindow{100, 300}, none, true, Edges{0}, std::nullopt},
      {TimeWindow{100, 300}, TimeWindow{1000, 2000}, false, Edges{0, 1}, Edges{4}},
      {none, TimeWindow{1000, 2000}, false, std::nullopt, Edges{4}},
      {none, TimeWindow{0, 2000}, true, Edges{0, 2}, Edges{0}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EdgeView view;
    view.window = cases[i].window;
    view.baseline = cases[i].baseline;
    if (cases[i].type_x) view.types = std::vector<std::string>{"x"};
    // The last argument is a generation number that must come back unchanged in the masks.
    auto masks = evaluate_filter_mask(*ds_, {}, view, nullptr, 7);
    ASSERT_TRUE(masks) << masks.error().display();
    EXPECT_EQ(masks->generation, 7u);
    EXPECT_EQ(masks->shown, kNodes);
    ASSERT_TRUE(masks->node_mask);
    // Ten nodes fill the low ten bits of a single word, 0x3FF. Comparing the word itself also
    // shows that the bits above the length stay zero.
    EXPECT_EQ(masks->node_mask->words, (std::vector<std::uint64_t>{0x3FF}));
    // A null pointer is mapped to nullopt before comparing, so an absent mask cannot pass for an
    // empty one.
    EXPECT_EQ(masks->edge_selection ? std::optional(members(*masks->edge_selection)) : std::nullopt,
              cases[i].selection);
    EXPECT_EQ(masks->baseline ? std::optional(members(*masks->baseline)) : std::nullopt, cases[i].baseline_edges);
  }

  // A baseline mask handed in stands in for the baseline window.
  auto given = std::make_shared<const analysis::BitSet>(analysis::bitset_with_len(5));
  auto masks = evaluate_filter_mask(*ds_, std::vector{prop("party", Op::Eq, "red")},
                                    EdgeView{std::nullopt, TimeWindow{0, 10}, std::nullopt}, given, 3);
  ASSERT_TRUE(masks);
  // This compares pointers, so the result must share the very mask passed in, not an equal copy or
  // one computed from the window.
  EXPECT_EQ(masks->baseline, given);
  EXPECT_EQ(masks->shown, 3u);
  EXPECT_EQ(members(*masks->node_mask), (Nodes{0, 3, 7}));

  // Errors of the edge selection pass through; a predicate error comes first.
  auto unknown = evaluate_filter_mask(*ds_, {}, EdgeView{std::nullopt, std::nullopt, std::vector<std::string>{"zzz"}},
                                      nullptr, 1);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().display(), "validation error: unknown edge type `zzz`");
  auto both = evaluate_filter_mask(*ds_, std::vector{prop("nope", Op::Eq, "1")},
                                   EdgeView{std::nullopt, std::nullopt, std::vector<std::string>{"zzz"}}, nullptr, 1);
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().display(), "validation error: no node property `nope`");
}

using FilterBundles = layout::testing::TempBundles;

TEST_F(FilterBundles, EdgeViewOnDatasetWithoutRoles) {
  auto ds = bundle(3, {{0, 1}, {1, 2}});
  auto window = evaluate_filter_mask(*ds, {}, EdgeView{TimeWindow{0, 1}, std::nullopt, std::nullopt}, nullptr, 1);
  ASSERT_FALSE(window);
  EXPECT_EQ(window.error().display(),
            "validation error: a time window was selected, but this dataset declares no time role");
  // A baseline window needs the time role just as the main window does, and reports the same text.
  auto baseline = evaluate_filter_mask(*ds, {}, EdgeView{std::nullopt, TimeWindow{0, 1}, std::nullopt}, nullptr, 1);
  ASSERT_FALSE(baseline);
  EXPECT_EQ(baseline.error().display(), window.error().display());
  auto types = evaluate_filter_mask(*ds, {}, EdgeView{std::nullopt, std::nullopt, std::vector<std::string>{"a"}},
                                    nullptr, 1);
  ASSERT_FALSE(types);
  EXPECT_EQ(types.error().display(),
            "validation error: edge types were selected, but this dataset declares no type role");
  EXPECT_FALSE(edge_activity_histogram(*ds, 10));
}

TEST_F(FilterBundles, SameMaskForOneAndManyThreads) {
  std::vector<double> rank(200'000);
  // The values spread over 0 to 999 without being sorted: i = 1 gives 761 and passes the bound of
  // 500, i = 3 gives 283 and fails. Every seventh row is NaN and must not pass.
  for (std::size_t i = 0; i < rank.size(); ++i) rank[i] = i % 7 == 0 ? std::nan("") : double((i * 2654435761u) % 1000);
  auto ds = bundle(static_cast<std::uint32_t>(rank.size()), {}, rank);
  std::vector<Predicate> const ps{prop("rank", Op::Ge, "500")};
  // The same evaluation runs inside pools of one and four threads. The masks must match bit for
  // bit, so the result may not depend on how the rows are divided.
  auto one = core::PrivatePool(1).run([&] { return evaluate_filter_mask(*ds, ps, {}, nullptr, 1); });
  auto many = core::PrivatePool(4).run([&] { return evaluate_filter_mask(*ds, ps, {}, nullptr, 1); });
  ASSERT_TRUE(one && many);
  EXPECT_EQ(*one->node_mask, *many->node_mask);
  // Counted separately from the filter, since two equal masks could still both be wrong. NaN >=
  // 500 is false, so NaN rows add nothing.
  std::uint64_t expected = 0;
  for (double r : rank) expected += r >= 500;
  EXPECT_EQ(one->shown, expected);
  EXPECT_EQ(many->shown, expected);
}

// A copy of the one-shard bundle with its manifest changed.
class FilterManifestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fresh_temp_dir("orbel-filter-manifest");
    root_ = build_property_bundle(dir_ / "small", false);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  template <class Edit>
  store::DatasetHandle edited(Edit&& edit) {
    auto copy = store::testing::copy_bundle(root_, dir_ / ("copy" + std::to_string(copies_++)));
    store::Manifest m = store::testing::read_manifest_file(copy);
    edit(m);
    store::testing::write_manifest_file(copy, m);
    return open_bundle(copy);
  }
  std::filesystem::path dir_, root_;
  int copies_ = 0;
};

TEST_F(FilterManifestTest, StoredColumnTypeMustMatchDeclaredType) {
  // Declares score as F32 while the stored column remains Float64. The bundle still opens; the
  // mismatch is reported only when a predicate reads the column.
  auto ds = edited([](store::Manifest& m) {
    for (auto& f : m.nodes.fields)
      if (f.name == "score") f.type = PropType::of(PropKind::F32);
  });
  ASSERT_TRUE(ds);
  auto r = evaluate_predicate_bitset(*ds, std::vector{prop("score", Op::Gt, "1")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            "format error: property `score`: stored column type Float64 does not match its declared type F32");
}

TEST_F(FilterManifestTest, EdgeActivityHistogram) {
  auto ds = open_bundle(root_);
  // Time role from the data: earliest start 100, latest start or end 5000.
  auto h = edge_activity_histogram(*ds, 4);
  ASSERT_TRUE(h);
  // The width is the inclusive span divided by the bins, rounded up: 100 to 5000 is 4901 values,
  // and 4901 / 4 gives 1226. An edge counts in every bin it touches, so the four counts add up to
  // 7 for four timed edges: all start in bin 0, and 4->5 reaches through to bin 3. The final 1
  // matches the one edge without a start.
  EXPECT_EQ(*h, (EdgeActivityHistogram{{4, 1, 1, 1}, 100, 1226, 1}));
  EXPECT_FALSE(edge_activity_histogram(*ds, 0));

  struct Case {
    std::int64_t min, max;
    std::uint32_t bins;
    std::optional<EdgeActivityHistogram> want;
  };
  // The extreme bounds span 2^64 - 1 values, more than a signed 64-bit integer can hold, so the
  // expected width stops at the largest int64.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min(), kMax = std::numeric_limits<std::int64_t>::max();
  // Starts outside the range go to the nearest end bin. With 7..7 all four starts lie past the
  // maximum and land in bin 2, and the width is 1 because a span of one value is rounded up. With
  // 250..1250 the bins begin at 250 and 751, so three edges fall in the first and 4->5 in the
  // second.
  std::vector<Case> const cases = {
      // Width 51: 0->1 starts before the minimum (bin 0), 3->4 ends before it
      // starts (its start bin only), 4->5 runs past the last bin.
      {200, 400, 4, EdgeActivityHistogram{{2, 1, 0, 1}, 200, 51, 1}},
      {250, 1250, 2, EdgeActivityHistogram{{3, 1}, 250, 501, 1}},
      {7, 7, 3, EdgeActivityHistogram{{0, 0, 4}, 7, 1, 1}},
      {kMin + 1, kMax, 1, EdgeActivityHistogram{{4}, kMin + 1, kMax, 1}},
      {500, 400, 4, std::nullopt},  // maximum below minimum
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max));
    auto edited_ds = edited([&](store::Manifest& m) {
      m.edge_semantics.time->min_us = c.min;
      m.edge_semantics.time->max_us = c.max;
    });
    ASSERT_TRUE(edited_ds);
    EXPECT_EQ(edge_activity_histogram(*edited_ds, c.bins), c.want);
  }
  // A time role without a recorded maximum gives no range to divide, so the result is empty even
  // though the edges still have times.
  auto no_max = edited([](store::Manifest& m) { m.edge_semantics.time->max_us.reset(); });
  ASSERT_TRUE(no_max);
  EXPECT_FALSE(edge_activity_histogram(*no_max, 4));
}

}  // namespace
}  // namespace orbel::render
