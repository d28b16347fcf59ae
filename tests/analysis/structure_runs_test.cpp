// The degree, distribution, component and directed-structure runs on bundles
// built through the dataset builder: columns, stats, tables, summaries,
// refusals and cancellation.

#include "analysis/structure_runs.hpp"

#include <cmath>
#include <filesystem>
#include <limits>
#include <unistd.h>

#include <gtest/gtest.h>

#include "analysis/run.hpp"
#include "core/budget.hpp"
#include "core/json/json.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"

namespace orbel::analysis {
namespace {

namespace fs = std::filesystem;
using namespace orbel::store;
using Edges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

class TempDir {
 public:
  // The name comes from the process id and the running test's name, so an object must be created
  // inside a test body; outside one, current_test_info() returns null.
  TempDir() {
    path_ = fs::temp_directory_path() / ("orbel-structure-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A directory left behind by an earlier process with the same id is cleared first, so the
    // builder starts from an empty place.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    // The error_code overload reports a failed removal through ec instead of throwing, which
    // matters because an exception leaving a destructor ends the program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path const& path() const { return path_; }

 private:
  fs::path path_;
};

// Nodes "n0", "n1", ...; with weights, edge property "w" declared as the
// weight role of the given kind (NaN = null).
DatasetHandle build(fs::path const& dest, std::uint32_t n, Edges const& edges, bool directed,
                    std::vector<double> const& weights = {}, WeightKind kind = WeightKind::Strength) {
  // Both schemas stay empty for an unweighted graph, and edge rows then carry no cells. The helper
  // reports failures with EXPECT because the fatal ASSERT macros need a function returning void.
  EntitySchema node_schema, edge_schema;
  if (!weights.empty()) edge_schema.fields = {FieldDef{"w", PropType::of(PropKind::F64), true}};
  auto b = new_dataset_builder(dest, "structure", directed, node_schema, edge_schema, true);
  EXPECT_TRUE(b) << b.error().display();
  // The role names the field "w" from the schema above, so the two conditions must stay the same:
  // a role without its field, or a field without its role, would build a different dataset.
  if (!weights.empty()) {
    EXPECT_TRUE(declare_edge_roles(*b, EdgeRoles{std::nullopt, WeightDecl{"w", kind}, {}}));
  }
  for (std::uint32_t v = 0; v < n; ++v) {
    std::string id = "n" + std::to_string(v);
    EXPECT_TRUE(push_node_row(*b, IdRef{std::string_view(id)}, {}));
  }
  std::vector<std::uint32_t> src, dst;
  // Weights are looked up by edge position, so a non-empty weights vector needs one entry for each
  // edge.
  for (std::size_t e = 0; e < edges.size(); ++e) {
    std::vector<PropValue> cells;
    if (!weights.empty()) cells.push_back(PropValue::F64{weights[e]});
    EXPECT_TRUE(push_edge_row(*b, std::nullopt, cells));
    // Endpoints do not go in with the row. They are gathered in the same order as the pushed rows
    // and handed over together at the end, so entry e of src and dst belongs to edge row e.
    src.push_back(edges[e].first);
    dst.push_back(edges[e].second);
  }
  auto done = finish_dataset_build(std::move(*b), src, dst, Provenance{}, core::MemoryBudget(1ull << 32));
  EXPECT_TRUE(done) << done.error().display();
  auto ds = open_dataset(dest);
  EXPECT_TRUE(ds) << ds.error().display();
  // A dataset that fails to open has already been recorded as a test failure; the caller then gets
  // a null handle.
  return ds ? *ds : nullptr;
}

// Holds what a run function needs, so a test can call several runs on one dataset. Tests replace
// view between calls to narrow the scope, and each later run sees the replacement.
struct Runner {
  // Must stay declared before view: members are initialised in declaration order, and the view is
  // built from *ds.
  DatasetHandle ds;
  GraphView view;
  ParamValues params;
  // One handle serves every run of this Runner, so cancelling it also stops runs started
  // afterwards.
  core::JobHandle job = core::new_job_handle("test");
  core::MemoryBudget budget{1ull << 32};

  explicit Runner(DatasetHandle d) : ds(std::move(d)), view(build_full_view(*ds, {}).value()) {
    // Given to every run called through this Runner, although the by-name test below passes the
    // parameter to "dist" alone.
    params["xmin_candidates"] = json::Value(std::uint64_t{200});
  }
  // The context is put together anew on each call from the current members, which is why changes
  // to view or job take effect without further setup.
  core::Result<AnalysisResult> run(core::Result<AnalysisResult> (*fn)(RunContext const&)) {
    return fn(RunContext{view, params, job, budget});
  }
};

// Returns a reference into r, so the result must outlive its use. A missing name records a failure
// and falls back to the first column; at() throws if there are no columns.
ColumnMeta const& column(AnalysisResult const& r, std::string_view name) {
  for (auto const& c : r.meta.columns) {
    if (c.name == name) return c;
  }
  ADD_FAILURE() << "no column " << name;
  return r.meta.columns.at(0);
}
template <class T>
std::vector<T> const& values(AnalysisResult const& r, std::string_view name) {
  // Metadata and data are parallel lists: the entry at position i in meta.columns describes
  // r.values[i]. Asking for a T other than the stored element type makes std::get throw.
  for (std::size_t i = 0; i < r.meta.columns.size(); ++i) {
    if (r.meta.columns[i].name == name) return std::get<std::vector<T>>(r.values[i]);
  }
  // A static empty vector gives the failure path something that outlives the call, since the
  // function returns a reference.
  static std::vector<T> none;
  ADD_FAILURE() << "no column " << name;
  return none;
}
double stat(AnalysisResult const& r, std::string const& name) {
  auto it = r.meta.stats.find(name);
  if (it == r.meta.stats.end()) {
    ADD_FAILURE() << "no stat " << name;
    // NaN equals nothing, so a comparison made with a missing stat fails as well.
    return std::nan("");
  }
  return it->second.value;
}
std::vector<std::string> table_names(AnalysisResult const& r) {
  std::vector<std::string> out;
  for (auto const& t : r.tables) out.push_back(t.name);
  return out;
}

// Cycle 0->1->2->0, 3->0, 2->4, 3->5, 6->4, 3->7->4, 8 isolated.
Edges const kBowtieEdges{{0, 1}, {1, 2}, {2, 0}, {3, 0}, {2, 4}, {3, 5}, {6, 4}, {3, 7}, {7, 4}};

// Node 8 has no edges, which gives two weak components of sizes 8 and 1. Only 0, 1 and 2 lie on a
// cycle, so the strong components are that triple and six single nodes, seven in all.
TEST(StructureRuns, WeakAndStrongComponents) {
  TempDir tmp;
  Runner r(build(tmp.path() / "b", 9, kBowtieEdges, true));
  auto wcc = r.run(run_wcc);
  ASSERT_TRUE(wcc) << wcc.error().display();
  EXPECT_EQ(wcc->meta.name, "wcc");
  EXPECT_EQ(wcc->meta.algorithm, "parallel-union-find");
  EXPECT_EQ(wcc->meta.direction, "weak (direction ignored)");
  EXPECT_EQ(stat(*wcc, "components"), 2);
  EXPECT_EQ(stat(*wcc, "largest"), 8);
  auto const& meta = column(*wcc, "component");
  // The first number of Partition matches the component count: 2 here, and 0 in the empty scope
  // tested further down.
  EXPECT_EQ(meta.kind, ColumnKind(column_kind::Partition{2, 0}));
  EXPECT_EQ(meta.dtype, "u32");
  EXPECT_EQ(meta.description, "component, numbered by decreasing size");
  EXPECT_EQ(values<std::uint32_t>(*wcc, "component"), (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 0, 0, 0, 1}));
  ASSERT_EQ(wcc->tables.size(), 1u);
  EXPECT_EQ(wcc->tables[0].columns, (std::vector<std::string>{"group", "size"}));
  // Row 1 is the second largest component: group 1 with the single node 8.
  EXPECT_EQ(wcc->tables[0].rows[1], (std::vector<json::Value>{json::Value(1u), json::Value(1u)}));

  auto scc = r.run(run_scc);
  ASSERT_TRUE(scc);
  EXPECT_EQ(scc->meta.algorithm, "iterative-tarjan");
  EXPECT_EQ(scc->meta.direction, "directed");
  EXPECT_EQ(stat(*scc, "components"), 7);
  EXPECT_EQ(stat(*scc, "largest"), 3);

  TempDir other;
  // On an undirected dataset run_scc reports the union-find algorithm and gives the weak
  // components. Both components have size 2, and the expected labels give 0 to the one holding the
  // lowest node.
  Runner u(build(other.path() / "u", 4, {{0, 1}, {2, 3}, {3, 2}}, false));
  auto uscc = u.run(run_scc);
  ASSERT_TRUE(uscc);
  EXPECT_EQ(uscc->meta.algorithm, "parallel-union-find");
  EXPECT_EQ(uscc->meta.direction, "undirected (equals WCC)");
  EXPECT_EQ(values<std::uint32_t>(*uscc, "component"), (std::vector<std::uint32_t>{0, 0, 1, 1}));
}

// With no edges each of the 1500 nodes is its own component. The stat counts them all, while the
// table keeps 1000 rows.
TEST(StructureRuns, SizesTableStopsAtOneThousandRows) {
  TempDir tmp;
  Runner r(build(tmp.path() / "b", 1500, {}, true));
  auto wcc = r.run(run_wcc);
  ASSERT_TRUE(wcc);
  EXPECT_EQ(stat(*wcc, "components"), 1500);
  EXPECT_EQ(wcc->tables[0].rows.size(), 1000u);

  // A new bitset has no bits set, so this scope holds no node. The run must still succeed, with
  // zero components and an empty table.
  auto scoped = view_with_scope(r.view, bitset_with_len(1500), "nobody");
  ASSERT_TRUE(scoped);
  r.view = std::move(*scoped);
  auto none = r.run(run_wcc);
  ASSERT_TRUE(none);
  EXPECT_EQ(stat(*none, "components"), 0);
  EXPECT_EQ(stat(*none, "largest"), 0);
  EXPECT_TRUE(none->tables[0].rows.empty());
  EXPECT_EQ(column(*none, "component").kind, ColumnKind(column_kind::Partition{0, 0}));
}

// Each class gets at least one node from the shared edge list: 0, 1 and 2 form the core, 3 leads
// into it, 4 is reached from it, 5 hangs off 3, 6 points at 4, 7 links 3 to 4 past the core, and 8
// touches nothing.
TEST(StructureRuns, BowtieClassesSharesAndCounts) {
  TempDir tmp;
  Runner r(build(tmp.path() / "b", 9, kBowtieEdges, true));
  auto res = r.run(run_bowtie);
  ASSERT_TRUE(res) << res.error().display();
  EXPECT_EQ(res->meta.algorithm, "scc + forward/backward BFS");
  auto const& cls = column(*res, "class");
  EXPECT_EQ(cls.kind, ColumnKind(column_kind::Categorical{
                          {"scc", "in", "out", "in-tendril", "out-tendril", "tube", "disconnected"}}));
  EXPECT_EQ(cls.dtype, "u8");
  // Each code is a position in the category list above, so 3 for node 5 reads "in-tendril" and 5
  // for node 7 reads "tube". Reordering the list changes the meaning of the codes.
  EXPECT_EQ(values<std::uint8_t>(*res, "class"), (std::vector<std::uint8_t>{0, 0, 0, 1, 2, 3, 4, 5, 6}));
  // The sign tells the side: node 3 is one step before the core and gets -1, node 4 one step after
  // it and gets 1.
  EXPECT_EQ(values<double>(*res, "core_distance")[3], -1);
  EXPECT_EQ(values<double>(*res, "core_distance")[4], 1);
  EXPECT_DOUBLE_EQ(stat(*res, "scc_share"), 3.0 / 9);
  EXPECT_DOUBLE_EQ(stat(*res, "in_tendril_share"), 1.0 / 9);
  EXPECT_DOUBLE_EQ(stat(*res, "disconnected_share"), 1.0 / 9);
  auto text = json::write_compact(res->meta.summary).value();
  // The keys come out in alphabetical order, not in the order of the class codes.
  EXPECT_EQ(text,
            R"({"counts":{"disconnected":1,"in":1,"in-tendril":1,"out":1,"out-tendril":1,"scc":3,"tube":1}})");

  // Nobody in view: class 7 everywhere, shares 0 over the divisor 1.
  r.view = view_with_scope(r.view, bitset_with_len(9), "nobody").value();
  auto empty = r.run(run_bowtie);
  ASSERT_TRUE(empty);
  // Code 7 is one past the last category, 6, so a node outside the scope cannot be mistaken for a
  // disconnected one.
  EXPECT_EQ(values<std::uint8_t>(*empty, "class"), std::vector<std::uint8_t>(9, 7));
  EXPECT_EQ(stat(*empty, "scc_share"), 0);
  EXPECT_EQ(json::write_compact(empty->meta.summary).value(),
            R"({"counts":{"disconnected":0,"in":0,"in-tendril":0,"out":0,"out-tendril":0,"scc":0,"tube":0}})");
}

// The graph is the chain 0->1->2 plus the lone node 3, and the first edge is doubled to show that
// parallel edges add no level. Depth counts steps from the start of the chain, height the steps
// left to its end.
TEST(StructureRuns, CondensationDepthAndHeight) {
  TempDir tmp;
  Runner r(build(tmp.path() / "b", 4, {{0, 1}, {1, 2}, {0, 1}}, true));
  auto res = r.run(run_condensation);
  ASSERT_TRUE(res) << res.error().display();
  EXPECT_EQ(values<std::int64_t>(*res, "depth"), (std::vector<std::int64_t>{0, 1, 2, 0}));
  EXPECT_EQ(values<std::int64_t>(*res, "height"), (std::vector<std::int64_t>{2, 1, 0, 0}));
  EXPECT_EQ(column(*res, "depth").dtype, "i64");
  EXPECT_EQ(stat(*res, "components"), 4);
  // Levels are the largest depth plus one: depths 0, 1 and 2 give 3.
  EXPECT_EQ(stat(*res, "levels"), 3);

  auto mask = bitset_with_len(4);
  bitset_insert(mask, 0);
  bitset_insert(mask, 1);
  r.view = view_with_scope(r.view, mask, "two").value();
  auto scoped = r.run(run_condensation);
  ASSERT_TRUE(scoped);
  // Nodes outside the scope get -1, which a real depth cannot be because depths start at 0. This
  // needs the signed column type.
  EXPECT_EQ(values<std::int64_t>(*scoped, "depth"), (std::vector<std::int64_t>{0, 1, -1, -1}));
}

TEST(StructureRuns, ReciprocityStats) {
  TempDir tmp;
  Runner r(build(tmp.path() / "b", 3, {{0, 1}, {1, 0}, {0, 2}, {0, 1}, {2, 2}}, true));
  auto res = r.run(run_reciprocity);
  ASSERT_TRUE(res) << res.error().display();
  // The repeated 0->1 counts once and the loop 2->2 not at all, which leaves 0->1, 1->0 and 0->2.
  EXPECT_EQ(stat(*res, "links"), 3);
  EXPECT_DOUBLE_EQ(stat(*res, "r"), 2.0 / 3);
  // Three links out of the 3 * 2 = 6 ordered pairs of distinct nodes.
  EXPECT_DOUBLE_EQ(stat(*res, "density"), 0.5);
  // Reciprocity corrected for density: (2/3 - 1/2) / (1 - 1/2) = 1/3.
  EXPECT_DOUBLE_EQ(stat(*res, "rho"), 1.0 / 3);
  EXPECT_EQ(values<std::uint32_t>(*res, "mutual"), (std::vector<std::uint32_t>{1, 1, 0}));
  EXPECT_EQ(column(*res, "share").description, "share of this node's out-links that are returned");
  // Node 2 has only its loop going out, so there are no out-links to take a share of, and the
  // result is NaN instead of 0.
  EXPECT_TRUE(std::isnan(values<double>(*res, "share")[2]));
}

// The dataset is valid and has an edge, so the refusal comes from its being undirected. The whole
// displayed text is compared, including the prefix for the error kind.
TEST(StructureRuns, DirectedOnlyRunsRefuseUndirectedDatasets) {
  TempDir tmp;
  Runner r(build(tmp.path() / "b", 3, {{0, 1}}, false));
  struct Case {
    core::Result<AnalysisResult> (*fn)(RunContext const&);
    char const* message;
  };
  for (auto c : {Case{run_bowtie, "unsupported: the bow-tie needs a directed graph"},
                 Case{run_condensation, "unsupported: condensation depth needs a directed graph"},
                 Case{run_reciprocity, "unsupported: reciprocity needs a directed graph"}}) {
    auto res = r.run(c.fn);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().display(), c.message);
  }
}

TEST(StructureRuns, DegreeColumnsAndStrengthDescriptions) {
  TempDir tmp;
  double const nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  // The parallel edges 0->1 add up: out-degree 2 and strength 1.5 + 0.5 = 2. These values are
  // exact in binary, so plain equality works on the doubles.
  Runner d(build(tmp.path() / "d", 3, {{0, 1}, {0, 1}, {1, 2}}, true, {1.5, 0.5, 2}, WeightKind::Count));
  auto res = d.run(run_degree);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->meta.algorithm, "csr-row-length");
  EXPECT_EQ(res->meta.direction, "directed");
  std::vector<std::string> names;
  for (auto const& c : res->meta.columns) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"out", "in", "out_strength", "in_strength"}));
  EXPECT_EQ(values<std::uint64_t>(*res, "out"), (std::vector<std::uint64_t>{2, 1, 0}));
  EXPECT_EQ(values<double>(*res, "out_strength"), (std::vector<double>{2, 2, 0}));
  EXPECT_EQ(column(*res, "out_strength").description, "outgoing sum of `w` (Count)");
  EXPECT_EQ(column(*res, "in_strength").description, "incoming sum of `w` (Count)");
  EXPECT_TRUE(res->meta.stats.empty());
  EXPECT_TRUE(res->tables.empty());

  // A missing weight (or an infinite or negative one, which the import
  // records as missing): the degrees as always, the strengths left out with
  // the rule's refusal as the note, in degree and in dist.
  Runner missing(build(tmp.path() / "m", 3, {{0, 1}, {0, 1}, {1, 2}}, true, {1.5, nan, 2}, WeightKind::Count));
  // Edge rows count from 0, so row 1 is the second 0->1 edge, the one given NaN.
  std::string const note =
      "strengths left out: edge row 1 (weight missing, from n0 to n1): tie strengths must be finite and non-negative";
  for (auto fn : {&run_degree, &run_dist}) {
    auto r = missing.run(fn);
    ASSERT_TRUE(r) << r.error().display();
    for (auto const& c : r->meta.columns) EXPECT_EQ(c.name.find("strength"), std::string::npos) << c.name;
    auto const* shown = r->meta.summary.find("note");
    // Both pointers are checked before the dereference below: find() for an absent key,
    // as_string() for a value that is not text.
    ASSERT_TRUE(shown && shown->as_string());
    EXPECT_EQ(*shown->as_string(), note);
    for (auto const& t : r->tables) EXPECT_EQ(t.name.find("strength"), std::string::npos) << t.name;
  }
  EXPECT_EQ(values<std::uint64_t>(*missing.run(run_degree), "out"), (std::vector<std::uint64_t>{2, 1, 0}));
  Runner infinite(build(tmp.path() / "i", 3, {{0, 1}, {0, 1}, {1, 2}}, true, {1.5, 1, inf}, WeightKind::Count));
  auto ir = infinite.run(run_degree);
  ASSERT_TRUE(ir);
  // The two columns left are the in- and out-degrees; one infinite weight removes both strength
  // columns.
  EXPECT_EQ(ir->meta.columns.size(), 2u);

  Runner u(build(tmp.path() / "u", 2, {{0, 0}, {0, 1}}, false, {1, 4}, WeightKind::Strength));
  auto ures = u.run(run_degree);
  ASSERT_TRUE(ures);
  EXPECT_EQ(values<std::uint64_t>(*ures, "degree"), (std::vector<std::uint64_t>{3, 1}));  // the loop counts twice
  // The loop's weight counts twice, like its degree: 1 + 1 + 4 = 6 for node 0.
  EXPECT_EQ(values<double>(*ures, "strength"), (std::vector<double>{6, 4}));
  EXPECT_EQ(column(*ures, "strength").description, "sum of `w` (Strength)");
  EXPECT_EQ(column(*ures, "degree").description, "incident edges (a loop counts twice)");

  Runner plain(build(tmp.path() / "p", 2, {{0, 1}}, true));
  EXPECT_EQ(plain.run(run_degree)->meta.columns.size(), 2u);
}

