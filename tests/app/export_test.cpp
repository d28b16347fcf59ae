// Exports of the current scope (graph file and table-set folder) and of the
// active layout: the scope order, the cell rule, the durable writes, the
// stored-file guard, and the outside readers of what was written.
#include "app/state/export.hpp"

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "analysis/run.hpp"
#include "app/jobs/export_jobs.hpp"
#include "app/jobs/render_jobs.hpp"
#include "app/shell/image_export.hpp"
#include "app/state/export_gate.hpp"
#include "app/state/saved_views.hpp"
#include "app/support/app_driver.hpp"
#include "app/state/app_state.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "core/budget.hpp"
#include "core/job.hpp"
#include "export_nodes.hpp"
#include "compose/render_outputs.hpp"
#include "import/table_set.hpp"
#include "peer_script.hpp"
#include "render/scene.hpp"
#include "spawn_program.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"
#include "store/manifest.hpp"
#include "test_paths.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;
using analysis::RequestOrigin;
using store::PropValue;

// Binary mode keeps line ends as they are. A file that cannot be opened reads as an empty string,
// so checks that need the file should also look at its contents or its existence.
std::string read_whole(fs::path const& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. The stream is a temporary, so the file is closed by the end of
// the statement and can be read straight away.
void write_text(fs::path const& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

// Splits at line feeds. A final line feed adds no empty last element, so a file with a header and
// five rows gives six lines.
std::vector<std::string> lines_of(std::string const& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Builds a bit set of length n from row numbers, each of which must be below n. Order and repeats
// in the list make no difference.
analysis::BitSet set_of(std::uint64_t n, std::vector<std::uint32_t> const& members) {
  auto s = analysis::bitset_with_len(n);
  for (auto v : members) analysis::bitset_insert(s, v);
  return s;
}

// One node row for bundle(). An absent value is stored as null, which is different from an empty
// string or zero.
struct Node {
  std::optional<std::string> name;
  std::optional<std::string> kind;
  std::optional<std::int64_t> when;
  std::optional<double> score;
};

// Fixture that gives each test its own temporary folder for bundles and exported files, together
// with helpers that build datasets and fill a workspace by hand.
class Exports : public ::testing::Test {
 protected:
  void SetUp() override {
    test::TestHome::get().reset();
    // mkdtemp replaces the six X characters in place, so the template has to be a writable string.
    // Afterwards it holds the folder's real path.
    std::string tmpl = (fs::temp_directory_path() / "orbel-exports-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Node IDs "n0" … with a text, a categorical, a timestamp (µs, no zone)
  // and a number property; edges without stored IDs.
  store::DatasetHandle bundle(std::vector<Node> const& nodes,
                              std::vector<std::pair<std::uint32_t, std::uint32_t>> const& edges) {
    store::EntitySchema node_schema, edge_schema;
    node_schema.fields = {{"name", store::PropType::of(store::PropKind::Utf8), true},
                          {"kind", store::PropType::of(store::PropKind::Categorical), true},
                          {"when", store::PropType::timestamp("us"), true},
                          {"score", store::PropType::of(store::PropKind::F64), true}};
    // The counter gives each bundle a folder of its own (b0, b1, ...), so a test can build several
    // without a clash.
    auto b = store::new_dataset_builder(dir_ / ("b" + std::to_string(next_++)), "exports", true, node_schema,
                                        edge_schema, true);
    EXPECT_TRUE(b) << b.error().display();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      // The ID is passed on as a string_view, so this string has to live until the row has been
      // pushed.
      std::string const id = "n" + std::to_string(i);
      auto const& n = nodes[i];
      auto text = [](std::optional<std::string> const& v) {
        return v ? PropValue(PropValue::Str{*v}) : PropValue(PropValue::Null{});
      };
      // The cells are matched to the schema by position: name, kind, when, score.
      std::vector<PropValue> cells{text(n.name), text(n.kind),
                                   n.when ? PropValue(PropValue::I64{*n.when}) : PropValue(PropValue::Null{}),
                                   n.score ? PropValue(PropValue::F64{*n.score}) : PropValue(PropValue::Null{})};
      auto pushed = store::push_node_row(*b, store::IdRef{std::string_view(id)}, cells);
      EXPECT_TRUE(pushed) << pushed.error().display();
    }
    std::vector<std::uint32_t> src, dst;
    for (auto [s, d] : edges) {
      // One edge row is pushed for each pair, without an ID or cells. The row count has to agree
      // with the src and dst lists handed over at the end.
      EXPECT_TRUE(store::push_edge_row(*b, std::nullopt, {}));
      src.push_back(s);
      dst.push_back(d);
    }
    auto root =
        store::finish_dataset_build(std::move(*b), src, dst, store::Provenance{}, core::MemoryBudget(1ull << 32));
    EXPECT_TRUE(root) << root.error().display();
    auto ds = store::open_dataset(*root);
    EXPECT_TRUE(ds) << ds.error().display();
    return *ds;
  }

  // Five nodes with the cell-rule values and 18 edges i -> i + 1 (mod 5).
  store::DatasetHandle cell_bundle() {
    // 18 edges over five nodes make parallel edges. Nodes 0, 1 and 2 are the source of four edges
    // each and nodes 3 and 4 of three, and edge 17 runs from n2 to n3. The counts expected in
    // later tests follow from this.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::uint32_t i = 0; i < 18; ++i) edges.emplace_back(i % 5, (i + 1) % 5);
    // The names cover the cell rule: one with a comma, one with a quote, one that is literally \N,
    // one that is absent and one that needs nothing.
    return bundle({{"a,b", "red", 5, 1.5},
                   {"q\"x", "blue", std::nullopt, std::nullopt},
                   {"\\N", std::nullopt, 7, 2.0},
                   {std::nullopt, "red", std::nullopt, -1.0},
                   {"plain", "red", 9, 0.25}},
                  edges);
  }

  // The nodes stored in the order `ids` lists them, without properties, and
  // the edges between the IDs given.
  store::DatasetHandle ordered_bundle(std::vector<std::string> const& ids,
                                      std::vector<std::pair<std::string, std::string>> const& edges) {
    auto b = store::new_dataset_builder(dir_ / ("b" + std::to_string(next_++)), "ordered", false, {}, {}, true);
    EXPECT_TRUE(b) << b.error().display();
    for (auto const& id : ids) EXPECT_TRUE(store::push_node_row(*b, store::IdRef{std::string_view(id)}, {}));
    // Finds the row of an ID by its position in the list. The ID must be listed, since a miss
    // would give ids.size(), one past the last row. In the reversed list of seven IDs, "core1" is
    // row 6.
    auto row = [&](std::string const& id) {
      return static_cast<std::uint32_t>(std::ranges::find(ids, id) - ids.begin());
    };
    std::vector<std::uint32_t> src, dst;
    for (auto const& [s, d] : edges) {
      EXPECT_TRUE(store::push_edge_row(*b, std::nullopt, {}));
      src.push_back(row(s));
      dst.push_back(row(d));
    }
    auto root =
        store::finish_dataset_build(std::move(*b), src, dst, store::Provenance{}, core::MemoryBudget(1ull << 32));
    EXPECT_TRUE(root) << root.error().display();
    auto ds = store::open_dataset(*root);
    EXPECT_TRUE(ds) << ds.error().display();
    return *ds;
  }

  // Installs a workspace that has just an epoch and a dataset. Stored results, layouts and scopes
  // are not loaded here, so tests set what they need.
  void open(AppState& state, store::DatasetHandle ds) {
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = std::move(ds);
    state.workspace = std::move(ws);
  }

  // Sets the node set directly, without going through a recorded step. The count is taken from the
  // list, so the members must not repeat, or the label would disagree with the bits. A workspace
  // must already be open.
  void set_node_set(AppState& state, std::vector<std::uint32_t> const& members) {
    auto& ws = *state.workspace;
    ws.node_set = std::make_shared<analysis::BitSet const>(set_of(ws.dataset->node_count(), members));
    ws.node_set_count = members.size();
  }

  fs::path dir_;
  int next_ = 0;
};

std::string session_text(AppState const& state) { return session_as_script(state.history); }

TEST(GraphExportFormat, ExtensionTable) {
  struct Case {
    char const* path;
    std::optional<import::ExportFormat> format;
  };
  // The format comes from the extension of the last path component, whatever its case. ".gexf" is
  // a name without an extension and "dir.gexf/map" has its dot in the folder, so neither gives a
  // format.
  Case const cases[] = {{"out/map.GEXF", import::ExportFormat::Gexf},
                        {"map.graphml", import::ExportFormat::Graphml},
                        {"map.GraphML", import::ExportFormat::Graphml},
                        {"map.xml", std::nullopt},
                        {"map", std::nullopt},
                        {"out/.gexf", std::nullopt},
                        {"dir.gexf/map", std::nullopt},
                        {"..", std::nullopt}};
  for (auto const& c : cases) EXPECT_EQ(graph_export_format(c.path), c.format) << c.path;
}

TEST_F(Exports, RefusedExtensionIsNotRecordedAndStartsNoJob) {
  AppState state(no_resources());
  open(state, cell_bundle());
  // A wrong extension, none at all, and a name that is nothing but the extension. Each is refused
  // at once with the same notice.
  for (char const* path : {"a.xml", "name", ".gexf"}) export_graph(state, path);
  EXPECT_TRUE(state.job_list.jobs().empty());
  EXPECT_EQ(test::notice_texts(state), (std::vector<std::string>(3, "E export: the file must end in .gexf or .graphml")));
  // A replay must not run what did nothing.
  EXPECT_EQ(session_text(state).find("export-graph"), std::string::npos) << session_text(state);
}

// Adds the scopes from the weakest to the strongest and clears none of them in between. Each step
// therefore shows that the new scope wins over those still set beneath it.
TEST_F(Exports, ScopeOrderFocusNodeSetNeighbourhoodFilterSearch) {
  AppState state(no_resources());
  EXPECT_EQ(export_scope_label(state), std::nullopt);
  open(state, cell_bundle());
  auto& ws = *state.workspace;
  EXPECT_EQ(export_scope_label(state), std::nullopt) << "nothing active";
  // A selected edge gives no scope. This selection stays in place during the search and filter
  // steps and must not get in their way.
  ws.selection = Selection{Selection::Kind::Edge, 3};
  EXPECT_EQ(export_scope_label(state), std::nullopt) << "a selected edge is no scope";

  ws.search_text = "pl";
  ws.search_hits = {4, 1, 4};
  EXPECT_EQ(export_scope_label(state), "search hits for “pl”");
  // The hits come out sorted, but the repeated 4 is kept. An absent edge list means that no edges
  // are named, and the export then takes those between the chosen nodes.
  EXPECT_EQ(export_selection(state), (ExportSelection{{1, 4, 4}, std::nullopt, false}));

  auto masks = std::make_shared<render::DisplayMasks>();
  masks->node_mask = std::make_shared<analysis::BitSet const>(set_of(5, {0, 3}));
  // The label takes its number from this count, so it has to agree with the mask's two members.
  masks->shown = 2;
  ws.display_filter = masks;
  EXPECT_EQ(export_scope_label(state), "display filter (2 nodes)");
  EXPECT_EQ(export_selection(state), (ExportSelection{{0, 3}, std::nullopt, false}));

  // A selected node brings its neighbours and an explicit list of its edges, outgoing ones first
  // and then incoming. The nodes themselves are sorted by row.
  ws.selection = Selection{Selection::Kind::Node, 2};
  EXPECT_EQ(export_scope_label(state), "neighbourhood of n2");
  // Out-edges of n2: 2, 7, 12, 17 (to n3); in-edges: 1, 6, 11, 16 (from n1).
  EXPECT_EQ(export_selection(state), (ExportSelection{{1, 2, 3}, std::vector<std::uint32_t>{2, 7, 12, 17, 1, 6, 11, 16},
                                                      false}));

  // The members were given as 4, 0 and come back as 0, 4, because a bit set has no order of
  // insertion.
  set_node_set(state, {4, 0});
  EXPECT_EQ(export_scope_label(state), "node set (2 nodes)");
  EXPECT_EQ(export_selection(state), (ExportSelection{{0, 4}, std::nullopt, false}));

  Focus focus;
  // The focus keeps its own node order, 3 before 1, and its own edge list. Unlike the scopes
  // above, nothing is sorted or derived.
  focus.nodes = {{3, 0.0f}, {1, 1.0f}};
  focus.edges = {5};
  focus.summary = "1-hop Out neighborhood of n3";
  ws.focus = focus;
  EXPECT_EQ(export_scope_label(state), "focus: 1-hop Out neighborhood of n3");
  EXPECT_EQ(export_selection(state), (ExportSelection{{3, 1}, std::vector<std::uint32_t>{5}, false}));
}

// The node set decides which nodes go out and the filter's node mask is ignored, but the filter's
// edge mask still applies. Of the eight edges among the three nodes two are hidden, which leaves
// six.
TEST_F(Exports, NodeSetWinsWhileTheFilterEdgeMaskStillRemovesEdges) {
  AppState state(no_resources());
  open(state, cell_bundle());
  auto& ws = *state.workspace;
  set_node_set(state, {0, 1, 2});
  auto masks = std::make_shared<render::DisplayMasks>();
  masks->node_mask = std::make_shared<analysis::BitSet const>(set_of(5, {0}));
  masks->shown = 1;
  // Edges among n0..n2: 0, 1, 5, 6, 10, 11, 15, 16; the mask hides 0 and 11.
  auto edge_mask = analysis::bitset_with_len(18);
  // Sets every bit except 0 and 11. Both of those edges lie within the node set, so hiding them
  // has to change the result.
  for (std::uint32_t e = 0; e < 18; ++e)
    if (e != 0 && e != 11) analysis::bitset_insert(edge_mask, e);
  masks->edge_selection = std::make_shared<analysis::BitSet const>(edge_mask);
  ws.display_filter = masks;
  EXPECT_EQ(export_scope_label(state), "node set (3 nodes)");

  export_subgraph(state, dir_ / "sub");
  test::drain_until_idle(state);
  EXPECT_EQ(test::notice_texts(state),
            std::vector<std::string>{"I exported 3 nodes and 6 edges to " + (dir_ / "sub").string()});
  auto edges = lines_of(read_whole(dir_ / "sub" / "edges.csv"));
  // The rows are grouped by source node and ascend by edge index within each group, so e5 to e15
  // from n0 come before e1 from n1.
  EXPECT_EQ(edges, (std::vector<std::string>{"id,source,target", "e5,n0,n1", "e10,n0,n1", "e15,n0,n1", "e1,n1,n2",
                                             "e6,n1,n2", "e16,n1,n2"}));
  EXPECT_NE(session_text(state).find("exportsub " + (dir_ / "sub").string()), std::string::npos);
}

TEST_F(Exports, NoScopeForASubgraphIsANotice) {
  AppState state(no_resources());
  open(state, cell_bundle());
  // A table set needs a scope. Without one the call ends in a notice before a job starts or the
  // folder is made.
  export_subgraph(state, dir_ / "sub");
  EXPECT_TRUE(state.job_list.jobs().empty());
  EXPECT_EQ(test::notice_texts(state),
            std::vector<std::string>{"E nothing to export: focus, select a node, filter or search first"});
  EXPECT_FALSE(fs::exists(dir_ / "sub"));
}

// exportsub to a name ending in .graphml or .gexf writes that file (the
// scope's graph), not a folder of tables under the file's name.
TEST_F(Exports, ASubgraphToAGraphFileNameWritesThatFile) {
  // The second name is in upper case, so the choice between file and folder must not depend on the
  // case of the extension.
  for (char const* name : {"sub.graphml", "sub.GEXF"}) {
    SCOPED_TRACE(name);
    AppState state(no_resources());
    open(state, cell_bundle());
    set_node_set(state, {0, 1, 2});
    fs::path const target = dir_ / name;
    export_subgraph(state, target);
    test::drain_until_idle(state);
    EXPECT_TRUE(fs::is_regular_file(target)) << "a file, not a folder";
    // Looks for the root element that belongs to the extension, so a file written in the other
    // format would fail.
    EXPECT_NE(read_whole(target).find(std::string_view(name).ends_with("graphml") ? "<graphml" : "<gexf"),
              std::string::npos);
    ASSERT_FALSE(state.notices.empty());
    EXPECT_FALSE(state.notices.back().is_error) << state.notices.back().text;
  }
}

TEST_F(Exports, CellRuleGeneratedEdgeIdsAndManifest) {
  AppState state(no_resources());
  open(state, cell_bundle());
  set_node_set(state, {0, 1, 2, 3, 4});
  export_subgraph(state, dir_ / "sub");
  test::drain_until_idle(state);
  ASSERT_EQ(test::notice_texts(state).size(), 1u);

  auto nodes = lines_of(read_whole(dir_ / "sub" / "nodes.csv"));
  ASSERT_EQ(nodes.size(), 6u);
  EXPECT_EQ(nodes[0], "id,name,kind,when,score");
  // A null is written as a bare \N, and a real name \N is quoted so that the file keeps the two
  // apart. Commas force quotes, and a quote inside a cell is doubled. Some rows are compared just
  // up to the timestamp or number, whose spelling is not checked here.
  std::string const starts[] = {"n0,\"a,b\",red,", "n1,\"q\"\"x\",blue,\\N,\\N", "n2,\"\\N\",\\N,", "n3,\\N,red,\\N,",
                                "n4,plain,red,"};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(nodes[i + 1].rfind(starts[i], 0), 0u) << nodes[i + 1];
  auto edges = lines_of(read_whole(dir_ / "sub" / "edges.csv"));
  // A header and 18 rows. The edges have no stored IDs, so each is named "e" plus its index, and
  // e17 is the last.
  ASSERT_EQ(edges.size(), 19u);
  EXPECT_EQ(edges[1], "e0,n0,n1");
  EXPECT_NE(std::ranges::find(edges, "e17,n2,n3"), edges.end());

  std::string const manifest = read_whole(dir_ / "sub" / "manifest.json");
  EXPECT_NE(manifest.back(), '\n');
  EXPECT_NE(manifest.find("\"when\": {\n        \"type\": \"timestamp\",\n        \"tz\": null,\n        \"unit\": \"us\"\n"),
            std::string::npos)
      << manifest;
  // The folder is read back with the importer's own loader, so its manifest has to be valid input
  // and not just contain the right text.
  auto spec = import::load_table_set(dir_ / "sub" / "manifest.json");
  ASSERT_TRUE(spec) << spec.error().display();
  EXPECT_EQ(spec->spec.name, "exports — subgraph");
  ASSERT_TRUE(spec->spec.nodes);
  EXPECT_EQ(spec->spec.nodes->null_tokens, std::vector<std::string>{"\\N"});
  // The missing time zone has to come back as absent. Anything else would turn the zoneless times
  // into times in some zone.
  EXPECT_EQ(spec->spec.nodes->properties.at("when").tz, std::nullopt);
  EXPECT_EQ(spec->spec.nodes->properties.at("kind").type, "categorical");

  std::string const provenance = read_whole(dir_ / "sub" / "provenance.json");
  EXPECT_NE(provenance.find("\"scope\": \"node set (5 nodes)\""), std::string::npos) << provenance;
  EXPECT_NE(provenance.find("\"edges\": 18,"), std::string::npos);
  EXPECT_NE(provenance.find("\"truncated\": false\n}"), std::string::npos);
}

TEST_F(Exports, DegreeAboveTheCapTruncatesTheNeighbourhood) {
  // One edge more than the cap of 1,000,000, all of them from node 0 to node 1. The extra edge is
  // dropped and the truncated mark is set, while both nodes remain.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges(1'000'001, {0, 1});
  AppState state(no_resources());
  open(state, bundle(std::vector<Node>(2), edges));
  state.workspace->selection = Selection{Selection::Kind::Node, 0};
  auto selection = export_selection(state);
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->nodes, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(selection->edges->size(), 1'000'000u);
  EXPECT_TRUE(selection->truncated);
  export_subgraph(state, dir_ / "big");
  test::drain_until_idle(state);
  // The count is grouped with thin spaces (U+2009), so the text needs exactly that character to
  // match.
  EXPECT_EQ(test::notice_texts(state),
            std::vector<std::string>{"I exported 2 nodes and 1\u2009000\u2009000 edges to " + (dir_ / "big").string() +
                                     " (truncated)"});
  EXPECT_NE(read_whole(dir_ / "big" / "provenance.json").find("\"truncated\": true"), std::string::npos);
}

// Cancels an export in two ways: between two chunks of one table, and before the whole folder is
// begun. Earlier files must survive both with their contents unchanged.
TEST_F(Exports, CancelBetweenChunksLeavesTheEarlierFiles) {
  auto ds = cell_bundle();
  // A search scope keeps repeated hits, so a node list longer than a chunk
  // needs no large bundle.
  std::vector<std::uint32_t> rows(kExportCsvChunkRows + 10, 4);
  auto job = core::new_job_handle("export subgraph");
  fs::path const target = dir_ / "nodes.csv";
  write_text(target, "earlier");
  {
    // The stream is opened on a file that already has contents. They have to stay in place until a
    // write has been completed, which does not happen here.
    auto out = core::DurableStream::open(target, 0666, 0);
    ASSERT_TRUE(out);
    std::atomic<std::size_t> seen = 0;
    std::string_view const head[] = {"id"};
    auto written = write_table_csv(*out, job, *ds, store::PropertyEntity::Nodes, rows, head,
                                   [&](std::string& line, std::uint32_t) {
                                     line += "n4";
                                     // Rows of one chunk are formatted in parallel.
                                     if (++seen == kExportCsvChunkRows) job.cancel->store(true);
                                   });
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().display(), "cancelled");
    // An exact count shows that the flag is looked at between chunks: the first chunk is formatted
    // to its end and no row of the second is touched.
    EXPECT_EQ(seen, kExportCsvChunkRows) << "the second chunk never started";
  }
  // The block above has ended and destroyed the stream without completing it, so the earlier
  // contents are still there.
  EXPECT_EQ(read_whole(target), "earlier");

  // The whole folder: a cancelled export replaces none of its files.
  fs::create_directories(dir_ / "sub");
  write_text(dir_ / "sub" / "nodes.csv", "old nodes");
  write_text(dir_ / "sub" / "manifest.json", "old manifest");
  SubgraphExportRequest request;
  request.folder = dir_ / "sub";
  request.selection.nodes = {0, 1};
  request.dataset = ds;
  request.dataset_name = "exports";
  auto cancelled = core::new_job_handle("export subgraph");
  // Cancelled before the start, so the writer must stop before it replaces any file in the folder.
  cancelled.cancel->store(true);
  auto result = write_subgraph_table_set(request, cancelled);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "cancelled");
  EXPECT_EQ(read_whole(dir_ / "sub" / "nodes.csv"), "old nodes");
  EXPECT_EQ(read_whole(dir_ / "sub" / "manifest.json"), "old manifest");
  EXPECT_FALSE(fs::exists(dir_ / "sub" / "edges.csv"));
  std::size_t entries = 0;
  for ([[maybe_unused]] auto const& e : fs::directory_iterator(dir_ / "sub")) ++entries;
  // Just the two files written above remain, nodes.csv and manifest.json.
  EXPECT_EQ(entries, 2u) << "no temporary file is left behind";
}

// The origin of a request decides about overwriting. A stored script may create files but not
// replace any, while typed commands and agents may.
TEST_F(Exports, StoredFileOriginRefusesWhatExistsAndTheUserReplaces) {
  AppState state(no_resources());
  open(state, cell_bundle());
  set_node_set(state, {0, 1});
  fs::path const graph = dir_ / "map.graphml";
  fs::path const folder = dir_ / "sub";
  fs::path const csv = dir_ / "pos.csv";
  write_text(graph, "earlier");
  fs::create_directories(folder);
  write_text(folder / "notes.txt", "mine");
  // The sidecar alone exists and pos.csv does not. The position export must still be refused, and
  // the notice names the sidecar as the file in the way.
  write_text(dir_ / "pos.meta.json", "earlier sidecar");

  export_graph(state, graph, RequestOrigin::StoredFile);
  export_subgraph(state, folder, RequestOrigin::StoredFile);
  export_positions(state, csv, RequestOrigin::StoredFile);
  // The refusals come from the request itself, before any job could open a file.
  EXPECT_TRUE(state.job_list.jobs().empty());
  auto refusal = [](fs::path const& p) { return "E export: `" + p.string() + "` exists; a script does not replace files"; };
  EXPECT_EQ(test::notice_texts(state),
            (std::vector<std::string>{refusal(graph), refusal(folder), refusal(dir_ / "pos.meta.json")}));
  EXPECT_EQ(read_whole(graph), "earlier");

  // An empty folder and a new file are no replacement.
  state.notices.clear();
  // What counts is whether a folder has contents, not whether it exists, so an empty one may be
  // filled by a script.
  fs::create_directories(dir_ / "empty");
  export_subgraph(state, dir_ / "empty", RequestOrigin::StoredFile);
  export_graph(state, dir_ / "new.gexf", RequestOrigin::StoredFile);
  test::drain_until_idle(state);
  EXPECT_EQ(test::notice_texts(state).size(), 2u);
  EXPECT_TRUE(fs::exists(dir_ / "empty" / "nodes.csv"));
  EXPECT_TRUE(fs::exists(dir_ / "new.gexf"));

  // Menus, typed lines and agents replace.
  state.notices.clear();
  export_graph(state, graph, RequestOrigin::CommandLine);
  export_subgraph(state, folder, RequestOrigin::Agent);
  test::drain_until_idle(state);
  EXPECT_EQ(test::notice_texts(state).size(), 2u);
  // The old text has given way to a file that starts with an XML declaration.
  EXPECT_EQ(read_whole(graph).rfind("<?xml", 0), 0u);
  EXPECT_TRUE(fs::exists(folder / "nodes.csv"));
  // Exporting into a folder in use writes the export's own files and leaves others in it alone.
  EXPECT_EQ(read_whole(folder / "notes.txt"), "mine");
}

TEST_F(Exports, GraphJobDescriptionAndInducedEdges) {
  AppState state(no_resources());
  open(state, cell_bundle());
  auto& ws = *state.workspace;
  // The slot name goes into the description inside the file, next to the dataset ID, the scope and
  // the colour.
  ws.layout_slot = "multilevel";
  export_graph(state, dir_ / "whole.gexf");
  test::drain_until_idle(state);
  EXPECT_EQ(test::notice_texts(state),
            std::vector<std::string>{"I exported 5 nodes and 18 edges to " + (dir_ / "whole.gexf").string()});
  std::string const gexf = read_whole(dir_ / "whole.gexf");
  EXPECT_NE(gexf.find("exports (dataset " + ws.dataset->manifest().dataset_id +
                      ") · scope: whole graph · layout: multilevel · colour: "),
            std::string::npos)
      << gexf.substr(0, 600);

  state.notices.clear();
  // The set names nodes and no edges, so the export takes the edges between them: 1, 6, 11 and 16,
  // all from n1 to n2.
  set_node_set(state, {1, 2});
  export_graph(state, dir_ / "set.graphml");
  test::drain_until_idle(state);
  EXPECT_EQ(test::notice_texts(state),
            std::vector<std::string>{"I exported 2 nodes and 4 edges to " + (dir_ / "set.graphml").string()});
}

// A column of node rows (a leaf's hub) goes out as the hub's ID: the same
// graph stored with its nodes in two orders exports the same node elements,
// and each leaf names its one neighbour.
TEST_F(Exports, AHubIsWrittenAsItsIdInEitherStoredOrder) {
  // Three cores form a triangle, leafA and leafB hang on core1, leafC hangs on core3, and the
  // loner has no edge. Leaf edges run in both directions, so the hub must be found whichever way
  // the edge points.
  std::vector<std::string> ids{"core1", "core2", "core3", "leafA", "leafB", "leafC", "loner"};
  std::vector<std::pair<std::string, std::string>> const edges{{"core1", "core2"}, {"core2", "core3"},
                                                               {"core3", "core1"}, {"leafA", "core1"},
                                                               {"core1", "leafB"}, {"leafC", "core3"}};
  // The leaves alone have a hub. Cores and the loner have none and must not appear in the exported
  // values.
  std::map<std::string, std::string> const hubs{{"leafA", "core1"}, {"leafB", "core1"}, {"leafC", "core3"}};
  for (char const* name : {"hubs.graphml", "hubs.gexf"}) {
    std::vector<std::vector<std::string>> nodes;
    // The same graph is stored twice with opposite row numbers. A hub written as a row number
    // would differ between the two files, whereas its ID does not.
    for (bool const reversed : {false, true}) {
      auto order = ids;
      if (reversed) std::ranges::reverse(order);
      auto ds = ordered_bundle(order, edges);
      core::MemoryBudget budget(1ull << 32);
      auto job = core::new_job_handle("decompose");
      auto run = analysis::run_analysis_by_name(*ds, analysis::new_analysis_request("decompose"), job, budget);
      ASSERT_TRUE(run) << run.error().display();
      AppState state(no_resources());
      open(state, ds);
      // open() sets just the dataset, so the result of the analysis stored above has to be read in
      // before the export can include its columns.
      refresh_stored_results(*state.workspace);
      // The order is part of the file name, so the second pass does not overwrite the first.
      auto const path = dir_ / (std::string(reversed ? "reversed-" : "listed-") + name);
      export_graph(state, path);
      test::drain_until_idle(state);
      ASSERT_TRUE(fs::exists(path)) << ::testing::PrintToString(test::notice_texts(state));
      auto const text = read_whole(path);
      EXPECT_EQ(test::node_values_by_id(text, "decompose/leaf_hub"), hubs) << path;
      // The elements are sorted because the files may list the nodes in stored order, and it is
      // their contents that have to agree.
      nodes.push_back(test::sorted_node_elements(text));
    }
    // Guards the comparison below, which would also hold for two empty lists.
    ASSERT_EQ(nodes[0].size(), ids.size()) << name;
    EXPECT_EQ(nodes[0], nodes[1]) << name;
  }
}

TEST_F(Exports, GraphJobWriteStageCountsNodesAndEdges) {
  auto ds = cell_bundle();
  GraphExportRequest request;
  request.path = dir_ / "given.graphml";
  // Three edges are named, although more edges run among these four nodes. An explicit list is
  // exported as given and nothing is added to it.
  request.selection = ExportSelection{{0, 1, 2, 3}, std::vector<std::uint32_t>{0, 1, 2}, false};
  request.dataset = ds;
  auto handle = core::new_job_handle("export graph");
  // Runs the job's body directly and returns the messages it sent, so the first one can be
  // examined without an application state.
  auto sent = test::run_body_now("export graph", export_graph_job_body(request), handle);
  ASSERT_FALSE(sent.empty());
  auto const* notice = std::get_if<msg::Notice>(&sent.front().payload);
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text, "exported 4 nodes and 3 edges to " + request.path.string());
  auto const progress = core::progress_snapshot(handle.progress);
  EXPECT_EQ(progress.stage, "write");
  // The progress counts four nodes and three edges together, in rows.
  EXPECT_EQ(progress.total, 7u);
  EXPECT_EQ(progress.unit, "rows");

  // An index the dataset does not have fails before anything is written.
  request.path = dir_ / "bad.graphml";
  // 18 edges have the indexes 0 to 17, so 18 is the first one out of range. It has to be found
  // before the target file is created.
  request.selection.edges = std::vector<std::uint32_t>{18};
  auto failed = test::run_body_now("export graph", export_graph_job_body(request));
  ASSERT_FALSE(failed.empty());
  auto const* error = std::get_if<msg::Failed>(&failed.front().payload);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->text, "export graph: export: edge 18 of 18 does not exist");
  EXPECT_FALSE(fs::exists(request.path));
}

