// The layout pieces that read a real bundle: the graph builders, the SNAP
// core and the slots on an opened dataset.

#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "layout/graph_build.hpp"
#include "layout/snap_core.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"

namespace orbel::layout {
namespace {

namespace fs = std::filesystem;

// Gives each test a temporary directory of its own, removed again in TearDown. `build` uses the
// fixed name "bundle" inside it, so a test that needs two datasets must give them different names.
class BundleLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    // `mkdtemp` writes the unique suffix over the six X's in place, so the template has to be a
    // writable string; `dir_` is taken from it only afterwards.
    std::string tmpl = (fs::temp_directory_path() / "orbel-layout-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Nodes "0" … "n-1" and the given directed edges, generated edge IDs.
  store::DatasetHandle build(std::uint32_t n, std::vector<std::pair<std::uint32_t, std::uint32_t>> const& edges) {
    store::EntitySchema nodes, edge_schema;
    auto b = store::new_dataset_builder(dir_ / "bundle", "test", true, nodes, edge_schema, true);
    EXPECT_TRUE(b) << b.error().display();
    std::vector<std::string> ids;
    for (std::uint32_t i = 0; i < n; ++i) ids.push_back(std::to_string(i));
    for (auto const& id : ids) EXPECT_TRUE(store::push_node_row(*b, store::IdRef{std::string_view(id)}, {}));
    std::vector<std::uint32_t> src, dst;
    // Edge rows hold no endpoints: row e is joined to `src[e]` and `dst[e]` by position, so the
    // three must be filled in the same order.
    for (auto [s, d] : edges) {
      EXPECT_TRUE(store::push_edge_row(*b, std::nullopt, {}));
      src.push_back(s);
      dst.push_back(d);
    }
    auto root = store::finish_dataset_build(std::move(*b), src, dst, store::Provenance{}, core::MemoryBudget(1ull << 32));
    EXPECT_TRUE(root) << root.error().display();
    auto ds = store::open_dataset(*root);
    EXPECT_TRUE(ds) << ds.error().display();
    return *ds;
  }

  fs::path dir_;
};

TEST_F(BundleLayout, BuildersReadBothDirections) {
  // 0->1, 1->0, 0->1 again, 2->2, 3->0.
  auto ds = build(4, {{0, 1}, {1, 0}, {0, 1}, {2, 2}, {3, 0}});
  auto g = build_unweighted_graph(*ds, {});
  ASSERT_TRUE(g) << g.error().display();
  // Node 0 has neighbours 1 and 3, nodes 1 and 3 have only 0, and node 2 has an empty range (3 to
  // 3) because its self-loop is dropped. The three edges between 0 and 1 merge into one neighbour.
  EXPECT_EQ(g->offsets, (std::vector<std::uint64_t>{0, 2, 3, 3, 4}));
  EXPECT_EQ(g->targets, (std::vector<std::uint32_t>{1, 3, 0, 0}));
  std::vector<double> w{1, 2, 4, 8, 16};
  auto weighted = build_weighted_graph(*ds, {}, w);
  ASSERT_TRUE(weighted);
  // Merged edges add their weights whatever their direction: 1 + 2 + 4 = 7 between 0 and 1, and 16
  // between 0 and 3. The self-loop's 8 appears nowhere.
  EXPECT_EQ(weighted->weights, (std::vector<float>{7, 16, 7, 16}));
  std::vector<std::uint32_t> members{0, 3};
  auto lists = member_neighbour_lists(*ds, members);
  ASSERT_TRUE(lists);
  // Neighbours are numbered by their place in `members`, so node 3 is 1 here. Node 1 is not a
  // member and drops out of node 0's list.
  EXPECT_EQ(*lists, (std::vector<NeighbourList>{{{1, 1.0f}}, {{0, 1.0f}}}));
}

TEST_F(BundleLayout, SnapCoreResultStoredAsSlot) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ring;
  for (std::uint32_t i = 0; i < 30; ++i) ring.push_back({i, (i + 1) % 30});
  auto ds = build(30, ring);
  SnapCoreInput in;
  in.params.epochs = 20;
  in.seed = component_seed(1, 0);
  in.allow_gpu = true;
  auto out = run_snap_core(*ds, {}, in, LayoutHooks{});
  ASSERT_TRUE(out) << out.error().display();
  ASSERT_EQ(out->positions.size(), 30u);

  store::LayoutResult r;
  r.positions = out->positions;
  r.status.assign(30, 0);
  r.meta.name = "SNAP-tFDP";
  r.meta.algorithm = "snap-tfdp";
  r.meta.algorithm_id = store::AlgorithmId::SnapTfdp;
  r.meta.dataset_id = ds->manifest().dataset_id;
  r.meta.giant = out->report;
  r.meta.bounds = store::layout_bounds(r.positions);
  ASSERT_TRUE(store::save_layout_slot(*ds, r));
  // Saving alone makes the slot active, under the text of `meta.algorithm` and not that of
  // `meta.name`.
  EXPECT_EQ(store::read_active_slot(*ds), "snap-tfdp");
  auto back = store::load_layout_slot(*ds, "snap-tfdp");
  ASSERT_TRUE(back) << back.error().display();
  // Compared without a tolerance: stored coordinates must come back exactly.
  EXPECT_EQ(back->positions, r.positions);
  EXPECT_EQ(back->meta.giant, out->report);
  ASSERT_EQ(store::list_layout_slots(*ds).readable.size(), 1u);
}

}  // namespace
}  // namespace orbel::layout
