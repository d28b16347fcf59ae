/*
 * Takes a sink through its life: begin with options, declare nodes or push edges by key, then
 * finish by moving the sink in and reopen the dataset it wrote. The checks cover row order,
 * placeholders for undeclared endpoints, positions, repeated declarations and a refusal for lack
 * of memory budget. The last test follows a byte counter to the progress cell it reports on.
 */
#include "import/graph_sink.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/progress.hpp"
#include "import/test_util.hpp"
#include "store/dataset.hpp"

namespace orbel::import {
namespace {

using testing::TempDir;

// IDs come in row order. A bundle that does not open records a failure and gives an empty list, so
// a test expecting no nodes still fails then.
std::vector<std::string> node_ids(std::filesystem::path const& bundle) {
  auto ds = store::open_dataset(bundle);
  EXPECT_TRUE(ds.has_value()) << (ds ? "" : ds.error().display());
  std::vector<std::string> out;
  if (!ds) return out;
  for (std::uint32_t i = 0; i < (*ds)->node_count(); ++i) out.push_back(store::node_id_text(**ds, i));
  return out;
}

// With immediate endpoints off, an edge may name a node before its declaration without fixing that
// node's row.
SinkOptions graph_file_options() {
  SinkOptions o;
  o.dataset_name = "g";
  o.immediate_endpoints = false;
  o.keep_positions = true;
  return o;
}

TEST(GraphSink, DeferredEndpointsWaitForDeclarations) {
  TempDir dir;
  auto sink = sink_begin(dir.path() / "g", graph_file_options());
  ASSERT_TRUE(sink.has_value()) << sink.error().display();
  // Neither endpoint is known yet. `a` is declared next and takes row 0, while `b` is never
  // declared and ends as a placeholder behind `c`.
  ASSERT_TRUE(sink_push_edge_by_keys(*sink, "a", "b", std::nullopt, {}).has_value());
  ASSERT_TRUE(sink_declare_node(*sink, "a", std::nullopt, NodePosition{1, 2}).has_value());
  // Three mentions of `x` make one placeholder, so the count below is 2, for `b` and `x`.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(sink_push_edge_by_keys(*sink, "a", "x", std::nullopt, {}).has_value());
  ASSERT_TRUE(sink_declare_node(*sink, "c", std::nullopt, std::nullopt).has_value());
  auto out = sink_finish(std::move(*sink), {});
  ASSERT_TRUE(out.has_value()) << out.error().display();
  // Declared nodes first, then placeholders in order of first mention.
  EXPECT_EQ(out->placeholders, 2u);
  EXPECT_EQ(node_ids(out->dataset), (std::vector<std::string>{"a", "c", "b", "x"}));
  ASSERT_TRUE(out->positions.has_value());
  ASSERT_EQ(out->positions->size(), 4u);
  EXPECT_EQ((*out->positions)[0].x, 1.0f);
  // A node without a position holds NaN, whether it was declared without one, like `c`, or is a
  // placeholder.
  for (std::size_t i = 1; i < 4; ++i) EXPECT_TRUE(std::isnan((*out->positions)[i].x)) << i;
  auto ds = store::open_dataset(out->dataset);
  ASSERT_TRUE(ds.has_value());
  // Rows are a=0, c=1, b=2, x=3, so a>b followed by three a>x gives targets 2, 3, 3, 3: pushed
  // edges keep their order and repeats are kept.
  EXPECT_EQ(std::vector<std::uint32_t>((*ds)->dst().begin(), (*ds)->dst().end()),
            (std::vector<std::uint32_t>{2, 3, 3, 3}));
}

TEST(GraphSink, ImmediateEndpointsAndRepeatedDeclarations) {
  TempDir dir;
  // Endpoint handling is left at its default here: an endpoint becomes a node when first
  // mentioned, so no placeholders are counted and the second mention of `y` adds no row.
  SinkOptions o;
  o.dataset_name = "g";
  o.keep_edge_ids = true;
  auto sink = sink_begin(dir.path() / "g", o);
  ASSERT_TRUE(sink.has_value());
  ASSERT_TRUE(sink_push_edge_by_keys(*sink, "x", "y", "e1", {}).has_value());
  ASSERT_TRUE(sink_push_edge_by_keys(*sink, "y", "z", "e2", {}).has_value());
  auto out = sink_finish(std::move(*sink), {});
  ASSERT_TRUE(out.has_value()) << out.error().display();
  EXPECT_EQ(out->placeholders, 0u);
  EXPECT_FALSE(out->positions.has_value());
  EXPECT_EQ(node_ids(out->dataset), (std::vector<std::string>{"x", "y", "z"}));

  SinkOptions ints;
  ints.node_id_type = store::IdType::I64;
  auto second = sink_begin(dir.path() / "h", ints);
  ASSERT_TRUE(second.has_value());
  // The explicit length keeps the zero bytes inside the key, where a plain C string would end. The
  // error below shows this key as `7` and counts records from 1.
  const std::string seven("\x80\0\0\0\0\0\0\x07", 8);
  ASSERT_TRUE(sink_declare_node(*second, seven, std::nullopt, std::nullopt).has_value());
  auto again = sink_declare_node(*second, seven, std::nullopt, std::nullopt);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().display(), "validation error: node record 2: node ID `7` is declared twice");
}

TEST(GraphSink, GraphWithoutEdgesAndReservationRefusal) {
  TempDir dir;
  auto sink = sink_begin(dir.path() / "g", SinkOptions{});
  ASSERT_TRUE(sink.has_value());
  auto out = sink_finish(std::move(*sink), {});
  ASSERT_TRUE(out.has_value()) << out.error().display();
  EXPECT_TRUE(node_ids(out->dataset).empty());

  SinkOptions big;
  // Even one byte for each of 2^31 edges would need 2 GiB against a budget of 1 GiB. The refusal
  // comes from sink_begin, before the destination exists.
  big.expected_edges = 1ull << 31;
  big.budget = core::MemoryBudget(1ull << 30);
  auto refused = sink_begin(dir.path() / "big", big);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::AdmissionRefused);
  EXPECT_TRUE(refused.error().display().starts_with("admission refused: import needs")) << refused.error().display();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "big"));
}

TEST(ByteProgress, ReportsBytesOnTheCell) {
  TempDir dir;
  auto path = dir.write("f.txt", std::string(1000, 'x'));
  // Without a cell there is nowhere to report, yet the counter must still be usable by a reader.
  auto quiet = start_byte_progress(std::nullopt, "read edge list", path);
  quiet->counter()->fetch_add(5);
  quiet->stop();

  auto cell = core::new_progress_cell("job");
  auto monitor = start_byte_progress(cell, "read edge list", path);
  auto snap = core::progress_snapshot(cell);
  EXPECT_EQ(snap.stage, "read edge list");
  EXPECT_EQ(snap.total, std::optional<std::uint64_t>(1000));
  EXPECT_EQ(snap.unit, "bytes");
  monitor->counter()->fetch_add(640);
  // The cell is read after stop, by which time the last count has to have reached it.
  monitor->stop();
  EXPECT_EQ(core::progress_snapshot(cell).done, 640u);

  // The size of a missing file is unknown, so the total of 1000 from the stage before must be
  // cleared.
  auto unknown = start_byte_progress(cell, "read edge list", dir.path() / "missing");
  EXPECT_FALSE(core::progress_snapshot(cell).total.has_value());
}

}  // namespace
}  // namespace orbel::import