TEST_F(Exports, PositionsJobWritesTheCsvAndSidecarOrFailsWithoutALayout) {
  auto ds = cell_bundle();
  fs::path const csv = dir_ / "pos.csv";
  auto job = core::new_job_handle("export positions");
  // No layout has been stored yet, so the export fails and must leave neither the CSV nor its
  // sidecar behind.
  auto missing = write_positions_export(PositionsExportRequest{csv, ds}, job);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "validation error: no layout to export");
  EXPECT_FALSE(fs::exists(csv));
  EXPECT_FALSE(fs::exists(dir_ / "pos.meta.json"));

  store::LayoutSlotData slot;
  // One position per node, picked for how the numbers are written: a fraction, zero, a very small
  // value that must appear as 0.0000001 without an exponent, and a negative zero that keeps its
  // sign.
  slot.positions = {{3, -0.5f}, {0, 0}, {1e-7f, 2}, {1, 1}, {-0.0f, 4}};
  // The status bytes become words in the CSV: 0 is fine, 254 packed and 253 fringe. Others are
  // written as inherited-level-N, so 3 gives level 3, and 255 is treated the same way although it
  // lies above the two special values.
  slot.status = {0, 254, 3, 253, 255};
  slot.meta.algorithm_id = store::AlgorithmId::Multilevel;
  slot.meta.slot = "multilevel";
  slot.meta.dataset_id = ds->manifest().dataset_id;
  // The bounds are computed from the positions after these are set, so the metadata and the data
  // agree.
  slot.meta.bounds = store::layout_bounds(slot.positions);
  ASSERT_TRUE(store::save_layout_slot(*ds, slot));
  AppState state(no_resources());
  open(state, ds);
  export_positions(state, csv);
  test::drain_until_idle(state);
  EXPECT_EQ(test::notice_texts(state), std::vector<std::string>{"I exported positions to " + csv.string()});
  EXPECT_EQ(read_whole(csv), "id,x,y,refinement_status\nn0,3,-0.5,fine\nn1,0,0,packed\nn2,0.0000001,2,"
                             "inherited-level-3\nn3,1,1,fringe\nn4,-0,4,inherited-level-255\n");
  std::string const sidecar = read_whole(dir_ / "pos.meta.json");
  EXPECT_EQ(sidecar.rfind("{\n  \"dataset_id\": \"" + ds->manifest().dataset_id + "\",", 0), 0u) << sidecar;
  EXPECT_NE(sidecar.back(), '\n');
  EXPECT_NE(session_text(state).find("export-positions " + csv.string()), std::string::npos);
}

