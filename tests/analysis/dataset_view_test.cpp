// Views and queries over a bundle built by the dataset builder and opened
// from disk: the role arrays and manifest facts reach the views, and the
// projection a view builds matches the one the builder stored.

#include <cmath>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "analysis/graph_view.hpp"
#include "analysis/neighbour_rows.hpp"
#include "analysis/symmetric.hpp"
#include "analysis/temporal_reach.hpp"
#include "core/budget.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"

namespace orbel::analysis {
namespace {

namespace fs = std::filesystem;
using namespace orbel::store;

// Owns a directory for one test and deletes it on destruction. The process number and the test
// name are part of the path, so tests running at the same time in separate processes do not share
// files.
class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("orbel-views-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left at the same path, for instance by a run that ended before its
    // destructor, so a build starts in an empty place.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    // The overload with an error code reports failure without throwing. An exception leaving a
    // destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path const& path() const { return path_; }

 private:
  fs::path path_;
};

struct Edge {
  std::uint32_t s, d;
  char const* kind;  // nullptr: no type
  double w;          // NaN: no weight
  std::int64_t at;   // microseconds
};

// 0->1 x, 0->1 y, 1->0 (none), 2->2 x, 3->0 y, 1->3 x: loops, parallel and
// reciprocal edges, a missing type and a missing weight.
std::vector<Edge> edges() {
  double const nan = std::nan("");
  return {{0, 1, "x", 2, 10}, {0, 1, "y", 5, 20}, {1, 0, nullptr, nan, 30},
          {2, 2, "x", 1, 40}, {3, 0, "y", 4, 50}, {1, 3, "x", 0.5, 60}};
}

// Writes the edges above as a bundle under dest and opens it again. It checks with EXPECT because
// ASSERT cannot be used in a function that returns a value. A failed open gives a null handle,
// which is why callers assert on the result before using it.
DatasetHandle build(fs::path const& dest, WeightKind kind, TimeSemantics semantics) {
  auto field = [](std::string name, PropType type) { return FieldDef{std::move(name), std::move(type), true}; };
  EntitySchema nodes;
  EntitySchema edge_schema;
  // The order of these fields is the order of the cells pushed for each edge below, so the two
  // lists must change together.
  edge_schema.fields = {field("kind", PropType::of(PropKind::Utf8)), field("w", PropType::of(PropKind::F64)),
                        field("at", PropType::timestamp("us"))};
  auto b = new_dataset_builder(dest, "views", true, nodes, edge_schema, true);
  EXPECT_TRUE(b) << b.error().display();
  // Roles point at fields by name, so these strings must match the schema above.
  EXPECT_TRUE(declare_edge_roles(*b, EdgeRoles{"kind", WeightDecl{"w", kind}, TimeDecl{"at", {}, semantics}}));
  // Rows are numbered in push order, so a to d become nodes 0 to 3, the numbers that the edge list
  // uses as endpoints.
  for (char const* id : {"a", "b", "c", "d"}) EXPECT_TRUE(push_node_row(*b, IdRef{std::string_view(id)}, {}));
  std::vector<std::uint32_t> src, dst;
  for (auto const& e : edges()) {
    // A missing type is pushed as a null cell, but a missing weight goes in as a NaN number.
    std::vector<PropValue> cells{e.kind ? PropValue(PropValue::Str{e.kind}) : PropValue(PropValue::Null{}),
                                 PropValue::F64{e.w}, PropValue::I64{e.at}};
    EXPECT_TRUE(push_edge_row(*b, std::nullopt, cells));
    // Endpoints travel apart from the property cells, so they must be added in the same order as
    // the rows for edge i to keep its own properties.
    src.push_back(e.s);
    dst.push_back(e.d);
  }
  auto done = finish_dataset_build(std::move(*b), src, dst, Provenance{}, core::MemoryBudget(1ull << 32));
  EXPECT_TRUE(done) << done.error().display();
  auto ds = open_dataset(dest);
  EXPECT_TRUE(ds) << ds.error().display();
  return ds ? *ds : nullptr;
}

// Exposes the raw bits of each float. Comparing floats directly would call two NaNs different and
// would take 0.0 and -0.0 as equal.
std::vector<std::uint32_t> float_bits(std::span<const float> s) {
  std::vector<std::uint32_t> out(s.size());
  std::memcpy(out.data(), s.data(), s.size_bytes());
  return out;
}

TEST(DatasetViews, RolesReachTheView) {
  TempDir tmp;
  DatasetHandle ds = build(tmp.path() / "b", WeightKind::Distance, TimeSemantics::Event);
  ASSERT_TRUE(ds);
  GraphArrays g = graph_arrays(*ds);
  ASSERT_TRUE(g.type_names);
  EXPECT_EQ(std::vector<std::string>(g.type_names->begin(), g.type_names->end()),
            (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(g.weight_merge, WeightMerge::Min);
  EXPECT_FALSE(g.approximate_times);

  EdgeSelector sel;
  sel.types = std::vector<std::string>{"x"};
  // Type x selects edges 0, 3 and 5, and their times are 10, 40 and 60. The window drops the last,
  // so bits 0 and 3 remain.
  sel.window = {{0, 45}};
  auto view = build_full_view(*ds, sel);
  ASSERT_TRUE(view) << view.error().display();
  EXPECT_EQ(view->dataset, ds.get());
  EXPECT_EQ(view->label, "full graph");
  ASSERT_TRUE(view->edge_mask);
  EXPECT_EQ(view->edge_mask->words, (std::vector<std::uint64_t>{0b001001}));  // edges 0 and 3
  // Node 0 has two edges to node 1, but the second has type y and is masked out, so the degree
  // follows the mask.
  EXPECT_EQ(view_out_degree(*view, 0), 1u);

  // A type name the dataset does not have is reported as an error and does not quietly select
  // nothing.
  sel.types = std::vector<std::string>{"z"};
  EXPECT_EQ(build_full_view(*ds, sel).error().display(), "validation error: unknown edge type `z`");
}

TEST(DatasetViews, ViewProjectionEqualsTheStoredOneBitForBit) {
  for (WeightKind kind : {WeightKind::Strength, WeightKind::Cost}) {
    // Declared before the handle, so the dataset is released before its directory is deleted. Both
    // rounds use the same path, which the destructor frees in between.
    TempDir tmp;
    DatasetHandle ds = build(tmp.path() / "b", kind, TimeSemantics::Event);
    ASSERT_TRUE(ds);
    auto view = build_full_view(*ds, {});
    ASSERT_TRUE(view);
    SymmetricCsr stored = build_symmetric_csr(*view);
    // Without a mask the view hands out the projection stored in the bundle.
    EXPECT_TRUE(stored.is_borrowed());
    view->edge_mask = bitset_with_len(ds->edge_count());
    // Every bit is set, so the mask hides nothing, but its presence makes the view build its own
    // projection. Both sides then describe the same edges and can be compared.
    for (std::uint32_t e = 0; e < ds->edge_count(); ++e) bitset_insert(*view->edge_mask, e);
    SymmetricCsr built = build_symmetric_csr(*view);
    EXPECT_FALSE(built.is_borrowed());
    EXPECT_TRUE(std::ranges::equal(built.off, stored.off));
    EXPECT_TRUE(std::ranges::equal(built.nbr, stored.nbr));
    EXPECT_TRUE(std::ranges::equal(built.mult, stored.mult));
    ASSERT_TRUE(built.w && stored.w);
    EXPECT_EQ(float_bits(*built.w), float_bits(*stored.w));
  }
}

TEST(DatasetViews, QueriesReadTheDataset) {
  TempDir tmp;
  DatasetHandle ds = build(tmp.path() / "b", WeightKind::Count, TimeSemantics::ObservedFirst);
  ASSERT_TRUE(ds);
  auto page = neighbour_page(*ds, 1, Direction::Both, 0, 25);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->total, 4u);  // out: 1->0, 1->3; in: 0->1 twice
  // The first entry is the outgoing edge 2, from 1 to 0, so outgoing neighbours come before
  // incoming ones on a page for both directions.
  EXPECT_EQ(page->entries.front(), (NeighbourEntry{0, 2, true}));

  std::vector<std::uint32_t> seeds{0};
  auto reach = temporal_reach(*ds, seeds, 0, true);
  ASSERT_TRUE(reach);
  EXPECT_TRUE(reach->upper_bound);  // observation times are not event times
  // Node 0 reaches node 1 at time 10, and the edge from 1 to 3 at time 60 comes later, so node 3
  // is reached last.
  EXPECT_EQ(reach->reached.back().node, 3u);

  // Four nodes are numbered 0 to 3, so 4 is the first number that must be refused.
  EXPECT_EQ(neighbour_page(*ds, 4, Direction::Out, 0, 1).error().display(),
            "validation error: node 4 is out of range (4 nodes)");
}

}  // namespace
}  // namespace orbel::analysis
