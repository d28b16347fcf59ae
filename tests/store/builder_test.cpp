/*
 * Exercises the dataset builder from declaration to committed bundle. A test creates a builder,
 * may declare edge roles, pushes node and edge rows, and then moves the builder into
 * finish_dataset_build together with the edge endpoints, which are given as row numbers of nodes.
 * Results are checked through the manifest and the raw arrays on disk, and failures through the
 * exact error and the absence of leftovers. The order matters: roles come before the first edge
 * row, and a builder cannot be used again once it has been moved into the finish.
 */
#include "store/builder.hpp"

#include <cmath>
#include <functional>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "small_bundle.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"
#include "store/csr.hpp"

namespace orbel::store {
namespace {

using testing::build_small;
using testing::field;
using testing::read_manifest_file;
using testing::read_values;
using testing::roomy_budget;
using testing::schema;
using testing::ScratchDir;
namespace fs = std::filesystem;

using Cells = std::vector<PropValue>;

// These short forms wrap a plain value as a property cell, so that rows can be written as tables.
// null() is the empty cell.
PropValue str(std::string s) { return PropValue::Str{std::move(s)}; }
PropValue i64(std::int64_t v) { return PropValue::I64{v}; }
PropValue f64(double v) { return PropValue::F64{v}; }
PropValue null() { return PropValue::Null{}; }

// Edge fields every role test can pick from.
std::vector<FieldDef> role_fields() {
  // The position of a field here is its position in a row, and role_row fills cells in the same
  // order, so a change in one needs the same change in the other. `odd` has a day unit, which the
  // time role refuses; `at` and `until` use different units, so each needs its own conversion to
  // microseconds.
  return {field("label", PropType::of(PropKind::Utf8)),    field("flag", PropType::of(PropKind::Bool)),
          field("level", PropType::of(PropKind::I64)),     field("w", PropType::of(PropKind::F64)),
          field("at", PropType::timestamp("s")),           field("until", PropType::timestamp("ns")),
          field("odd", PropType::timestamp("d")),          field("cat", PropType::of(PropKind::Categorical))};
}

// Takes the first six cells by position and leaves `odd` and `cat` null, which keeps the row as
// long as role_fields.
Cells role_row(PropValue label, PropValue flag, PropValue level, PropValue w, PropValue at, PropValue until) {
  return {std::move(label), std::move(flag), std::move(level), std::move(w), std::move(at), std::move(until), null(),
          null()};
}

// Returns a builder that already holds three nodes with IDs 0, 1 and 2, so endpoints 0 to 2 are
// valid and 3 is the first one out of range. With generated edge IDs, rows are pushed with
// std::nullopt as their ID.
DatasetBuilder role_builder(fs::path const& dest, bool generated_edge_ids = true) {
  auto b = new_dataset_builder(dest, "roles", true, schema(IdType::I64), schema(IdType::Utf8, role_fields()),
                               generated_edge_ids);
  EXPECT_TRUE(b.has_value()) << b.error().display();
  for (std::int64_t i = 0; i < 3; ++i) EXPECT_TRUE(push_node_row(*b, IdRef{i}, {}).has_value());
  return std::move(*b);
}

// Each case runs its steps on a fresh builder and compares the whole error message. Some faults
// are reported by the declaration or the push itself, while wrong endpoints come to light only in
// the finish.
TEST(DatasetBuilder, Refusals) {
  struct Case {
    const char* name;
    std::function<Status(DatasetBuilder&)> steps;
    const char* display;
  };
  auto roles_with = [](EdgeRoles r) { return [r](DatasetBuilder& b) { return declare_edge_roles(b, r); }; };
  auto finish = [](std::vector<std::uint32_t> src, std::vector<std::uint32_t> dst) {
    return [src, dst](DatasetBuilder& b) -> Status {
      // The finish consumes the builder, so it has to be the last step of a case. Its result
      // carries a path on success, which is dropped here to fit the common Status type.
      auto r = finish_dataset_build(std::move(b), src, dst, Provenance{}, roomy_budget());
      if (!r) return std::unexpected(r.error());
      return {};
    };
  };
  auto edge = [](std::optional<IdRef> id) {
    return [id](DatasetBuilder& b) -> Status {
      auto r = push_edge_row(b, id, role_row(null(), null(), null(), null(), null(), null()));
      if (!r) return std::unexpected(r.error());
      return {};
    };
  };
  const Case cases[] = {
      {"late roles",
       [&](DatasetBuilder& b) -> Status {
         // The row has to go in first. If the push itself failed, the macro would return that
         // error and the message check would notice the difference.
         ORBEL_TRY_VOID(edge(std::nullopt)(b));
         return declare_edge_roles(b, EdgeRoles{});
       },
       "validation error: edge roles must be declared before edge rows"},
      {"unknown type field", roles_with(EdgeRoles{"nope", {}, {}}),
       "validation error: type role names `nope`, which is not a declared edge property"},
      {"float type", roles_with(EdgeRoles{"w", {}, {}}),
       "validation error: type role `w` must be categorical, text, boolean or integer"},
      {"text weight", roles_with(EdgeRoles{{}, WeightDecl{"label", WeightKind::Count}, {}}),
       "validation error: weight role `label` must be numeric"},
      {"unknown weight field", roles_with(EdgeRoles{{}, WeightDecl{"x", WeightKind::Count}, {}}),
       "validation error: weight role names `x`, which is not a declared edge property"},
      {"integer time", roles_with(EdgeRoles{{}, {}, TimeDecl{"level", {}, TimeSemantics::Event}}),
       "validation error: time role `level` must be a timestamp property"},
      {"odd unit", roles_with(EdgeRoles{{}, {}, TimeDecl{"at", "odd", TimeSemantics::Event}}),
       "validation error: timestamp unit `d`"},
      {"wrong node ID type",
       [](DatasetBuilder& b) -> Status {
         auto r = push_node_row(b, IdRef{std::string_view("x")}, {});
         if (!r) return std::unexpected(r.error());
         return {};
       },
       "validation error: ID type does not match declared ID type"},
      {"endpoint pairs", [&](DatasetBuilder& b) -> Status {
         // All four pairs are in range, so the only thing wrong is that five rows were pushed.
         for (int i = 0; i < 5; ++i) ORBEL_TRY_VOID(edge(std::nullopt)(b));
         return finish({0, 0, 0, 0}, {1, 1, 1, 1})(b);
       },
       "validation error: 4 endpoint pairs for 5 edge rows"},
      {"endpoint range", [&](DatasetBuilder& b) -> Status {
         ORBEL_TRY_VOID(edge(std::nullopt)(b));
         // One pair for one row passes the count check, which leaves endpoint 3 as the only fault.
         return finish({0}, {3})(b);
       },
       "validation error: endpoint 3 out of range for 3 nodes"},
  };
  for (auto const& c : cases) {
    ScratchDir tmp;
    auto b = role_builder(tmp / "out");
    auto st = c.steps(b);
    ASSERT_FALSE(st.has_value()) << c.name;
    EXPECT_EQ(st.error().display(), c.display) << c.name;
  }

  ScratchDir tmp;
  // Without generated IDs, an edge pushed with no ID is refused at the push and not in the finish.
  auto explicit_ids = role_builder(tmp / "out", false);
  auto st = edge(std::nullopt)(explicit_ids);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().display(), "validation error: edge row 0 has no ID");
}

// Pushing a repeated ID succeeds, for nodes and edges alike; the duplicate is found in the finish,
// which names both rows counted from zero. In the first case `dup` stands at positions 3 and 8 of
// the list.
TEST(DatasetBuilder, DuplicateIdsFailAndLeaveTheDestinationUntouched) {
  struct Case {
    std::vector<std::string> nodes;
    std::vector<std::string> edges;
    const char* display;
  };
  const Case cases[] = {
      {{"n0", "n1", "n2", "dup", "n4", "n5", "n6", "n7", "dup", "n9"}, {"a", "b", "c"},
       "validation error: duplicate node ID dup at rows 3 and 8"},
      {{"p", "q"}, {"a", "e", "e"}, "validation error: duplicate edge ID e at rows 1 and 2"},
  };
  for (auto const& c : cases) {
    ScratchDir tmp;
    const fs::path dest = tmp / "out";
    fs::create_directories(dest);
    // The destination exists beforehand with a file in it, so the test can tell a build that left
    // it alone from one that cleared or replaced it.
    std::ofstream(dest / "keep.txt") << "old";
    auto b = new_dataset_builder(dest, "d", true, schema(IdType::Utf8), schema(IdType::Utf8), false);
    ASSERT_TRUE(b.has_value());
    for (auto const& id : c.nodes) ASSERT_TRUE(push_node_row(*b, IdRef{std::string_view(id)}, {}).has_value());
    for (auto const& id : c.edges) ASSERT_TRUE(push_edge_row(*b, IdRef{std::string_view(id)}, {}).has_value());
    // Every edge runs from node 0 to node 1. Both cases have at least two nodes, so the endpoints
    // are valid and the duplicate ID is the only reason to fail.
    const std::vector<std::uint32_t> src(c.edges.size(), 0), dst(c.edges.size(), 1);
    auto r = finish_dataset_build(std::move(*b), src, dst, Provenance{}, roomy_budget());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), c.display);
    // No staging folder is left beside the destination, and its content stays.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(tmp.path()), {}), std::vector<fs::path>{dest});
    EXPECT_TRUE(fs::exists(dest / "keep.txt"));
    EXPECT_FALSE(fs::exists(dest / "manifest.json"));
  }
}