// ---- Outside checks -------------------------------------------------------------

class ExportsOutside : public Exports {
 protected:
  // The cell bundle's subgraph of every node, written to dir_/sub.
  store::DatasetHandle export_all() {
    // Writes both a table set and a GraphML file of the whole cell bundle, then returns the source
    // dataset so that callers can compare it with what an outside reader sees.
    auto ds = cell_bundle();
    AppState state(no_resources());
    open(state, ds);
    set_node_set(state, {0, 1, 2, 3, 4});
    export_subgraph(state, dir_ / "sub");
    export_graph(state, dir_ / "map.graphml");
    test::drain_until_idle(state);
    EXPECT_EQ(test::notice_texts(state).size(), 2u) << ::testing::PrintToString(test::notice_texts(state));
    return ds;
  }

  // dir_/sub imported by orbel-graph into dir_/back; none (after a test
  // failure) when the import or the opening failed.
  std::optional<store::DatasetHandle> import_back() {
    // Hands the exported manifest to the command line importer, which builds a new bundle from it.
    // The folder must have been exported first.
    auto run = test::run_program({ORBEL_GRAPH_BIN, "import", (dir_ / "sub" / "manifest.json").string(), "--out",
                                  (dir_ / "back").string()});
    if (!run) {
      // ASSERT macros cannot be used in a function that returns a value, so the failure is
      // recorded and the function returns by hand.
      ADD_FAILURE() << "orbel-graph did not start";
      return std::nullopt;
    }
    if (run->status != 0) {
      ADD_FAILURE() << run->err;
      return std::nullopt;
    }
    auto back = store::open_dataset(dir_ / "back");
    if (!back) {
      ADD_FAILURE() << back.error().display();
      return std::nullopt;
    }
    return *back;
  }
};

