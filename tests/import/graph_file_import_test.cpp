/*
 * Tests graph-file import from the first counting scan to the stored bundle. The settling tests
 * feed `GraphFileScan` by hand with keys, nodes and edges, then call `settle_graph_file_scan`,
 * which turns what was gathered into direction, ID type, columns and roles held in the scan's own
 * fields; those fields are therefore read only after settling. The import tests write small files,
 * import them, reopen the bundle and compare IDs, columns and report notes. Memory budgets and
 * cancel flags travel in the scan or the import options, and the last groups cover layouts, wide
 * integers and missing-value words.
 */
#include "import/graph_file_import.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "import/imported_layout.hpp"
#include "import/pipeline.hpp"
#include "import/test_util.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"
#include "store/manifest.hpp"
#include "store/props.hpp"
#include "test_paths.hpp"

namespace orbel::import {
namespace {

using store::PropKind;
using store::PropType;
using testing::TempDir;
using Texts = std::vector<std::string>;

// Each scan gets a cancel flag of its own, initially false. No budget is set, so counting is
// unlimited unless a test assigns `budget` before feeding the scan.
GraphFileScan new_scan(SourceKind kind = SourceKind::GraphMl) {
  return GraphFileScan(kind, std::make_shared<core::CancelFlag>(false));
}

// This has to return void, because ASSERT_TRUE returns from the enclosing function without a
// value. A failure ends this helper only; the calling test carries on.
void add_nodes(GraphFileScan& s, std::initializer_list<std::string_view> ids) {
  for (auto id : ids) ASSERT_TRUE(s.node(id, {}, std::nullopt));
}

// The direction mark is 0 for undirected, 1 for directed and 2 for an edge that does not say. The
// endpoints are fixed and need not be declared as nodes, since the scan does not look them up.
void add_edge(GraphFileScan& s, std::uint8_t direction, std::optional<std::string_view> id = std::nullopt,
              std::vector<Attr> attrs = {}) {
  ASSERT_TRUE(s.edge("a", "b", id, attrs, direction));
}

Texts names(std::vector<store::FieldDef> const& fields) {
  Texts out;
  for (auto const& f : fields) out.push_back(f.name);
  return out;
}

TEST(SettleGraphFileScan, DirectionFromRequestStatementMarksOrFormat) {
  struct Case {
    SourceKind kind;
    std::optional<bool> declared;
    std::vector<std::uint8_t> marks;
    std::optional<bool> requested;
    bool directed;
    std::string reason;
  };
  // The rows fix an order of precedence. A request beats everything; then marks, if every edge
  // carries the same one, beat even a contrary declaration; then comes the declaration; then marks
  // of one sort beside unmarked edges. Marks of both sorts with no declaration, as in {0, 1}, say
  // nothing, and the format's default applies: directed for GraphML and GEXF, undirected for GML.
  const Case cases[] = {
      {SourceKind::GraphMl, {}, {2, 2}, {}, true, "the file does not say; the format's default"},
      {SourceKind::Gml, {}, {2}, {}, false, "the file does not say; the format's default"},
      {SourceKind::GraphMl, false, {1, 1}, {}, true, "the file says so: every edge is marked directed"},
      {SourceKind::GraphMl, false, {1, 2}, {}, false, "the file says so: declared"},
      {SourceKind::GraphMl, true, {0, 0}, {}, false, "the file says so: every edge is marked undirected"},
      {SourceKind::Pajek, {}, {1, 2}, {}, true, "the file says so: the edges are marked directed"},
      {SourceKind::GraphMl, {}, {0, 2}, {}, false, "the file says so: the edges are marked undirected"},
      {SourceKind::Gexf, {}, {0, 1}, {}, true, "the file does not say; the format's default"},
      {SourceKind::GraphMl, true, {0, 1}, false, false, "as requested"},
  };
  for (auto const& c : cases) {
    auto s = new_scan(c.kind);
    if (c.declared) {
      s.declare_directed(*c.declared, "declared");
      // Only the row declared false with marks {1, 2} can show a later statement winning; in the
      // other declared rows the marks or the request decide.
      s.declare_directed(!*c.declared, "ignored: only the first statement counts");
    }
    for (auto m : c.marks) add_edge(s, m);
    settle_graph_file_scan(s, c.requested);
    EXPECT_EQ(s.directed, c.directed) << c.reason;
    EXPECT_EQ(s.direction_reason, c.reason);
  }
  // Two of the three edges are marked directed, yet the request for undirected wins over the
  // majority. The note gives both counts so that the loss of direction is visible.
  auto mixed = new_scan();
  add_edge(mixed, 0);
  add_edge(mixed, 1);
  add_edge(mixed, 1);
  settle_graph_file_scan(mixed, false);
  EXPECT_EQ(mixed.settled_notes, (Texts{"the file mixes 2 directed and 1 undirected edges; all are stored as undirected"}));
}

TEST(SettleGraphFileScan, IdTypeIsSignedIntegerOnlyForCanonicalIntegers) {
  struct Case {
    std::initializer_list<std::string_view> ids;
    store::IdType type;
  };
  // One ID that is not a canonical integer makes the whole column text. As an integer "007" would
  // lose its zeros and could no longer be told from "7".
  const Case cases[] = {
      {{"1", "2", "x"}, store::IdType::Utf8},
      {{"1", "-2", "3"}, store::IdType::I64},
      {{"1", "007"}, store::IdType::Utf8},
      {{"1", " 5"}, store::IdType::Utf8},  // would pass the trimmed test, but the key is made as written
  };
  for (auto const& c : cases) {
    auto s = new_scan();
    add_nodes(s, c.ids);
    settle_graph_file_scan(s, std::nullopt);
    EXPECT_EQ(s.id_type, c.type);
  }
}

TEST(SettleGraphFileScan, PositionsFromReaderOrFromXAndYAttributes) {
  // Positions are all or nothing: with three of five nodes placed they are switched off, and the
  // note gives both counts.
  auto partial = new_scan();
  for (int i = 0; i < 5; ++i) {
    std::optional<Position> p;
    if (i < 3) p = Position{1.0 * i, 2.0};
    ASSERT_TRUE(partial.node(std::to_string(i), {}, p));
  }
  settle_graph_file_scan(partial, std::nullopt);
  EXPECT_FALSE(partial.positions_on);
  EXPECT_EQ(partial.settled_notes, (Texts{"3 of 5 nodes have a position, so positions are not imported"}));

  // The reader passes no position here, but each node has numeric x and y. Those two become the
  // position and leave the property list, so only `size` remains a column.
  auto from_attrs = new_scan();
  for (int i = 0; i < 3; ++i) {
    std::vector<Attr> attrs = {{"x", std::to_string(i), ValueKind::Plain},
                               {"y", "1.5", ValueKind::Plain},
                               {"size", "2", ValueKind::Plain}};
    ASSERT_TRUE(from_attrs.node(std::to_string(i), attrs, std::nullopt));
  }
  settle_graph_file_scan(from_attrs, std::nullopt);
  EXPECT_TRUE(from_attrs.positions_on);
  EXPECT_EQ(names(from_attrs.node_keys.properties), (Texts{"size"}));

  // Node b has no y, so the pair cannot serve as positions. Both attributes then stay ordinary
  // columns, and the values that are present are not lost.
  auto one_missing = new_scan();
  ASSERT_TRUE(one_missing.node("a", std::vector<Attr>{{"x", "1"}, {"y", "1"}}, std::nullopt));
  ASSERT_TRUE(one_missing.node("b", std::vector<Attr>{{"x", "1"}}, std::nullopt));
  settle_graph_file_scan(one_missing, std::nullopt);
  EXPECT_FALSE(one_missing.positions_on);
  EXPECT_EQ(names(one_missing.node_keys.properties), (Texts{"x", "y"}));
}

TEST(SettleGraphFileScan, PropertiesFromKeyTables) {
  auto s = new_scan();
  s.declare_key(false, "k1", "score", PropType::of(PropKind::I64), "5");
  // A second key with the name `score` is a separate column, and it is renamed to `score_2`
  // because the first already holds the name.
  s.declare_key(false, "k2", "score", std::nullopt, std::nullopt);
  // No node sets this key, yet its declaration alone creates a column. Compare `@hidden` below,
  // which is equally unset and gets none.
  s.declare_key(false, "unused", "unused", PropType::of(PropKind::Bool), "nope");
  s.declare_key(false, "@hidden", "hidden", std::nullopt, std::nullopt);
  // The key is declared for edges, but node n1 sets it too. It therefore ends up in both tables:
  // among the nodes because it was used, among the edges because it was declared.
  s.declare_key(true, "eonly", "eonly", std::nullopt, std::nullopt);
  // The value "yes" on n1 is not a boolean, so the declared type gives way to text and a note
  // records the contradiction.
  s.declare_key(false, "b", "flag", PropType::of(PropKind::Bool), std::nullopt);
  s.declare_key(false, "k1", "renamed?", std::nullopt, "6");  // keeps type and name, replaces the default
  ASSERT_TRUE(s.node("n1", std::vector<Attr>{{"k1", "1"}, {"k2", "a"}, {"eonly", "z"}, {"b", "yes"}}, std::nullopt));
  ASSERT_TRUE(s.node("n2", std::vector<Attr>{{"name", "N", ValueKind::Quoted}}, std::nullopt));
  settle_graph_file_scan(s, std::nullopt);

  // Declared keys come first in the order of declaration; `eonly` and `name`, which have no node
  // declaration, follow in the order in which nodes first used them. The indexes below rely on
  // that order.
  auto const& props = s.node_keys.properties;
  EXPECT_EQ(names(props), (Texts{"score", "score_2", "unused", "flag", "eonly", "name"}));
  EXPECT_EQ(props[0].type.kind, PropKind::I64);
  EXPECT_EQ(props[2].type.kind, PropKind::Bool);
  EXPECT_EQ(props[3].type.kind, PropKind::Utf8);
  // Declaring k1 again replaced its default 5 with "6". The result is an integer value, not text,
  // because the type from the first declaration still applies.
  EXPECT_EQ(s.node_keys.default_row[0], store::PropValue(store::PropValue::I64{6}));
  EXPECT_TRUE(s.node_keys.default_row[2].is_null());  // a default that does not convert is dropped
  EXPECT_EQ(s.settled_notes, (Texts{"node attribute `flag` is declared bool but holds other values, so it is utf8"}));
  EXPECT_EQ(s.label_property, "name");
  EXPECT_EQ(names(s.edge_keys.properties), (Texts{"eonly"}));
}

TEST(SettleGraphFileScan, EdgeIdsLabelAndWeight) {
  struct Case {
    std::vector<std::optional<std::string_view>> ids;
    bool keep;
    Texts notes;
  };
  // Edge IDs are kept only if every edge has one and none repeats. If some would be discarded, a
  // note says why; edges with no IDs at all lose nothing, so that row expects no note.
  const Case cases[] = {
      {{"e1", "e2"}, true, {}},
      {{"e1", std::nullopt}, false, {"only some edges have IDs, so edges get generated IDs"}},
      {{"e1", "e1", "e2"}, false, {"edge IDs repeat (multigraph keys), so edges get generated IDs"}},
      {{std::nullopt}, false, {}},
  };
  for (auto const& c : cases) {
    auto s = new_scan();
    for (auto id : c.ids) add_edge(s, 2, id);
    settle_graph_file_scan(s, std::nullopt);
    EXPECT_EQ(s.keep_edge_ids, c.keep);
    EXPECT_EQ(s.settled_notes, c.notes);
  }

  struct Weight {
    std::optional<PropType> declared;
    std::string value;
    bool role;
  };
  // A column named `weight` takes the role from its values when its type is undeclared, so "3" and
  // "2.5" qualify and "heavy" does not. A column declared F32 is passed over even though 1.5 is a
  // number.
  const Weight weights[] = {
      {PropType::of(PropKind::F32), "1.5", false},
      {std::nullopt, "3", true},
      {std::nullopt, "2.5", true},
      {std::nullopt, "heavy", false},
  };
  for (auto const& w : weights) {
    auto s = new_scan();
    s.declare_key(true, "w", "weight", w.declared, std::nullopt);
    add_edge(s, 2, std::nullopt, {{"w", w.value}});
    settle_graph_file_scan(s, std::nullopt);
    EXPECT_EQ(s.weight_property.has_value(), w.role) << w.value;
  }

  // The choice does not follow attribute order: `title` comes first on the node, yet `name` is
  // preferred to it.
  auto labels = new_scan();
  ASSERT_TRUE(labels.node("a", std::vector<Attr>{{"title", "t"}, {"label", "1"}, {"name", "n"}}, std::nullopt));
  settle_graph_file_scan(labels, std::nullopt);
  EXPECT_EQ(labels.label_property, "name");  // "label" holds integers here
}

TEST(GraphFileScan, RejectsMissingIdsAndStopsWhenCancelled) {
  // The messages count from one. "a" was accepted as node 1, so the empty ID belongs to node 2,
  // while no edge has been accepted yet, so the failing one is edge 1.
  auto s = new_scan();
  ASSERT_TRUE(s.node("a", {}, std::nullopt));
  auto bad = s.node("", {}, std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "validation error: node 2 has no ID");
  auto bad_edge = s.edge("a", "", std::nullopt, {}, 2);
  ASSERT_FALSE(bad_edge);
  EXPECT_EQ(bad_edge.error().display(), "validation error: edge 1 lacks a source or target");

  // The flag is already set, but the scan looks at it only at intervals, which is why 65536 nodes
  // are counted first. The loop limit must stay above that number or the cancellation would not be
  // seen. Repeating "n" is harmless here, since the scan does not check for duplicates.
  auto cancel = std::make_shared<core::CancelFlag>(true);
  GraphFileScan c(SourceKind::GraphMl, cancel);
  core::Status status;
  for (int i = 0; i < 70000 && status; ++i) status = c.node("n", {}, std::nullopt);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().is(core::CoreError::Kind::Cancelled));
  EXPECT_EQ(c.node_count, 65536u);
}

TEST(GraphFileScanBudget, CountingStopsOnceTheIdsCouldNotBeReserved) {
  auto scan = new_scan(SourceKind::Pajek);
  // The budget must be in place before the first node is fed, because the scan tests its growing
  // count against it while counting. The loop would otherwise run through all 4 million IDs.
  scan.budget = core::MemoryBudget(8ull << 20);
  core::Status status;
  std::string id;
  for (std::uint64_t i = 1; i <= 4'000'000 && status; ++i) {
    id = std::to_string(i);
    status = scan.node(id, {}, std::nullopt);
  }
  ASSERT_FALSE(status) << "8 MiB cannot hold the IDs of 4 million nodes";
  EXPECT_EQ(status.error().kind(), core::CoreError::Kind::AdmissionRefused) << "the sink's own refusal";
  // 8 MiB spread over a million nodes is about 8.4 bytes each, so this bound holds as long as a
  // node is reckoned to cost more than that.
  EXPECT_LT(scan.node_count, 1'000'000u) << "counting stops near what the budget holds";
  // Testing whether the IDs would fit must not keep a reservation, or the amount would still be
  // missing from the budget when the real allocation asks for it.
  EXPECT_EQ(scan.budget->reserved(), 0u) << "the check holds nothing";

  // Without a budget (the preview) everything is counted.
  auto preview = new_scan(SourceKind::Pajek);
  for (std::uint64_t i = 1; i <= 200'000; ++i) ASSERT_TRUE(preview.node(std::to_string(i), {}, std::nullopt));
}

TEST(GraphFileScanBudget, DeclaredButUnlistedVerticesAreRefusedBeforeTheyAreCounted) {
  // Three lines that declare 400 million vertices: the budget check sees the
  // whole declared count at once rather than after millions of single counts.
  TempDir dir;
  // Vertex 7 is the only one with a line of its own, so it is counted as it is read. The other
  // 399,999,999 exist only through the number in the header.
  auto const path = dir.write("declared.net", "*Vertices 400000000\n7 \"seven\"\n*Edges\n7 9\n");
  auto scan = new_scan(SourceKind::Pajek);
  scan.budget = core::MemoryBudget(8ull << 20);
  auto status = graph_file_reader(SourceKind::Pajek)(path, {}, scan, {});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind(), core::CoreError::Kind::AdmissionRefused);
  EXPECT_EQ(scan.node_count, 1u) << "only the listed vertex was counted";

  // Within the budget the unlisted vertices are still added, once each.
  auto const small = dir.write("small.net", "*Vertices 5\n2 b\n*Arcs\n1 5\n");
  // Of the five declared vertices only 2 has a line, and the arc names 1 and 5. The total must
  // still be 5: being named by an arc does not add a vertex a second time.
  auto fits = new_scan(SourceKind::Pajek);
  fits.budget = core::MemoryBudget(8ull << 20);
  ASSERT_TRUE(graph_file_reader(SourceKind::Pajek)(small, {}, fits, {}));
  EXPECT_EQ(fits.node_count, 5u);
  EXPECT_EQ(fits.edge_count, 1u);
}

// ---- Whole imports ------------------------------------------------------------

struct Imported {
  ImportReport report;
  store::DatasetHandle dataset;
};

// The bundle is placed beside the source as `<name>.bundle`, a path that the failure tests rebuild
// to check that nothing was left. The dataset is reopened from disk, so the comparisons see stored
// data. A failed import and a failed open come back through the same error, to be told apart by
// its text.
core::Result<Imported> import_text(TempDir const& dir, std::string const& name, std::string_view text,
                                   SourceKind kind, ImportOptions options = {}) {
  auto path = dir.write(name, text);
  auto dest = dir.path() / (name + ".bundle");
  auto report = import_graph_file(path, kind, dest, options);
  if (!report) return std::unexpected(report.error());
  auto ds = store::open_dataset(dest);
  if (!ds) return std::unexpected(ds.error());
  return Imported{std::move(*report), *ds};
}

// Lists the IDs in row order, which is the order the column comparisons depend on. Integer IDs are
// given as text as well, so one expected list serves either ID type.
Texts node_ids(store::Dataset const& ds) {
  Texts out;
  for (std::uint32_t i = 0; i < ds.node_count(); ++i) out.push_back(store::node_id_text(ds, i));
  return out;
}

// Problems come back as ordinary text, either `<no field>` or the error's display, so that a
// comparison fails with a readable value. A null is shown as "null" and cannot be told here from a
// text value of that spelling. The caller supplies the row count.
Texts column(store::PropertyTable const& table, std::string_view field, std::uint64_t rows) {
  auto const& fields = table.fields();
  auto it = std::find_if(fields.begin(), fields.end(), [&](auto const& f) { return f.name == field; });
  if (it == fields.end()) return {"<no field>"};
  // The lookup takes explicit row numbers, so reading a whole column means passing 0 to rows - 1.
  std::vector<std::uint64_t> idx(rows);
  for (std::uint64_t i = 0; i < rows; ++i) idx[i] = i;
  auto values = store::property_values_for_rows(table, static_cast<std::size_t>(it - fields.begin()), idx);
  if (!values) return {values.error().display()};
  Texts out;
  for (auto const& [row, text] : *values) out.push_back(text.value_or("null"));
  return out;
}

// Each gap in this graph has a purpose. Node a has no age, so the default 30 must fill it; edge e2
// has no weight; and node c is named only as the target of e2, so it has no attributes and no
// position.
constexpr std::string_view kGraphml = R"(<?xml version="1.0" encoding="UTF-8"?>
<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
  <key id="d0" for="node" attr.name="name" attr.type="string"/>
  <key id="d1" for="node" attr.name="age" attr.type="int"><default>30</default></key>
  <key id="w" for="edge" attr.name="weight" attr.type="double"/>
  <key id="px" for="node" attr.name="x" attr.type="double"/>
  <key id="py" for="node" attr.name="y" attr.type="double"/>
  <graph edgedefault="undirected">
    <node id="a"><data key="d0">Ann</data><data key="px">0</data><data key="py">0</data></node>
    <node id="b"><data key="d0">Bob</data><data key="d1">41</data><data key="px">3</data><data key="py">4</data></node>
    <edge id="e1" source="a" target="b"><data key="w">2.5</data></edge>
    <edge id="e2" source="b" target="c"/>
  </graph>
</graphml>)";