// Four edges carry a type, a weight and a time interval, with nulls and extreme values mixed in.
// The test checks the arrays written to disk first and then the summary the manifest keeps of
// them.
TEST(DatasetBuilder, RoleArraysAndTheirSummary) {
  ScratchDir tmp;
  auto b = role_builder(tmp / "out");
  ASSERT_TRUE(declare_edge_roles(b, EdgeRoles{"label", WeightDecl{"w", WeightKind::Distance},
                                              TimeDecl{"at", "until", TimeSemantics::ValidInterval}})
                  .has_value());
  const double nan = std::nan("");
  // `at` counts seconds and the stored times are microseconds, so this value times 1,000,000 does
  // not fit in 64 bits. It forces the conversion to saturate instead of wrapping around.
  const std::int64_t big = std::numeric_limits<std::int64_t>::max() / 10;
  const std::vector<Cells> rows = {
      role_row(str("x"), null(), null(), f64(3), i64(1), i64(1999)),
      role_row(str("y"), null(), null(), null(), i64(-big), i64(-1)),  // start saturates to the null marker
      role_row(null(), null(), null(), f64(nan), null(), i64(5000)),   // null start, end still written
      role_row(str("x"), null(), null(), f64(0.5), i64(big), i64(0)),  // start saturates high
  };
  for (auto const& r : rows) ASSERT_TRUE(push_edge_row(b, std::nullopt, r).has_value());
  const fs::path dest = tmp / "out";
  auto done = finish_dataset_build(std::move(b), std::vector<std::uint32_t>{0, 1, 2, 0},
                                   std::vector<std::uint32_t>{1, 2, 0, 1}, Provenance{}, roomy_budget());
  ASSERT_TRUE(done.has_value()) << done.error().display();

  constexpr std::int64_t kNull = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Type codes follow the first appearance of each label: x gets 0, y gets 1, the null row gets
  // 65535, and the second x gets 0 again.
  EXPECT_EQ(read_values<std::uint16_t>(dest / "topology/etype.u16"), (std::vector<std::uint16_t>{0, 1, 65535, 0}));
  auto w = read_values<float>(dest / "topology/weight.f32");
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[0], 3.0f);
  EXPECT_TRUE(std::isnan(w[1]) && std::isnan(w[2]));
  EXPECT_EQ(w[3], 0.5f);
  // Start times by row: 1 s becomes 1,000,000 µs; the large negative value saturates to the lowest
  // 64-bit integer, which is also the null marker; the null cell gets that marker too; the large
  // positive value stops at the maximum.
  EXPECT_EQ(read_values<std::int64_t>(dest / "topology/t0.i64"), (std::vector<std::int64_t>{1000000, kNull, kNull, kMax}));
  // End times go from nanoseconds to microseconds rounding down, not towards zero: 1999 gives 1,
  // -1 gives -1 where truncation would give 0, and 5000 gives 5.
  EXPECT_EQ(read_values<std::int64_t>(dest / "topology/t1.i64"), (std::vector<std::int64_t>{1, -1, 5, 0}));

  const Manifest m = read_manifest_file(dest);
  auto const& sem = m.edge_semantics;
  ASSERT_TRUE(sem.type && sem.weight && sem.time);
  EXPECT_EQ(sem.type->field, "label");
  EXPECT_EQ(sem.type->names, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(sem.type->counts, (std::vector<std::uint64_t>{2, 1}));
  EXPECT_EQ(sem.type->nulls, 1u);
  EXPECT_EQ(sem.weight->field, "w");
  EXPECT_EQ(sem.weight->distance, DistanceConversion::Identity);
  // The empty cell and the NaN both count as nulls, so the range below covers only 3 and 0.5.
  EXPECT_EQ(sem.weight->nulls, 2u);
  EXPECT_EQ(sem.weight->min, 0.5);
  EXPECT_EQ(sem.weight->max, 3.0);
  // The row whose start saturated to the marker counts as null along with the row that had no
  // start. The minimum therefore comes from row 0, while the value that saturated high still
  // counts and sets the maximum.
  EXPECT_EQ(sem.time->nulls, 2u);
  EXPECT_EQ(sem.time->min_us, 1000000);
  EXPECT_EQ(sem.time->max_us, kMax);
  EXPECT_EQ(sem.time->end, std::optional<std::string>("until"));
  // Distances merge by minimum in the projection: nodes 0 and 1 share edges of 3 and 0.5.
  EXPECT_EQ(read_values<float>(dest / "topology/sym.w.f32")[0], 0.5f);
}

