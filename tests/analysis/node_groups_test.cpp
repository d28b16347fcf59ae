/*
 * Checks how a text spec becomes a group number per node plus a label per group. The fixture
 * builds a small four-node dataset on disk, opens it and saves two analysis results beside it, so
 * specs are resolved against real stored data. The tests then cover node properties, stored result
 * columns and the specs that must be refused. One name, `leiden`, is both a property and a result,
 * so the order of lookup is tested as well.
 */
#include "analysis/node_groups.hpp"

#include <cmath>
#include <filesystem>
#include <limits>
#include <unistd.h>

#include <gtest/gtest.h>

#include "analysis/result.hpp"
#include "analysis/result_store.hpp"
#include "core/budget.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"

namespace orbel::analysis {
namespace {

namespace fs = std::filesystem;
using namespace orbel::store;
using Ids = std::vector<std::uint32_t>;
using Texts = std::vector<std::string>;
constexpr std::uint32_t kNone = kNoGroup;

TEST(NodeGroups, GroupIdsFromNumbers) {
  double const inf = std::numeric_limits<double>::infinity();
  // Fractions are dropped, so 2.99 gives 2, and negatives land in group 0. NaN, infinity and
  // anything from 4294967295 upwards get no group.
  std::vector<double> values{std::nan(""), -3.0, -0.0, 2.99, 4294967295.0, 4294967296.0, inf, 7};
  EXPECT_EQ(group_ids_from_f64(values), (Ids{kNone, 0, 0, 2, kNone, kNone, kNone, 7}));
}

class GroupsFixture : public ::testing::Test {
 protected:
  // A failed ASSERT here skips the test body, but TearDown still runs and removes the directory.
  void SetUp() override {
    // The process ID and test name keep tests running at the same time out of each other's
    // directories; whatever an earlier run left there is removed first.
    root_ = fs::temp_directory_path() / ("orbel-groups-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    auto f = [](std::string name, PropKind kind) { return FieldDef{std::move(name), PropType::of(kind), true}; };
    EntitySchema nodes, edges;
    // "leiden" is also a stored result below: the property wins for a bare name.
    nodes.fields = {f("flag", PropKind::Bool), f("year", PropKind::I64), f("score", PropKind::F64),
                    f("colour", PropKind::Categorical), f("leiden", PropKind::I64)};
    auto b = new_dataset_builder(root_ / "b", "groups", true, nodes, edges, true);
    ASSERT_TRUE(b) << b.error().display();
    using P = PropValue;
    // Values follow the order of the fields above. Flag, year and colour each have one null, to
    // show that a node without a value gets no group.
    std::vector<std::vector<PropValue>> rows{
        {P::Bool{true}, P::I64{-3}, P::F64{1}, P::Str{"red"}, P::I64{5}},
        {P::Bool{false}, P::I64{7}, P::F64{2}, P::Str{"blue"}, P::I64{5}},
        {P(P::Null{}), P::I64{7}, P::F64{3}, P(P::Null{}), P::I64{6}},
        {P::Bool{true}, P(P::Null{}), P::F64{4}, P::Str{"red"}, P::I64{6}},
    };
    for (std::size_t v = 0; v < rows.size(); ++v) {
      std::string id = "n" + std::to_string(v);
      ASSERT_TRUE(push_node_row(*b, IdRef{std::string_view(id)}, rows[v]));
    }
    // The edge's endpoints are handed over when the build finishes, separately from its row, so
    // one row is pushed for the one pair.
    std::vector<std::uint32_t> src{0}, dst{1};
    ASSERT_TRUE(push_edge_row(*b, std::nullopt, {}));
    auto done = finish_dataset_build(std::move(*b), src, dst, Provenance{}, core::MemoryBudget(1ull << 32));
    ASSERT_TRUE(done) << done.error().display();
    auto ds = open_dataset(root_ / "b");
    ASSERT_TRUE(ds) << ds.error().display();
    ds_ = *ds;

    // Stored results: a partition with ids far past the node count, a
    // categorical column with a code past its names, a mask, a numeric
    // column, an i64 column and a u64 column.
    auto r = new_analysis_result("leiden", "test", "undirected");
    // Group 1 has no member, yet it must still get a label, so that labels can be indexed by group
    // number.
    add_result_column(r, "community", ColumnEntity::Node, column_kind::Partition{3, 0}, "",
                      ColumnValues(Ids{0, 2, kNone, 2}));
    add_result_column(r, "wild", ColumnEntity::Node, column_kind::Partition{3, 0}, "",
                      ColumnValues(Ids{0, 4000000000u, 1, kNone}));
    add_result_column(r, "kind", ColumnEntity::Node, column_kind::Categorical{{"a", "b"}}, "",
                      ColumnValues(std::vector<std::uint8_t>{1, 0, 5, 1}));
    add_result_column(r, "picked", ColumnEntity::Node, column_kind::Mask{}, "",
                      ColumnValues(std::vector<std::uint8_t>{0, 1, 2, 1}));
    add_result_column(r, "size", ColumnEntity::Node, column_kind::Numeric{}, "",
                      ColumnValues(std::vector<double>{1, 2, 3, 4}));
    // Declared a partition but held as signed integers: the column kind passes and the value type
    // is what gets refused.
    add_result_column(r, "signed", ColumnEntity::Node, column_kind::Partition{2, 0}, "",
                      ColumnValues(std::vector<std::int64_t>{0, 1, 0, 1}));
    add_result_column(r, "wide", ColumnEntity::Node, column_kind::Partition{2, 0}, "",
                      ColumnValues(std::vector<std::uint64_t>{1, 4294967296ull, 0, 1}));
    r.meta.dataset_id = ds_->manifest().dataset_id;
    auto saved = save_result(*ds_, r);
    ASSERT_TRUE(saved) << saved.error().display();
    // A partition in which no node has a group; it must resolve to an empty label list and not to
    // an error.
    auto empty = new_analysis_result("nobody", "test", "undirected");
    add_result_column(empty, "g", ColumnEntity::Node, column_kind::Partition{0, 0}, "", ColumnValues(Ids(4, kNone)));
    empty.meta.dataset_id = ds_->manifest().dataset_id;
    ASSERT_TRUE(save_result(*ds_, empty));
  }
  void TearDown() override {
    // Lets go of the dataset before its files are deleted. The error code overload keeps a failed
    // removal from throwing.
    ds_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // A failed lookup marks the test as failed and returns empty groups, so the caller's comparisons
  // still run.
  NodeGroups groups(std::string_view spec) {
    auto g = resolve_node_groups(*ds_, spec);
    EXPECT_TRUE(g) << spec << ": " << g.error().display();
    return g.value_or(NodeGroups{});
  }
  std::string error(std::string_view spec) {
    auto g = resolve_node_groups(*ds_, spec);
    EXPECT_FALSE(g) << spec;
    return g ? "" : g.error().display();
  }

  fs::path root_;
  DatasetHandle ds_;
};

TEST_F(GroupsFixture, Properties) {
  struct Case {
    char const* spec;
    Ids group;
    Texts labels;
  };
  // Groups are numbered from 0 over the values present, and labels hold the values as text. Flag
  // shows the order is not first seen there: node 0 is true but gets group 1. Colour keeps red
  // before blue, as the rows give them.
  Case const cases[] = {
      {"flag", {1, 0, kNone, 1}, {"0", "1"}},
      {"prop:year", {0, 1, 1, kNone}, {"-3", "7"}},
      {"colour", {0, 1, kNone, 0}, {"red", "blue"}},
      {"leiden", {0, 0, 1, 1}, {"5", "6"}},  // the property wins over the stored result
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.spec);
    auto g = groups(c.spec);
    EXPECT_EQ(g.group, c.group);
    EXPECT_EQ(g.labels, c.labels);
  }
}

TEST_F(GroupsFixture, StoredResults) {
  struct Case {
    char const* spec;
    Ids group;
    Texts labels;
  };
  // Without a column name the community column is used. The id 4000000000 in `wild` would ask for
  // billions of labels, so they stop at 4, one per node. Code 5 in `kind` is past its two names, 2
  // in `picked` is neither no nor yes, and 4294967296 in `wide` does not fit 32 bits; each gives
  // no group and must not wrap round to a valid one.
  Case const cases[] = {
      {"analysis:leiden", {0, 2, kNone, 2}, {"community #0", "community #1", "community #2"}},
      {"analysis:leiden/community", {0, 2, kNone, 2}, {"community #0", "community #1", "community #2"}},
      // The stored maximum is bounded by the node count; ids past it have no group.
      {"analysis:leiden/wild", {0, kNone, 1, kNone}, {"wild #0", "wild #1", "wild #2", "wild #3"}},
      {"leiden/kind", {1, 0, kNone, 1}, {"a", "b"}},
      {"leiden/picked", {0, 1, kNone, 1}, {"no", "yes"}},
      {"leiden/wide", {1, kNone, 0, 1}, {"wide #0", "wide #1"}},
      {"nobody", {kNone, kNone, kNone, kNone}, {}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.spec);
    auto g = groups(c.spec);
    EXPECT_EQ(g.group, c.group);
    EXPECT_EQ(g.labels, c.labels);
  }
}

TEST_F(GroupsFixture, Refusals) {
  // Messages name the property without its prefix, but quote a stored result's spec just as it was
  // given.
  EXPECT_EQ(error("prop:missing"), "validation error: no node property `missing`");
  EXPECT_EQ(error("prop:score"),
            "validation error: `score` is not categorical; group by a categorical property or a partition");
  EXPECT_EQ(error("score"),
            "validation error: `score` is not categorical; group by a categorical property or a partition");
  EXPECT_EQ(error("analysis:leiden/size"), "validation error: `analysis:leiden/size` is not a node partition or category");
  EXPECT_EQ(error("leiden/signed"), "validation error: `leiden/signed` has no integer codes");
  // Only "analysis" and "prop" are prefixes; anything else is a whole name.
  auto other = resolve_node_groups(*ds_, "Prop:year");
  ASSERT_FALSE(other);
  EXPECT_NE(other.error().display(), "validation error: no node property `year`");
  // The whole text must appear in the message, which shows that nothing was cut off as a prefix.
  EXPECT_NE(other.error().display().find("Prop:year"), std::string::npos) << other.error().display();
}

}  // namespace
}  // namespace orbel::analysis