TEST(ImportGraphFile, GraphmlWithAttributesWeightsEdgeIdsAndPlaceholders) {
  TempDir dir;
  auto got = import_text(dir, "people.graphml", kGraphml, SourceKind::GraphMl);
  ASSERT_TRUE(got) << got.error().display();
  auto const& ds = *got->dataset;
  EXPECT_FALSE(ds.directed());
  EXPECT_EQ(node_ids(ds), (Texts{"a", "b", "c"}));
  EXPECT_EQ(column(ds.node_props(), "name", 3), (Texts{"Ann", "Bob", "null"}));
  // The default applies to a, which is listed without an age, but not to c. A node known only as
  // an edge endpoint gets null, as if nothing had been said about it.
  EXPECT_EQ(column(ds.node_props(), "age", 3), (Texts{"30", "41", "null"}));
  // The scan took x and y as positions because both listed nodes have them, so they are not
  // columns, even though the layout is dropped later on account of c.
  EXPECT_EQ(column(ds.node_props(), "x", 3), (Texts{"<no field>"}));
  EXPECT_EQ(store::edge_id_text(ds, 0), "e1");
  ASSERT_TRUE(ds.weight());
  EXPECT_EQ((*ds.weight())[0], 2.5f);
  EXPECT_EQ(ds.manifest().name, "people");
  EXPECT_EQ(ds.manifest().nodes.label_field, "name");
  EXPECT_EQ(got->report.format, "GraphML");
  EXPECT_FALSE(got->report.layout);  // the placeholder c has no position
  // The whole list is compared, so both the wording and the order of the notes are fixed here:
  // direction first, then columns, weight and repairs, and the totals last.
  EXPECT_EQ(got->report.notes, (Texts{
                                   "GraphML: undirected graph (the file says so: edgedefault=\"undirected\")",
                                   "node attributes: name (utf8), age (int64)",
                                   "edge attributes: weight (float64)",
                                   "edge weight: `weight` (strength)",
                                   "1 node appears only as edge endpoints; it was added without attributes",
                                   "1 node has no position, so the positions were not stored as a layout",
                                   "3 nodes, 2 edges (0 self-loops, 0 duplicate edges)",
                               }));
}