TEST(StructureRuns, DistTablesSummaryAndCancellation) {
  // A star: the hub has in-degree 60, the leaves 1 each; out-degrees all 1.
  Edges star;
  // Each leaf 1 to 60 points at hub 0, and node 61 has no edge.
  for (std::uint32_t v = 1; v <= 60; ++v) star.push_back({v, 0});
  TempDir tmp;
  Runner r(build(tmp.path() / "b", 62, star, true));
  auto res = r.run(run_dist);
  ASSERT_TRUE(res) << res.error().display();
  EXPECT_EQ(table_names(*res), (std::vector<std::string>{"ccdf_in_degree", "ccdf_out_degree", "fits"}));
  // Node 0 and node 61 have out-degree 0, yet the only row is value 1 with share 1, so zero
  // degrees are left out of the distribution.
  EXPECT_EQ(res->tables[1].rows, (std::vector<std::vector<json::Value>>{{json::Value(1.0), json::Value(1.0)}}));
  EXPECT_TRUE(res->tables[2].rows.empty());
  // The fits table keeps its 15 columns even when no series could be fitted.
  EXPECT_EQ(res->tables[2].columns.size(), 15u);
  EXPECT_EQ(json::write_compact(res->meta.summary).value(),
            R"({"in_degree":"too few distinct values to fit","out_degree":"too few distinct values to fit"})");
  EXPECT_TRUE(res->meta.stats.empty());

  // A fitted series: in-degrees spread like a power law.
  Edges spread;
  std::uint32_t n = 400;
  for (std::uint32_t v = 0; v < n; ++v) {
    // Takes evenly spaced quantiles of a power law with density exponent 1 + 1.5 = 2.5, rounded
    // down. Node 0 gets 1 and node 399 gets 800^(2/3), about 86.
    auto deg = static_cast<std::uint32_t>(std::floor(std::pow(1 - (v + 0.5) / n, -1 / 1.5)));
    // Sources are the deg nodes following v. As deg stays far below n, they are distinct and never
    // v itself, so there are no loops or parallel edges.
    for (std::uint32_t k = 0; k < deg; ++k) spread.push_back({(v + k + 1) % n, v});
  }
  Runner f(build(tmp.path() / "f", n, spread, true));
  auto fit = f.run(run_dist);
  ASSERT_TRUE(fit);
  // Rows follow the series order (the out-degrees fit as well here).
  ASSERT_GE(fit->tables.back().rows.size(), 1u);
  auto const& row = fit->tables.back().rows[0];
  EXPECT_EQ(row[0], json::Value("in_degree"));
  // All 400 nodes have in-degree 1 or more, so none drops out of the count.
  EXPECT_EQ(row[1], json::Value(std::uint64_t{n}));
  EXPECT_GT(stat(*fit, "in_degree_alpha"), 2);
  // The last of the 15 columns repeats the text that the summary gives for the series.
  EXPECT_EQ(row[14], *fit->meta.summary.find("in_degree"));

  // The same Runner succeeded with this view and these parameters above, so the cancelled job is
  // what makes the second call fail.
  core::cancel_job(r.job);
  auto cancelled = r.run(run_dist);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is(core::CoreError::Kind::Cancelled));
}