TEST(DatasetBuilder, WeightsThatAreNoFiniteNumberAreMissing) {
  // ±inf and a value beyond the single-precision range are no weight: the
  // role stores NaN for them and counts them with the empty cells, so its
  // range stays finite (and the manifest has numbers, not nulls, for it).
  ScratchDir tmp;
  auto b = role_builder(tmp / "out");
  ASSERT_TRUE(declare_edge_roles(b, EdgeRoles{{}, WeightDecl{"w", WeightKind::Strength}, {}}).has_value());
  double const inf = std::numeric_limits<double>::infinity();
  // Edges 1 to 4 hold the values that cannot be kept: both infinities, 1e300, which is far above
  // the largest float of about 3.4e38, and an empty cell. The negative -1.5 is finite, so it stays
  // and becomes the minimum.
  for (auto const& cell : {f64(2), f64(inf), f64(-inf), f64(1e300), null(), f64(-1.5), f64(7)})
    ASSERT_TRUE(push_edge_row(b, std::nullopt, role_row(null(), null(), null(), cell, null(), null())).has_value());
  const fs::path dest = tmp / "out";
  auto done = finish_dataset_build(std::move(b), std::vector<std::uint32_t>(7, 0), std::vector<std::uint32_t>(7, 1),
                                   Provenance{}, roomy_budget());
  ASSERT_TRUE(done.has_value()) << done.error().display();
  auto w = read_values<float>(dest / "topology/weight.f32");
  ASSERT_EQ(w.size(), 7u);
  EXPECT_EQ(w[0], 2.0f);
  for (std::size_t e : {1u, 2u, 3u, 4u}) EXPECT_TRUE(std::isnan(w[e])) << e;
  EXPECT_EQ(w[5], -1.5f);
  EXPECT_EQ(w[6], 7.0f);
  const Manifest m = read_manifest_file(dest);
  ASSERT_TRUE(m.edge_semantics.weight);
  EXPECT_EQ(m.edge_semantics.weight->nulls, 4u);
  EXPECT_EQ(m.edge_semantics.weight->min, -1.5);
  EXPECT_EQ(m.edge_semantics.weight->max, 7.0);
}