TEST(ImportGraphFile, PositionsBecomeTheActiveImportedLayout) {
  TempDir dir;
  const std::string gml =
      "graph [ node [ id 1 label \"A\" graphics [ x 0 y 0 ] ] node [ id 2 graphics [ x 1.5 y -2 ] ]\n"
      "edge [ source 1 target 2 weight 3 ] ]";
  ImportOptions options;
  options.name = "drawn";
  // The source is compressed, and the first note must say so. The kind passed in is still plain
  // GML: compression is not a kind of its own.
  auto got = import_text(dir, "drawn.gml.gz", testing::gzip_member(gml), SourceKind::Gml, options);
  ASSERT_TRUE(got) << got.error().display();
  auto const& ds = *got->dataset;
  EXPECT_EQ(got->report.layout, "imported");
  EXPECT_EQ(store::read_active_slot(ds), "imported");
  // Reads the layout back from the bundle. Row 1 is node 2, and its coordinates 1.5 and -2 must
  // come back without scaling or a flipped y axis; both are exact in a float, so plain equality
  // works.
  auto slot = store::load_layout_slot(ds, "imported");
  ASSERT_TRUE(slot);
  ASSERT_EQ(slot->positions.size(), 2u);
  EXPECT_EQ(slot->positions[1][0], 1.5f);
  EXPECT_EQ(slot->positions[1][1], -2.0f);
  EXPECT_EQ(ds.manifest().name, "drawn");
  EXPECT_EQ(node_ids(ds), (Texts{"1", "2"}));
  EXPECT_EQ(got->report.notes.front(), "GML, gzip: undirected graph (the file does not say; the format's default)");
  EXPECT_NE(std::find(got->report.notes.begin(), got->report.notes.end(),
                      "node positions stored as the layout `imported`"),
            got->report.notes.end());
}