TEST_F(ExportsOutside, OrbelGraphImportReadsTheFolderBack) {
  auto ds = export_all();
  auto back = import_back();
  ASSERT_TRUE(back);
  ASSERT_EQ((*back)->node_count(), ds->node_count());
  ASSERT_EQ((*back)->edge_count(), ds->edge_count());
  std::vector<std::string> before, after;
  for (std::uint32_t v = 0; v < ds->node_count(); ++v) {
    before.push_back(store::node_id_text(*ds, v));
    after.push_back(store::node_id_text(**back, v));
  }
  // The importer may store the nodes in another order, so the IDs are compared as sorted lists.
  std::ranges::sort(before);
  std::ranges::sort(after);
  EXPECT_EQ(after, before);
  std::vector<std::string> edge_ids;
  for (std::uint32_t e = 0; e < (*back)->edge_count(); ++e) edge_ids.push_back(store::edge_id_text(**back, e));
  std::ranges::sort(edge_ids);
  // The sort is by text, where "e0" comes first and "e17" lands between "e16" and "e2". Hence the
  // second ID is searched for and not expected at the end.
  EXPECT_EQ(edge_ids.front(), "e0");
  EXPECT_NE(std::ranges::find(edge_ids, "e17"), edge_ids.end());
}

TEST_F(ExportsOutside, PandasReadsTheTablesWithTheNullToken) {
  if (auto why = test::python_module_missing("pandas"); !why.empty()) GTEST_SKIP() << why;
  export_all();
  auto out = test::run_peer(test::kPython, "app", "export_tables_pandas.py", (dir_ / "sub").string());
  ASSERT_TRUE(out) << "the pandas peer failed";
  // n2 has the literal name \N, yet pandas reads it as null: it compares the token after removing
  // the quotes, so the difference made in the file is lost to this reader.
  EXPECT_EQ(*out,
            "nodes 5 edges 18\n"
            "n0|a,b|red|1.5\n"
            "n1|q\"x|blue|nan\n"
            "n2|<null>|<null>|2.0\n"
            "n3|<null>|red|-1.0\n"
            "n4|plain|red|0.25\n"
            "e17 n2 n3\n");
}