// Runs each analysis through the name lookup instead of a function pointer, and checks that its
// result is written inside the bundle under the analysis name.
TEST(StructureRuns, RunByNameStoresEveryResult) {
  TempDir tmp;
  auto ds = build(tmp.path() / "b", 9, kBowtieEdges, true, std::vector<double>(kBowtieEdges.size(), 1.0));
  ASSERT_TRUE(ds);
  core::MemoryBudget budget(1ull << 32);
  for (char const* name : {"degree", "dist", "wcc", "scc", "bowtie", "condensation", "reciprocity"}) {
    SCOPED_TRACE(name);
    auto request = new_analysis_request(name);
    // Parameters of a request are given as text here, whereas Runner passes JSON values straight
    // to the function.
    if (std::string_view(name) == "dist") request.params = {{"xmin_candidates", "5"}};
    auto job = core::new_job_handle(name);
    auto res = run_analysis_by_name(*ds, request, job, budget);
    ASSERT_TRUE(res) << res.error().display();
    EXPECT_EQ(res->meta.name, name);
    EXPECT_TRUE(fs::exists(tmp.path() / "b" / "derived" / "analysis" / name / "meta.json"));
  }
  TempDir other;
  auto undirected = build(other.path() / "u", 3, {{0, 1}}, false);
  auto job = core::new_job_handle("bowtie");
  auto refused = run_analysis_by_name(*undirected, new_analysis_request("bowtie"), job, budget);
  ASSERT_FALSE(refused);
  // The refusal keeps its error kind when it comes through the by-name path.
  EXPECT_TRUE(refused.error().is(core::CoreError::Kind::Unsupported));
}

}  // namespace
}  // namespace orbel::analysis