TEST(ImportGraphFile, PajekMixedSectionsKeepEveryDeclaredVertex) {
  TempDir dir;
  // Only vertex 1 has a line, and vertex 4 appears in no arc or edge, yet all four become nodes
  // because the header declares them. The second link has no weight, which must be stored as null
  // and not as a default number.
  auto got = import_text(dir, "net.net", "*Vertices 4\n1 \"one\"\n*Arcs\n1 2 0.5\n*Edges\n2 3\n", SourceKind::Pajek);
  ASSERT_TRUE(got) << got.error().display();
  auto const& ds = *got->dataset;
  // One arc and one edge contradict each other, and no request settles it, so the graph ends up
  // directed. The undirected link 2-3 is then stored as directed too, which the note below makes
  // known.
  EXPECT_TRUE(ds.directed());
  EXPECT_EQ(node_ids(ds), (Texts{"1", "2", "3", "4"}));
  EXPECT_EQ(column(ds.node_props(), "label", 4), (Texts{"one", "null", "null", "null"}));
  EXPECT_EQ(column(ds.edge_props(), "weight", 2), (Texts{"0.5", "null"}));
  EXPECT_NE(std::find(got->report.notes.begin(), got->report.notes.end(),
                      "the file mixes 1 directed and 1 undirected edges; all are stored as directed"),
            got->report.notes.end());
}