TEST_F(ExportsOutside, NetworkxReadsTheGraphml) {
  if (auto why = test::python_module_missing("networkx"); !why.empty()) GTEST_SKIP() << why;
  export_all();
  auto out = test::run_peer(test::kPython, "app", "export_graphml_networkx.py", (dir_ / "map.graphml").string());
  ASSERT_TRUE(out) << "the networkx peer failed";
  // The 18 edges include parallel ones, so the count also shows that none were merged while
  // reading.
  EXPECT_EQ(*out, "nodes 5 edges 18 directed True\n");
}

TEST_F(ExportsOutside, ThroughTheDriverASubgraphReadBackAndAPositionExport) {
  auto ds = cell_bundle();
  test::DriverOptions options;
  options.start_path = ds->root().string();
  test::AppDriver driver(std::move(options));
  auto& state = driver.state();
  // Without a stored slot the program lays the bundle out and stores it.
  ASSERT_TRUE(driver.run_until([&] { return state.workspace && state.workspace->scene; }));
  set_node_set(state, {0, 1, 2});
  export_subgraph(state, dir_ / "sub");
  export_positions(state, dir_ / "pos.csv");
  // Searches all notices, since the running program may have added others and the two exports can
  // finish in either order. The stored text has no "I " or "E " prefix.
  auto has = [&](std::string const& text) {
    return std::ranges::any_of(state.notices, [&](Notice const& n) { return n.text == text; });
  };
  // The edges among n0, n1 and n2 are 0, 1, 5, 6, 10, 11, 15 and 16.
  std::string const sub_done = "exported 3 nodes and 8 edges to " + (dir_ / "sub").string();
  std::string const pos_done = "exported positions to " + (dir_ / "pos.csv").string();
  ASSERT_TRUE(driver.run_until([&] { return has(sub_done) && has(pos_done); }))
      << ::testing::PrintToString(test::notice_texts(state));
  // A header and five rows: the position export covers every node of the dataset, even though a
  // node set of three is active.
  EXPECT_EQ(lines_of(read_whole(dir_ / "pos.csv")).size(), 6u);
  auto back = import_back();
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)->node_count(), 3u);
  EXPECT_EQ((*back)->edge_count(), 8u);
}

}  // namespace
}  // namespace orbel::app