// Type names are text whatever the kind of the role's property: booleans become "true" and
// "false", and the integer -7 becomes "-7".
TEST(DatasetBuilder, TypeNamesFromEveryCellKind) {
  ScratchDir tmp;
  auto b = role_builder(tmp / "out");
  ASSERT_TRUE(declare_edge_roles(b, EdgeRoles{"flag", {}, {}}).has_value());
  ASSERT_TRUE(push_edge_row(b, std::nullopt, role_row(null(), PropValue::Bool{true}, null(), null(), null(), null())));
  ASSERT_TRUE(push_edge_row(b, std::nullopt, role_row(null(), PropValue::Bool{false}, null(), null(), null(), null())));
  auto bools = finish_dataset_build(std::move(b), std::vector<std::uint32_t>{0, 1},
                                    std::vector<std::uint32_t>{1, 2}, Provenance{}, roomy_budget());
  ASSERT_TRUE(bools.has_value()) << bools.error().display();
  EXPECT_EQ(read_manifest_file(*bools).edge_semantics.type->names, (std::vector<std::string>{"true", "false"}));

  // A second declaration replaces the first completely.
  ScratchDir tmp2;
  auto c = role_builder(tmp2 / "out");
  // This first declaration includes a weight and the next one has none, so a weight carried over
  // from it would show up in the manifest checks below.
  ASSERT_TRUE(declare_edge_roles(c, EdgeRoles{"flag", WeightDecl{"w", WeightKind::Count}, {}}).has_value());
  ASSERT_TRUE(declare_edge_roles(c, EdgeRoles{"level", {}, {}}).has_value());
  ASSERT_TRUE(push_edge_row(c, std::nullopt, role_row(null(), null(), i64(-7), null(), null(), null())));
  auto done = finish_dataset_build(std::move(c), std::vector<std::uint32_t>{0}, std::vector<std::uint32_t>{1},
                                   Provenance{}, roomy_budget());
  ASSERT_TRUE(done.has_value()) << done.error().display();
  const Manifest m = read_manifest_file(*done);
  EXPECT_EQ(m.edge_semantics.type->names, std::vector<std::string>{"-7"});
  EXPECT_FALSE(m.edge_semantics.weight.has_value());
  EXPECT_FALSE(m.files.contains("topology/weight.f32"));
  EXPECT_FALSE(m.files.contains("topology/sym.w.f32"));
}