TEST(ImportGraphFile, FailuresAreWrappedWithPathAndKindAndLeaveNoBundle) {
  struct Case {
    std::string name;
    std::string text;
    SourceKind kind;
    std::string display;  // with <path> standing for the source path
  };
  const Case cases[] = {
      {"empty.graphml", "<graphml><graph/></graphml>", SourceKind::GraphMl,
       "validation error: <path> (read as GraphML) has no nodes and no edges"},
      {"bad.graphml", "<graphml><graph><node/></graph></graphml>", SourceKind::GraphMl,
       "validation error: <path> (read as GraphML): node 1 has no ID"},
      {"root.gexf", "<graphml/>", SourceKind::Gexf,
       "format error: <path> (read as GEXF): <path>: the root element is not <gexf>"},
      // A repeat is placed by the line its record begins on in every reader,
      // whatever the lines before it hold (a declaration over several lines,
      // a comment, CRLF line ends, an element that runs over lines).
      {"twice.graphml",
       "<graphml>\n<key id='w' for='edge'\n attr.name='w' attr.type='double'/>\n<graph>\n<!-- a\ncomment -->\n"
       "<node id='a'/><node id='b'/>\n<node\n id='a'/>\n</graph></graphml>",
       SourceKind::GraphMl,
       "validation error: <path> (read as GraphML): node record on line 8: node ID `a` is declared twice"},
      {"twice.gexf", "<gexf>\r\n<graph>\r\n<nodes>\r\n<node id='a'>\r\n</node>\r\n<node id='a'/>\r\n</nodes></graph></gexf>",
       SourceKind::Gexf, "validation error: <path> (read as GEXF): node record on line 6: node ID `a` is declared twice"},
      {"twice.gml", "graph [\n  # a comment\n  node [ id 1 ]\n  node [\n    id 1\n  ]\n]", SourceKind::Gml,
       "validation error: <path> (read as GML): node record on line 4: node ID `1` is declared twice"},
      {"limit.net", "*Vertices 4294967296\n", SourceKind::Pajek,
       "limit exceeded: <path>:1: *Vertices 4294967296 exceeds the node limit (4294967295)"},
  };
  TempDir dir;
  for (auto const& c : cases) {
    auto got = import_text(dir, c.name, c.text, c.kind);
    ASSERT_FALSE(got) << c.name;
    std::string expected = c.display;
    const std::string path = core::path_text(dir.path() / c.name);
    // Replaces each occurrence and not just the first, since the GEXF case has the path twice. The
    // 6 is the length of `<path>`.
    for (auto at = expected.find("<path>"); at != std::string::npos; at = expected.find("<path>"))
      expected.replace(at, 6, path);
    EXPECT_EQ(got.error().display(), expected);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / (c.name + ".bundle"))) << c.name;
  }
}

TEST(ImportGraphFile, DeclaredIntegerHoldingRealsWidensWithANote) {
  TempDir dir;
  // A single 2.5 is enough to turn the declared int64 column into float64. The 1 of node a is
  // stored as a real as well but still prints as "1", so the shown values alone would not reveal
  // the change; the note does.
  auto got = import_text(dir, "widen.graphml",
                         "<graphml><key id='k' for='node' attr.name='n' attr.type='int'/><graph>"
                         "<node id='a'><data key='k'>1</data></node><node id='b'><data key='k'>2.5</data></node>"
                         "</graph></graphml>",
                         SourceKind::GraphMl);
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(column(got->dataset->node_props(), "n", 2), (Texts{"1", "2.5"}));
  EXPECT_NE(std::find(got->report.notes.begin(), got->report.notes.end(),
                      "node attribute `n` is declared int64 but holds other values, so it is float64"),
            got->report.notes.end());
}

// A declared boolean holds 1 and 0 (as graph-tool writes them, which XML
// Schema allows) or true and false in any letter case; other words make it
// text with the contradiction note.
TEST(ImportGraphFile, DeclaredBooleansAcceptOneZeroAndAnyCase) {
  TempDir dir;
  auto tool = import_graph_file(std::filesystem::path(ORBEL_TEST_DATA) / "import" / "graph-tool-bool.graphml",
                                SourceKind::GraphMl, dir.path() / "tool.bundle", {});
  ASSERT_TRUE(tool) << tool.error().display();
  auto ds = store::open_dataset(dir.path() / "tool.bundle");
  ASSERT_TRUE(ds);
  EXPECT_EQ(column((*ds)->node_props(), "active", 3), (Texts{"true", "false", "true"}));
  EXPECT_EQ(column((*ds)->edge_props(), "strong", 2), (Texts{"false", "true"}));
  // A contradiction note contains the word "declared", so its absence shows that the 1 and 0
  // values were accepted as booleans and did not merely happen to look right.
  for (auto const& note : tool->notes) EXPECT_EQ(note.find("declared"), std::string::npos) << note;

  struct Case {
    std::string a, b;
    Texts stored;
    bool contradicted;
  };
  // Blanks around a word and its letter case do not matter, so " TRUE " is true. One foreign word
  // turns the whole column into text: beside "yes" the 0 stays "0" and does not become "false". A
  // 2 is no boolean either, although it is a number.
  std::vector<Case> const cases{
      {"1", "0", {"true", "false"}, false},
      {" TRUE ", "faLse", {"true", "false"}, false},
      {"True", "0", {"true", "false"}, false},
      {"yes", "0", {"yes", "0"}, true},
      {"2", "1", {"2", "1"}, true},
  };
  int i = 0;
  for (auto const& c : cases) {
    // The counter gives each case a file name of its own, and with it a bundle of its own.
    auto got = import_text(dir, fmt::format("b{}.graphml", i++),
                           "<graphml><key id='k' for='node' attr.name='f' attr.type='boolean'/><graph>"
                           "<node id='a'><data key='k'>" + c.a + "</data></node><node id='b'><data key='k'>" + c.b +
                               "</data></node></graph></graphml>",
                           SourceKind::GraphMl);
    ASSERT_TRUE(got) << c.a << ": " << got.error().display();
    EXPECT_EQ(column(got->dataset->node_props(), "f", 2), c.stored) << c.a;
    bool const noted = std::find(got->report.notes.begin(), got->report.notes.end(),
                                 "node attribute `f` is declared bool but holds other values, so it is utf8") !=
                       got->report.notes.end();
    EXPECT_EQ(noted, c.contradicted) << c.a;
  }
}

TEST(ImportGraphFile, DeclaredIntegersPastTheirRangeWidenAndKeepEveryValue) {
  // A declared int whose values pass the signed range is still a valid file:
  // the column becomes uint64 when every value fits, text when the values
  // are integers no 64-bit type holds (each kept exact), else float64.
  struct Case {
    std::string values;  // data elements of node a, then b
    std::string note_tail;
    Texts shown;
  };
  // The first value is 2^64 - 1, the largest that uint64 holds. The second is an integer past that
  // range, which float64 would round, so the column becomes text. The third is written as a real,
  // so no exact integer is at stake and float64 will do. Node b's 7 reads the same in each of the
  // three types.
  const Case cases[] = {
      {"<data key='k'>18446744073709551615</data>", "other values, so it is uint64", {"18446744073709551615", "7"}},
      {"<data key='k'>99999999999999999999</data>",
       "integers that no one 64-bit integer type holds, so it is text, which keeps every value exact",
       {"99999999999999999999", "7"}},
      {"<data key='k'>2.5e30</data>", "other values, so it is float64", {"2500000000000000000000000000000", "7"}},
  };
  TempDir dir;
  for (auto const& c : cases) {
    // The name is the same in each round, so later cases import to a destination where the
    // previous bundle already stands.
    auto got = import_text(dir, "wide.graphml",
                           "<graphml><key id='k' for='node' attr.name='n' attr.type='int'/><graph>"
                           "<node id='a'>" + c.values + "</node><node id='b'><data key='k'>7</data></node>"
                           "<edge source='a' target='b'/></graph></graphml>",
                           SourceKind::GraphMl);
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(column(got->dataset->node_props(), "n", 2), c.shown);
    const std::string note = "node attribute `n` is declared int64 but holds " + c.note_tail;
    EXPECT_NE(std::find(got->report.notes.begin(), got->report.notes.end(), note), got->report.notes.end())
        << ::testing::PrintToString(got->report.notes);
  }
}