namespace orbel::app {
namespace {

// The window's exports pass the program's destination gate: none writes
// inside the bundle it has open nor inside another bundle, and after those
// it may write, the program still verifies the bundle and composes from it.
TEST_F(ExportsOutside, NoWindowExportWritesInsideABundleAndTheProgramStillReadsIt) {
  auto const made = cell_bundle();
  fs::path const root = made->root();
  // A second bundle with one node and no edges. It is not open in the state, which shows that the
  // gate covers other bundles as well.
  fs::path const other = bundle({{"x", "red", 1, 1.0}}, {})->root();
  // Puts the program's path before the given words and runs it. If it does not start, the failure
  // is recorded and a default result is returned, so callers still check the status.
  auto const program = [](std::vector<std::string> words) {
    words.insert(words.begin(), ORBEL_GRAPH_BIN);
    auto ran = test::run_program(words);
    EXPECT_TRUE(ran) << "orbel-graph did not start";
    return ran.value_or(test::ProgramRun{});
  };
  // Stores a layout, which the position export and the composing at the end both need. Five epochs
  // keep it short, as the quality of the layout does not matter.
  auto const laid = program({"layout", root.string(), "--epochs", "5"});
  ASSERT_EQ(laid.status, 0) << laid.err;
  // The layout was written by another process, so the bundle is opened afresh instead of using the
  // handle from before.
  auto reopened = store::open_dataset(root);
  ASSERT_TRUE(reopened) << reopened.error().display();
  AppState state(no_resources());
  open(state, *reopened);
  set_node_set(state, {0, 1, 2});

  struct Case {
    char const* what;
    fs::path at;
    std::function<std::optional<std::string>(fs::path const&)> run;  // the notice, or the gate's refusal
  };
  // Turns an export call into a check that returns its error text, or none. The notices are
  // cleared first so that an error from an earlier case cannot be taken for this one. Jobs are not
  // drained, so a refusal must come at once.
  auto const notice_of = [&](auto export_fn) {
    return [&state, export_fn](fs::path const& at) -> std::optional<std::string> {
      state.notices.clear();
      export_fn(at);
      if (state.notices.empty() || !state.notices.back().is_error) return std::nullopt;
      return state.notices.back().text;
    };
  };
  // For outputs that are checked without rendering anything: the list of files or folders the
  // export would write is passed straight to the gate.
  auto const gate_of = [&](std::string_view what, auto rows) {
    return [&state, what, rows](fs::path const& at) {
      return refuse_window_destinations(state, what, rows(at), analysis::RequestOrigin::CommandLine);
    };
  };
  std::vector<Case> const cases{
      {"a graph file", root / "derived" / "x.graphml", notice_of([&](fs::path const& p) { export_graph(state, p); })},
      {"a position CSV", root / "derived" / "layout" / "zz.csv",
       notice_of([&](fs::path const& p) { export_positions(state, p); })},
      {"a table set", root / "renders" / "sub", notice_of([&](fs::path const& p) { export_subgraph(state, p); })},
      {"the bundle itself as a table set", root, notice_of([&](fs::path const& p) { export_subgraph(state, p); })},
      {"a saved view", root / "renders" / "x.json", notice_of([&](fs::path const& p) { save_view_to_path(state, p); })},
      {"a graph file in another bundle", other / "manifest.graphml",
       notice_of([&](fs::path const& p) { export_graph(state, p); })},
      {"an image and its sidecar", root / "renders" / "x.png", gate_of("image export", image_export_outputs)},
      {"a rendered image and its report", root / "renders" / "x.png",
       gate_of(kRenderImageLabel, [](fs::path const& p) { return compose::render_outputs(p, false, kGateFile); })},
      {"a film", root / "renders" / "film",
       gate_of(kRenderVideoLabel, [](fs::path const& p) { return compose::render_outputs(p, true, kGateFolder); })},
      {"a film in another bundle", other / "film",
       gate_of(kRenderVideoLabel, [](fs::path const& p) { return compose::render_outputs(p, true, kGateFolder); })},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto const refused = c.run(c.at);
    ASSERT_TRUE(refused);
    // The refusal has to name the path, say that it is inside a bundle and tell the user what to
    // do, all without a raw system error.
    EXPECT_NE(refused->find(core::path_text(c.at)), std::string::npos) << *refused;
    EXPECT_NE(refused->find("is inside the"), std::string::npos) << *refused;
    EXPECT_NE(refused->find("Choose a path outside it"), std::string::npos) << *refused;
    EXPECT_EQ(refused->find("os error"), std::string::npos) << *refused;
    // The bundle's root exists in any case, so the check that nothing was created applies to the
    // other targets.
    if (c.at != root) {
      EXPECT_FALSE(fs::exists(c.at));
    }
  }
  EXPECT_TRUE(state.job_list.jobs().empty());

  // Outside every bundle the same exports are written.
  state.notices.clear();
  export_graph(state, dir_ / "x.graphml");
  export_positions(state, dir_ / "pos.csv");
  export_subgraph(state, dir_ / "sub");
  save_view_to_path(state, dir_ / "view.json");
  // Just asks the gate whether the path is allowed. No image is written here, and x.png is first
  // made by the compose run at the end.
  EXPECT_FALSE(refuse_window_destinations(state, kRenderImageLabel,
                                          compose::render_outputs(dir_ / "x.png", false, kGateFile),
                                          analysis::RequestOrigin::CommandLine));
  test::drain_until_idle(state);
  for (auto const& n : state.notices) EXPECT_FALSE(n.is_error) << n.text;
  for (char const* name : {"x.graphml", "pos.csv", "pos.meta.json", "sub/nodes.csv", "view.json"})
    EXPECT_TRUE(fs::exists(dir_ / name)) << name;

  // Both bundles have to pass the program's own verification, which would not be so if a refused
  // export had altered one of them.
  for (auto const& b : {root, other}) {
    auto const verified = program({"verify", b.string()});
    EXPECT_EQ(verified.status, 0) << b << ": " << verified.err;
  }
  // Composing reads the dataset and its layout from the bundle, so it shows that the bundle is
  // still usable and not just intact. The small image size keeps the run quick.
  auto const composed = program({"compose", root.string(), "x", "--width", "32", "--height", "24", "--out",
                                 (dir_ / "x.png").string()});
  EXPECT_EQ(composed.status, 0) << composed.err;
  EXPECT_TRUE(fs::exists(dir_ / "x.png"));
}

}  // namespace
}  // namespace orbel::app