// Fills the type table to its limit with 65,535 distinct values, which take the codes 0 to 65534.
// The code 65535 marks an edge without a type in the 16-bit array, so one more distinct value has
// no code left.
TEST(DatasetBuilder, TypeNameLimit) {
  ScratchDir tmp;
  auto b = new_dataset_builder(tmp / "out", "t", true, schema(IdType::U64),
                               schema(IdType::Utf8, {field("t", PropType::of(PropKind::U64))}), true);
  ASSERT_TRUE(b.has_value());
  ASSERT_TRUE(declare_edge_roles(*b, EdgeRoles{"t", {}, {}}).has_value());
  for (std::uint64_t i = 0; i < 65535; ++i) {
    ASSERT_TRUE(push_edge_row(*b, std::nullopt, Cells{PropValue::U64{i}}).has_value());
  }
  // 70000 is not among the values 0 to 65534 pushed above, so it needs a new code. The refusal
  // comes at the push and names the row, which is number 65535 counted from zero.
  auto r = push_edge_row(*b, std::nullopt, Cells{PropValue::U64{70000}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "limit exceeded: edge row 65535: more than 65535 edge types");
}

// A build without nodes or edges still succeeds and commits a complete bundle.
TEST(DatasetBuilder, EmptyBuildCommitsEmptyArrays) {
  ScratchDir tmp;
  auto b = new_dataset_builder(tmp / "out", "empty", false, schema(IdType::Utf8), schema(IdType::Utf8), true);
  ASSERT_TRUE(b.has_value());
  auto done = finish_dataset_build(std::move(*b), {}, {}, Provenance{}, roomy_budget());
  ASSERT_TRUE(done.has_value()) << done.error().display();
  const Manifest m = read_manifest_file(*done);
  EXPECT_EQ(m.node_count, 0u);
  EXPECT_EQ(m.dataset_id.size(), 32u);
  // An offsets array has one entry more than there are nodes, so zero nodes leave a single 0 and
  // not an empty file.
  EXPECT_EQ(read_values<std::uint64_t>(*done / "topology/out.off.u64"), std::vector<std::uint64_t>{0});
  EXPECT_TRUE(read_values<std::uint32_t>(*done / "ids/node_sorted.u32").empty());
  // Edge IDs are generated in this build, so no ID table is written for them.
  EXPECT_FALSE(fs::exists(*done / "ids/edge.off.u64"));
}

// Builds the same graph on one thread and on four, and expects equal file lists, identity and
// statistics. The graph is large so that parallel steps have work to divide, and a result that
// depends on how the work was split would show as a difference.
TEST(DatasetBuilder, SameFilesAndIdentityForAnyThreadCount) {
  testing::SmallGraph g;
  // 7919 shares no factor with 20000, so the products modulo 20000 run through each number exactly
  // once. The IDs are therefore unique but arrive out of order, which gives the sorting of IDs
  // real work.
  for (int i = 0; i < 20000; ++i) g.nodes.push_back("node-" + std::to_string((i * 7919) % 20000));
  for (std::uint32_t e = 0; e < 200000; ++e) {
    g.edges.emplace_back((e * 31u) % 20000, (e * 17u + e / 3) % 20000);
    g.kinds.push_back(e % 5 == 0 ? "" : "k" + std::to_string(e % 3));
    g.weights.push_back(e % 11 == 0 ? std::nan("") : 0.25 * (e % 13));
  }
  ScratchDir tmp;
  std::vector<Manifest> manifests;
  for (std::size_t threads : {1u, 4u}) {
    core::PrivatePool pool(threads);
    // The build runs inside the private pool, so the size of that pool sets the number of threads.
    auto done = pool.run([&] { return build_small(tmp / ("g" + std::to_string(threads)), g); });
    ASSERT_TRUE(done.has_value()) << done.error().display();
    manifests.push_back(read_manifest_file(*done));
  }
  EXPECT_EQ(manifests[0].files, manifests[1].files);
  EXPECT_EQ(manifests[0].dataset_id, manifests[1].dataset_id);
  EXPECT_EQ(manifests[0].stats, manifests[1].stats);
}

// Plain edge rows pushed at once make the same bundle as rows pushed one by
// one; a builder whose edges carry properties or IDs takes them one by one,
// so it refuses rows without cells as push_edge_row does.
TEST(DatasetBuilder, PlainEdgeRowsAtOnce) {
  ScratchDir tmp;
  const std::vector<std::uint32_t> src{0, 1, 2, 2}, dst{1, 2, 0, 0};
  std::vector<Manifest> manifests;
  for (bool at_once : {false, true}) {
    auto b = new_dataset_builder(tmp / (at_once ? "once" : "rows"), "p", true, schema(IdType::I64),
                                 schema(IdType::Utf8), true);
    ASSERT_TRUE(b.has_value());
    for (std::int64_t i = 0; i < 3; ++i) ASSERT_TRUE(push_node_row(*b, IdRef{i}, {}).has_value());
    if (at_once) {
      // Two calls of 1 and 3 rows show that the counts add up to the four edges pushed singly in
      // the other round. Endpoints are handed over only in the finish, so they are the same for
      // both.
      ASSERT_TRUE(push_plain_edge_rows(*b, 1).has_value());
      ASSERT_TRUE(push_plain_edge_rows(*b, 3).has_value());
    } else {
      for (std::size_t e = 0; e < src.size(); ++e) ASSERT_TRUE(push_edge_row(*b, std::nullopt, {}).has_value());
    }
    EXPECT_EQ(b->edge_count(), 4u);
    auto done = finish_dataset_build(std::move(*b), src, dst, Provenance{}, roomy_budget());
    ASSERT_TRUE(done.has_value()) << done.error().display();
    manifests.push_back(read_manifest_file(*done));
  }
  EXPECT_EQ(manifests[0].files, manifests[1].files);
  EXPECT_EQ(manifests[0].dataset_id, manifests[1].dataset_id);

  auto with_fields = role_builder(tmp / "fields");
  // This builder generates edge IDs but declares properties, while `with_ids` below has no
  // properties but wants explicit IDs, so each refusal has a single cause. A refused call must
  // also leave the edge count at zero.
  EXPECT_FALSE(push_plain_edge_rows(with_fields, 2).has_value());
  EXPECT_EQ(with_fields.edge_count(), 0u);
  auto with_ids = new_dataset_builder(tmp / "ids", "p", true, schema(IdType::I64), schema(IdType::Utf8), false);
  ASSERT_TRUE(with_ids.has_value());
  EXPECT_FALSE(push_plain_edge_rows(*with_ids, 1).has_value());
}

TEST(DatasetBuilder, WorkedGraphStatsAndIdentity) {
  ScratchDir tmp;
  auto done = build_small(tmp / "w", testing::worked_graph());
  ASSERT_TRUE(done.has_value()) << done.error().display();
  const Manifest m = read_manifest_file(*done);
  EXPECT_EQ(m.stats, (TopologyStats{1, 2, 2, 0, 4, 2}));
  EXPECT_EQ(m.edge_ids, EdgeIdMode::Explicit);
  EXPECT_EQ(read_values<std::uint32_t>(*done / "ids/node_sorted.u32"), (std::vector<std::uint32_t>{0, 1, 2, 3}));
  // The identity covers counts, direction, roles and file checksums, not the name.
  auto renamed = testing::worked_graph();
  ScratchDir tmp2;
  auto again = build_small(tmp2 / "other-name", renamed);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(read_manifest_file(*again).dataset_id, m.dataset_id);
  renamed.directed = false;
  // Only the direction flag differs from the build before, so a changed identity can come only
  // from the direction.
  auto undirected = build_small(tmp2 / "undirected", renamed);
  ASSERT_TRUE(undirected.has_value());
  EXPECT_NE(read_manifest_file(*undirected).dataset_id, m.dataset_id);
}

// Stops the finish in two ways, by a cancelled job and by a memory budget that is too small, and
// checks that neither leaves a destination. A third build with a live job then succeeds.
TEST(DatasetBuilder, CancellationAndAdmissionStopTheFinish) {
  ScratchDir tmp;
  auto make = [&](const char* name) {
    auto b = new_dataset_builder(tmp / name, "c", true, schema(IdType::I64), schema(IdType::Utf8), true);
    EXPECT_TRUE(b.has_value());
    for (std::int64_t i = 0; i < 3; ++i) EXPECT_TRUE(push_node_row(*b, IdRef{i}, {}).has_value());
    for (int e = 0; e < 2; ++e) EXPECT_TRUE(push_edge_row(*b, std::nullopt, {}).has_value());
    return std::move(*b);
  };
  const std::vector<std::uint32_t> src{0, 1}, dst{1, 2};

  auto job = core::new_job_handle("build");
  // The job is cancelled before the finish begins, so the outcome does not depend on timing.
  core::cancel_job(job);
  auto cancelled = finish_dataset_build(make("cancelled"), src, dst, Provenance{}, roomy_budget(), &job);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().kind(), CoreError::Kind::Cancelled);
  EXPECT_FALSE(fs::exists(tmp / "cancelled"));

  // Sixteen bytes cannot hold the symmetric projection, which the message must name. The rows and
  // endpoints are valid, so memory is the only reason to refuse.
  auto refused = finish_dataset_build(make("refused"), src, dst, Provenance{}, core::MemoryBudget(16));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), CoreError::Kind::AdmissionRefused);
  EXPECT_NE(refused.error().display().find("symmetric projection"), std::string::npos);
  EXPECT_FALSE(fs::exists(tmp / "refused"));

  auto live = core::new_job_handle("build");
  auto ok = finish_dataset_build(make("ok"), src, dst, Provenance{}, roomy_budget(), &live);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(core::progress_snapshot(live.progress).stage, "committing");
}