TEST(ImportGraphFile, ScanReservesTheSinkFromTheBudgetBeforeAllocating) {
  TempDir dir;
  ImportOptions options;
  // 1 MiB for 200,000 nodes leaves about five bytes per node, too little for the sink's tables.
  // The file itself is a single short line, so its size gives no warning of the need.
  options.budget = core::MemoryBudget(1u << 20);
  auto got = import_text(dir, "big.net", "*Vertices 200000\n", SourceKind::Pajek, options);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is(core::CoreError::Kind::AdmissionRefused)) << got.error().display();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "big.net.bundle"));
}

// Declared keys are columns, and columns are memory: a two-node file that
// declares thousands of keys is refused by the budget before the columns
// exist, with nothing left beside the destination.
TEST(ImportGraphFile, ManyDeclaredKeysAreChargedToTheBudget) {
  TempDir dir;
  std::string text = "<graphml>";
  // Only k0 is ever set, on one node; the other 19,999 keys are columns purely because they are
  // declared. With 4 MiB there are about 209 bytes for each column.
  for (int i = 0; i < 20'000; ++i) text += fmt::format("<key id='k{0}' for='node' attr.name='k{0}' attr.type='double'/>", i);
  text += "<graph><node id='a'><data key='k0'>1</data></node><node id='b'/><edge source='a' target='b'/></graph></graphml>";
  ImportOptions options;
  options.budget = core::MemoryBudget(4u << 20);
  auto got = import_text(dir, "keys.graphml", text, SourceKind::GraphMl, options);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is(core::CoreError::Kind::AdmissionRefused)) << got.error().display();
  // Only the start of the message is compared, which leaves the number of bytes free to change
  // with the layout of the tables.
  EXPECT_TRUE(got.error().text().starts_with("a table of 20000 node properties needs ")) << got.error().display();
  std::vector<std::string> left;
  // Lists the whole directory instead of testing for the bundle alone, so a half-built temporary
  // directory beside the destination would be noticed too.
  for (auto const& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, (Texts{"keys.graphml"}));
  // With room for them, the same file imports.
  options.budget = core::MemoryBudget(1u << 30);
  // The first attempt left no bundle, so the same name can be used again. The column count shows
  // that keys without a value are kept as well.
  auto fits = import_text(dir, "keys.graphml", text, SourceKind::GraphMl, options);
  ASSERT_TRUE(fits) << fits.error().display();
  EXPECT_EQ(fits->dataset->node_props().fields().size(), 20'000u);
}

TEST(ImportGraphFile, IdsWithBlanksStayTextAsWritten) {
  TempDir dir;
  // The edge names its source with the same leading blank. If either side were trimmed, the two
  // spellings would no longer match, and a third node would appear as an endpoint without a
  // record.
  auto got = import_text(dir, "blank.graphml",
                         "<graphml><graph><node id=' 5'/><node id='6'/><edge source=' 5' target='6'/></graph></graphml>",
                         SourceKind::GraphMl);
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(node_ids(*got->dataset), (Texts{" 5", "6"}));
}

TEST(ImportGraphFile, CancelledImportStopsWithoutWrapping) {
  TempDir dir;
  ImportOptions options;
  // The flag is set before the import starts. The file declares 70,000 vertices because the scan
  // looks at the flag only every so often, and a graph below 65,536 nodes might be counted without
  // meeting a check.
  options.cancel->store(true);
  auto got = import_text(dir, "c.net", "*Vertices 70000\n", SourceKind::Pajek, options);
  ASSERT_FALSE(got);
  // The text is the bare word, without the path and format that other failures carry: stopping on
  // request says nothing about the file.
  EXPECT_EQ(got.error().display(), "cancelled");
}

TEST(PreviewGraphFile, ScanAloneDescribesTheFile) {
  TempDir dir;
  auto path = dir.write("p.graphml", kGraphml);
  // The preview runs the scan without building a bundle, so its answers come from listed records
  // alone. It takes the cancel flag as a pointer, and null means that there is none.
  auto p = preview_graph_file(path, SourceKind::GraphMl, nullptr);
  ASSERT_TRUE(p) << p.error().display();
  EXPECT_EQ(p->direction_reason, "the file says so: edgedefault=\"undirected\"");
  EXPECT_EQ(p->node_properties, (std::vector<std::pair<std::string, std::string>>{{"name", "utf8"}, {"age", "int64"}}));
  EXPECT_EQ(p->id_type, "utf8");
  EXPECT_EQ(p->label_property, "name");
  EXPECT_EQ(p->weight_property, "weight");
  // The full import of this same text gives three nodes. Node c is known only as an edge endpoint,
  // and the scan does not resolve endpoints, so the preview counts two.
  EXPECT_EQ(p->nodes, 2u);
  EXPECT_EQ(p->edges, 2u);
  EXPECT_FALSE(p->gzip);
  // Both listed nodes have x and y, so the preview announces positions. The full import later
  // drops the layout because c has none, so this value is a forecast and not a promise.
  EXPECT_TRUE(p->positions);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "p.graphml.bundle"));
}

// ---- Imported layout ----------------------------------------------------------