// Property columns reserve room for the rows a build expects, and their
// memory is charged to the budget before anything exists: a table of
// hundreds of thousands of declared columns once reserved 1,024 rows each
// (about 4 GB for two nodes) and died of the allocation, staging folder left.
TEST(DatasetBuilder, PropertyColumnsAreSizedByTheRowsAndChargedToTheBudget) {
  struct Room {
    std::size_t fields;
    std::uint64_t expected_rows;
    std::uint64_t rows;
  };
  // The expected results follow the smallest of three bounds: the expected rows when known, the
  // usual 1,024, and what one shard can hold across all columns. With 400,000 columns the shard
  // allows 11 rows, but two expected rows still give 2.
  Room const rooms[] = {
      {3, 0, 1024},       // rows not known: the usual room
      {3, 2, 2},          // two nodes expected
      {3, 5'000'000, 1024},
      {400'000, 0, 11},   // one shard of 400,000 columns holds 11 rows at 8 bytes a cell
      {400'000, 2, 2},
  };
  for (auto const& r : rooms)
    EXPECT_EQ(property_room_rows(r.fields, r.expected_rows), r.rows) << r.fields << " " << r.expected_rows;

  std::vector<FieldDef> many;
  for (int i = 0; i < 5'000; ++i) many.push_back(field(fmt::format("k{}", i), PropType::of(PropKind::F64)));
  // Under a kilobyte a column for two rows, not the 9 KB of 1,024 rows.
  EXPECT_LT(property_writer_bytes(many, 2), 5'000u * 1'024);
  // The lower bound is the bare cells: 5,000 columns of two rows at 8 bytes each make 80,000
  // bytes.
  EXPECT_GT(property_writer_bytes(many, 2), 5'000u * 2 * 8);

  ScratchDir tmp;
  core::MemoryBudget const budget(64 << 20);
  {
    // The inner scope matters. While the builder lives, the budget holds the charge for the node
    // columns and the edge table; when it is destroyed without a finish, the whole charge must be
    // given back.
    auto b = new_dataset_builder(tmp / "held", "h", true, schema(IdType::Utf8, many), schema(IdType::Utf8), true,
                                 BuildCapacity{2, 0, budget});
    ASSERT_TRUE(b.has_value()) << b.error().display();
    EXPECT_EQ(budget.reserved(), property_writer_bytes(many, 2) + property_writer_bytes({}, 0));
  }
  EXPECT_EQ(budget.reserved(), 0u);

  // A budget too small for the columns refuses them with its own message,
  // and leaves no staging folder behind.
  core::MemoryBudget const small(1 << 20);
  for (bool edges : {false, true}) {
    // The wide table sits on one side at a time, so the message must name the right one, node or
    // edge.
    auto nodes = schema(IdType::Utf8, edges ? std::vector<FieldDef>{} : many);
    auto edge_schema = schema(IdType::Utf8, edges ? many : std::vector<FieldDef>{});
    auto refused = new_dataset_builder(tmp / "refused", "r", true, nodes, edge_schema, true,
                                       BuildCapacity{2, 2, small});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), CoreError::Kind::AdmissionRefused);
    EXPECT_EQ(refused.error().text(),
              fmt::format("a table of 5000 {} properties needs {:.2f} GiB; 0.00 of 0.00 GiB already reserved",
                          edges ? "edge" : "node", static_cast<double>(property_writer_bytes(many, 2)) / (1 << 30)));
    // The parent folder must be completely empty, which also shows that the unfinished `held`
    // builder took its staging folder with it.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(tmp.path()), {}), std::vector<fs::path>{});
    EXPECT_EQ(small.reserved(), 0u);
  }
}

}  // namespace
}  // namespace orbel::store