TEST(StoreImportedLayout, RefusesUnusablePositionsWithANote) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<NodePosition> positions;
    std::string note;
  };
  // Most of these nodes share one point. Node 0 is moved elsewhere so that the list does not fall
  // under the "same position" rule, and the three NaN entries are then the only reason for
  // refusal.
  std::vector<NodePosition> many(1000, NodePosition{1, 2});
  many[5] = many[17] = many[999] = NodePosition{kNaN, kNaN};
  many[0] = NodePosition{0, 0};
  // A position counts as missing if either coordinate is not finite, so one infinite x is enough,
  // and the note then uses the singular. Two nodes on the same point are refused because such a
  // layout would show nothing.
  const Case cases[] = {
      {{{0, 0}, {0, 0}}, "every node has the same position, so it was not stored as a layout"},
      {many, "3 nodes have no position, so the positions were not stored as a layout"},
      {{{0, INFINITY}, {1, 1}}, "1 node has no position, so the positions were not stored as a layout"},
  };
  TempDir dir;
  for (auto const& c : cases) {
    // The path does not exist, yet the note speaks of the positions. They are thus judged before
    // the dataset is opened; in the other order the note would be about the failed opening.
    auto out = store_imported_layout(dir.path() / "never-opened", c.positions, "f.gml");
    EXPECT_FALSE(out.slot);
    EXPECT_EQ(out.note, c.note);
  }
  // These positions are acceptable, as a difference in y alone suffices, so the call goes on to
  // open the dataset and fails there. The failure comes back as a note without a slot, not as an
  // error, so it need not undo an import.
  auto unopened = store_imported_layout(dir.path() / "missing", std::vector<NodePosition>{{0, 0}, {0, 5}}, "f.gml");
  EXPECT_FALSE(unopened.slot);
  ASSERT_TRUE(unopened.note);
  EXPECT_TRUE(unopened.note->starts_with("positions not stored: ")) << *unopened.note;
}

// Integers that no one 64-bit type holds (a negative one beside ones past
// the int64 range, or ones past 2^64) stay distinct, as text, with a note, in
// every graph-file reader; as float64 the neighbours would become one value.
TEST(ImportGraphFile, IntegersNoOne64BitTypeHoldsStayDistinctAsText) {
  struct Case {
    char const* name;
    SourceKind kind;
    std::string text;
    Texts shown;
    std::string note;
    bool edges = false;  // the column is the links'
  };
  // -1 needs a signed type and 2^63 needs an unsigned one, so neither int64 nor uint64 fits the
  // column. As float64, 2^63 and 2^63 + 1 would both round to the same number.
  auto const mixed = Texts{"-1", "9223372036854775808", "9223372036854775809"};
  auto const wide = Texts{"123456789012345678901234567890", "123456789012345678901234567891", "7"};
  // The notes differ only in their opening: a declared type is named along with the contradiction,
  // while an undeclared column just says what it holds. JSON and GML have no declaration, so they
  // expect the shorter form.
  std::string const undeclared =
      "node attribute `v` holds integers that no one 64-bit integer type holds, so it is text, which keeps every "
      "value exact";
  std::string const declared =
      "node attribute `v` is declared int64 but holds integers that no one 64-bit integer type holds, so it is "
      "text, which keeps every value exact";
  std::string const edge_note =
      "edge attribute `v` holds integers that no one 64-bit integer type holds, so it is text, which keeps every "
      "value exact";
  // Each case yields exactly three rows in the tested column, which the check below relies on. In
  // the links case 2^64 and 2^64 + 1 would merge as float64, and -2^63 - 1 lies just below the
  // int64 range.
  std::vector<Case> const cases{
      {"wide.json", SourceKind::NodeLinkJson,
       R"({"nodes":[{"id":"a","v":123456789012345678901234567890},{"id":"b","v":123456789012345678901234567891},)"
       R"({"id":"c","v":7}],"links":[{"source":"a","target":"b"}]})",
       wide, undeclared},
      // Links' attributes, past 2^64 and below -2^63.
      {"wide-links.json", SourceKind::NodeLinkJson,
       R"({"nodes":[{"id":"a"},{"id":"b"}],"links":[{"source":"a","target":"b","v":18446744073709551616},)"
       R"({"source":"b","target":"a","v":-9223372036854775809},{"source":"a","target":"a","v":18446744073709551617}]})",
       Texts{"18446744073709551616", "-9223372036854775809", "18446744073709551617"}, edge_note, true},
      {"mixed.json", SourceKind::NodeLinkJson,
       R"({"nodes":[{"id":"a","v":-1},{"id":"b","v":9223372036854775808},{"id":"c","v":9223372036854775809}],)"
       R"("links":[{"source":"a","target":"b"}]})",
       mixed, undeclared},
      {"mixed.gml", SourceKind::Gml,
       "graph [ node [ id 1 v -1 ] node [ id 2 v 9223372036854775808 ] node [ id 3 v 9223372036854775809 ] "
       "edge [ source 1 target 2 ] ]",
       mixed, undeclared},
      {"mixed.graphml", SourceKind::GraphMl,
       "<graphml><key id='k' for='node' attr.name='v' attr.type='long'/><graph>"
       "<node id='a'><data key='k'>-1</data></node><node id='b'><data key='k'>9223372036854775808</data></node>"
       "<node id='c'><data key='k'>9223372036854775809</data></node><edge source='a' target='b'/></graph></graphml>",
       mixed, declared},
      {"wide.graphml", SourceKind::GraphMl,
       "<graphml><key id='k' for='node' attr.name='v' attr.type='long'/><graph>"
       "<node id='a'><data key='k'>123456789012345678901234567890</data></node>"
       "<node id='b'><data key='k'>123456789012345678901234567891</data></node>"
       "<node id='c'><data key='k'>7</data></node><edge source='a' target='b'/></graph></graphml>",
       wide, declared},
      {"wide.gexf", SourceKind::Gexf,
       "<gexf><graph><attributes class='node'><attribute id='0' title='v' type='long'/></attributes><nodes>"
       "<node id='a'><attvalues><attvalue for='0' value='123456789012345678901234567890'/></attvalues></node>"
       "<node id='b'><attvalues><attvalue for='0' value='123456789012345678901234567891'/></attvalues></node>"
       "<node id='c'><attvalues><attvalue for='0' value='7'/></attvalues></node></nodes>"
       "<edges><edge source='a' target='b'/></edges></graph></gexf>",
       wide, declared},
  };
  TempDir dir;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // Through the import pipeline, which reads node-link JSON too.
    auto const dest = dir.path() / (std::string(c.name) + ".bundle");
    auto report = run_import_pipeline(File{dir.write(c.name, c.text), c.kind}, dest, ImportOptions{});
    ASSERT_TRUE(report) << report.error().display();
    auto ds = store::open_dataset(dest);
    ASSERT_TRUE(ds) << ds.error().display();
    EXPECT_EQ(column(c.edges ? (*ds)->edge_props() : (*ds)->node_props(), "v", 3), c.shown);
    EXPECT_NE(std::find(report->notes.begin(), report->notes.end(), c.note), report->notes.end())
        << ::testing::PrintToString(report->notes);
  }
}

// A missing-value word among numbers (`NA` as R and igraph write it) is a
// missing value in every graph-file reader, so a weight column keeps its
// role, with a note that counts the words; in a column of text it is a
// value. The user's --null words replace the common ones, in every column.
TEST(ImportGraphFile, MissingValueWordsAreMissingInEveryGraphFormat) {
  struct Case {
    char const* name;
    SourceKind kind;
    std::string text;
    std::optional<std::vector<std::string>> null_words;
    Texts weights, codes;
    bool weight_role;
    Texts notes;
  };
  // The word goes in three places: the code of node a and the weights of the second and third
  // edges, the last with blanks around it to check trimming. Node c has no code at all, so its
  // null does not depend on the word list.
  auto graphml = [](std::string_view missing) {
    return fmt::format(
        "<graphml><key id='w' for='edge' attr.name='weight' attr.type='double'/>"
        "<key id='c' for='node' attr.name='code' attr.type='string'/><graph>"
        "<node id='a'><data key='c'>{0}</data></node><node id='b'><data key='c'>US</data></node><node id='c'/>"
        "<edge source='a' target='b'><data key='w'>2.5</data></edge>"
        "<edge source='b' target='c'><data key='w'>{0}</data></edge>"
        "<edge source='c' target='a'><data key='w'> {0} </data></edge></graph></graphml>",
        missing);
  };
  std::string const weight_note = "edge attribute `weight`: 2 missing-value words (`NA` first) read as missing";
  // Under the common words NA is missing in the numeric weight column but stays a value in the
  // text column `code`. A list from the user applies to text too, so "-" empties the code of node
  // a. In the last case NA is no longer on the list: the weights become text, " NA " keeps its
  // blanks, and the column loses the weight role.
  std::vector<Case> const cases{
      {"na.graphml", SourceKind::GraphMl, graphml("NA"), std::nullopt, {"2.5", "null", "null"}, {"NA", "US", "null"},
       true, {weight_note}},
      {"na.gexf", SourceKind::Gexf,
       "<gexf><graph><attributes class='edge'><attribute id='0' title='weight' type='double'/></attributes>"
       "<attributes class='node'><attribute id='0' title='code' type='string'/></attributes><nodes>"
       "<node id='a'><attvalues><attvalue for='0' value='NA'/></attvalues></node>"
       "<node id='b'><attvalues><attvalue for='0' value='US'/></attvalues></node><node id='c'/></nodes><edges>"
       "<edge source='a' target='b'><attvalues><attvalue for='0' value='2.5'/></attvalues></edge>"
       "<edge source='b' target='c'><attvalues><attvalue for='0' value='NA'/></attvalues></edge>"
       "<edge source='c' target='a'><attvalues><attvalue for='0' value='NA'/></attvalues></edge>"
       "</edges></graph></gexf>",
       std::nullopt, {"2.5", "null", "null"}, {"NA", "US", "null"}, true, {weight_note}},
      {"na.gml", SourceKind::Gml,
       "graph [ node [ id 1 code \"NA\" ] node [ id 2 code \"US\" ] node [ id 3 ] "
       "edge [ source 1 target 2 weight 2.5 ] edge [ source 2 target 3 weight \"NA\" ] "
       "edge [ source 3 target 1 weight \"NA\" ] ]",
       std::nullopt, {"2.5", "null", "null"}, {"NA", "US", "null"}, true, {weight_note}},
      {"na.json", SourceKind::NodeLinkJson,
       R"({"directed":true,"nodes":[{"id":"a","code":"NA"},{"id":"b","code":"US"},{"id":"c"}],)"
       R"("links":[{"source":"a","target":"b","weight":2.5},{"source":"b","target":"c","weight":"NA"},)"
       R"({"source":"c","target":"a","weight":"NA"}]})",
       std::nullopt, {"2.5", "null", "null"}, {"NA", "US", "null"}, true, {weight_note}},
      // The user's word is missing in text too; `NA` is then a word like any.
      {"dash.graphml", SourceKind::GraphMl, graphml("-"), std::vector<std::string>{"-"},
       {"2.5", "null", "null"}, {"null", "US", "null"}, true,
       {"edge attribute `weight`: 2 missing-value words (`-` first) read as missing",
        "node attribute `code`: 1 missing-value word (`-`) read as missing"}},
      {"dash.json", SourceKind::NodeLinkJson,
       R"({"directed":true,"nodes":[{"id":"a","code":"-"},{"id":"b","code":"US"},{"id":"c"}],)"
       R"("links":[{"source":"a","target":"b","weight":2.5},{"source":"b","target":"c","weight":"-"},)"
       R"({"source":"c","target":"a","weight":"-"}]})",
       std::vector<std::string>{"-"}, {"2.5", "null", "null"}, {"null", "US", "null"}, true,
       {"edge attribute `weight`: 2 missing-value words (`-` first) read as missing",
        "node attribute `code`: 1 missing-value word (`-`) read as missing"}},
      {"na-given-dash.graphml", SourceKind::GraphMl, graphml("NA"), std::vector<std::string>{"-"},
       {"2.5", "NA", " NA "}, {"NA", "US", "null"}, false,
       {"edge attribute `weight` is declared float64 but holds other values, so it is utf8"}},
  };
  TempDir dir;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto const dest = dir.path() / (std::string(c.name) + ".bundle");
    ImportOptions options;
    // An empty optional leaves the common words in force, whereas a given list takes their place
    // and is not added to them.
    options.null_words = c.null_words;
    auto report = run_import_pipeline(File{dir.write(c.name, c.text), c.kind}, dest, options);
    ASSERT_TRUE(report) << report.error().display();
    auto ds = store::open_dataset(dest);
    ASSERT_TRUE(ds) << ds.error().display();
    EXPECT_EQ((*ds)->edge_count(), 3u);
    EXPECT_EQ(column((*ds)->edge_props(), "weight", 3), c.weights);
    EXPECT_EQ(column((*ds)->node_props(), "code", 3), c.codes);
    // The role is read from the manifest, since a column can be called `weight` and still not
    // serve as one; that is the outcome in the last case.
    auto const& weight = (*ds)->manifest().edge_semantics.weight;
    EXPECT_EQ(weight.has_value(), c.weight_role);
    if (weight && c.weight_role) {
      // The two edges whose weight was a missing-value word must be counted as nulls, not given a
      // substitute weight.
      EXPECT_EQ(weight->nulls, 2u);
    }
    // Each expected note may stand anywhere in the report, and further notes are allowed, so these
    // cases do not depend on the direction and total lines.
    for (auto const& note : c.notes)
      EXPECT_NE(std::find(report->notes.begin(), report->notes.end(), note), report->notes.end())
          << note << "\n" << ::testing::PrintToString(report->notes);
  }
}

}  // namespace
}  // namespace orbel::import
