// Paths dropped on the window or given at start-up: what the state does with
// each kind (open, queue, import at once, the import window's table set or
// single source), the output bundle's default name, and how tables and
// single files enter the import window.
#include "app/ui/import/dropped_paths.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "app/state/app_state.hpp"
#include "app/state/script_queue.hpp"
#include "app/state/view_diff.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/import/import_dialog.hpp"
#include "import/test_util.hpp"
#include "layout/test_bundle.hpp"
#include "render/scene.hpp"
#include "store/dataset.hpp"

namespace orbel::app::ui {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Three nodes and two undirected edges; the import cases check both the edge count and the
// direction.
constexpr std::string_view kUndirectedGraphMl =
    "<?xml version=\"1.0\"?>\n<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n"
    "<graph edgedefault=\"undirected\"><node id=\"a\"/><node id=\"b\"/><node id=\"c\"/>"
    "<edge source=\"a\" target=\"b\"/><edge source=\"b\" target=\"c\"/></graph></graphml>\n";

// The names are indexed by the variant's alternative number, so they must stay in the order in
// which its alternatives are declared.
std::string preview_name(ImportDialog const& d) {
  if (!d.source_preview) return "none";
  constexpr std::string_view kNames[] = {"edge list", "too large", "table set", "graph file", "single table"};
  return std::string(kNames[d.source_preview->index()]);
}

class DroppedPaths : public layout::testing::TempBundles {
 protected:
  void SetUp() override {
    TempBundles::SetUp();
    test::TestHome::get().reset();
  }

  // Each case gets a fresh state, so that no notice, queued action or import window setting
  // carries over from the one before.
  std::unique_ptr<AppState> make_state() {
    auto state = std::make_unique<AppState>(no_resources());
    state->canvas_size = {800, 600};
    state->prefs.record_sessions = false;
    return state;
  }

  // Missing parent folders are created, so writing "taken/graph.orbel/keep.txt" also makes the
  // folder "graph.orbel". The stream is closed before the path is returned.
  fs::path write(std::string const& name, std::string_view bytes) {
    fs::path const p = dir_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  // A small bundle moved to `name` under the test folder.
  void bundle_at(std::string const& name) {
    // The root is copied out of the dataset first, since the folder is renamed in the next step.
    fs::path const root = bundle(3, {{0, 1}, {1, 2}})->root();
    fs::rename(root, dir_ / name);
  }

  // "{d}" in a text stands for the test folder.
  std::string at(std::string text) const {
    // The search starts again from the front after each replacement, so it ends only because the
    // folder's own name holds no "{d}".
    for (auto p = text.find("{d}"); p != std::string::npos; p = text.find("{d}")) text.replace(p, 3, dir_.string());
    return text;
  }
  // An absent name stays absent, so a row can expect a field of the dialog to be unset.
  std::optional<fs::path> in_dir(std::optional<std::string> const& name) const {
    if (!name) return std::nullopt;
    return dir_ / *name;
  }
};

TEST_F(DroppedPaths, EachKindOfPathGetsItsReaction) {
  // The two bundles differ in how they are recognised: "web" has no suffix and is known by its
  // content, while "DATA.ORBEL" has the suffix in capitals.
  bundle_at("web");
  bundle_at("DATA.ORBEL");
  // The same file name as in "web", but its content declares a table set, so it must reach the
  // import window and not be opened.
  write("loose/manifest.json", "{\"format\": \"property-graph-table-set\", \"format_version\": 1}\n");
  write("fit.orbel-script", "fit\nwait 2\n");
  // The first line is valid and the second is not; the table expects nothing queued, so a script
  // is taken whole or not at all.
  write("bad.orbel-script", "fit\nnode-px\n");
  // The byte 0xE9 followed by "t" is not valid UTF-8, so reading the script as text must fail.
  write("latin1.orbel-script", "fit \xe9t\xe9\n");
  write("graph.GraphML", kUndirectedGraphMl);
  write("taken/graph.GraphML", kUndirectedGraphMl);
  // Occupies the name that the import would choose, which forces "graph-2.orbel"; the file is read
  // again at the end of the test.
  write("taken/graph.orbel/keep.txt", "earlier");
  write("nodes.csv", "id,name\n1,Ann\n2,Bo\n");
  write("edges.csv", "src,dst\n1,2\n");
  // The two JSONL files are told apart by their keys: "from" and "to" make an edge table, "id" and
  // "title" a node table.
  write("links.jsonl", "{\"from\": 1, \"to\": 2}\n");
  write("people.jsonl", "{\"id\": 1, \"title\": \"Ann\"}\n");
  // The name says CSV, but the packed content is a plain list of pairs. It enters as a single
  // source, and both suffixes are dropped for the output "edges.orbel".
  write("edges.csv.gz", import::testing::gzip_member("1 2\n2 3\n"));
  write("README", "1 2\n2 3\n");
  // A leading dot doesn't start a suffix, so the whole name is kept: ".edges.orbel".
  write(".edges", "1 2\n");

  struct Case {
    std::string path;
    Strings earlier;  // dropped first into the same state
    Strings notices;  // right after the drop
    std::optional<std::string> opened;    // the open workspace's folder once the jobs ran
    std::optional<std::string> imported;  // the bundle the import wrote (and opened)
    // Counts actions right after the drop, before anything has run: "fit" and "wait 2" make two.
    std::size_t queued = 0;
    bool shown = false;
    std::optional<std::string> source, nodes, edges, output;
    std::string preview = "none";
    std::optional<std::string> chosen_output = {};  // picked by the user before the drop
  };
  // What was dropped before matters: "edges.csv" alone is a single source and names the output,
  // but after "nodes.csv" it fills the edge side and the output stays "nodes.orbel". An edge table
  // without a node table leaves the output unset, as "links.jsonl" shows.
  Case const cases[] = {
      {"web", {}, {}, "web"},
      {"web/manifest.json", {}, {}, "web"},
      {"DATA.ORBEL", {}, {}, "DATA.ORBEL"},
      {"loose/manifest.json", {}, {}, {}, {}, 0, true, "loose/manifest.json", {}, {}, "loose/manifest.orbel",
       "table set"},
      {"fit.orbel-script", {}, {"I running {d}/fit.orbel-script"}, {}, {}, 2},
      {"bad.orbel-script", {}, {"E script: line 2, column 1: `node-px` takes 1 argument, got 0"}},
      {"latin1.orbel-script", {}, {"E {d}/latin1.orbel-script: stream did not contain valid UTF-8"}},
      {"gone.orbel-script",
       {},
       {"E {d}/gone.orbel-script does not exist. It may have been moved, renamed or deleted; check the name and the "
        "folder."}},
      {"graph.GraphML", {}, {"I importing {d}/graph.GraphML \u2192 {d}/graph.orbel"}, "graph.orbel", "graph.orbel"},
      {"taken/graph.GraphML",
       {},
       {"I importing {d}/taken/graph.GraphML \u2192 {d}/taken/graph-2.orbel"},
       "taken/graph-2.orbel",
       "taken/graph-2.orbel"},
      {"edges.csv", {}, {}, {}, {}, 0, true, "edges.csv", {}, {}, "edges.orbel", "edge list"},
      {"edges.csv", {"nodes.csv"}, {}, {}, {}, 0, true, {}, "nodes.csv", "edges.csv", "nodes.orbel"},
      {"links.jsonl", {}, {}, {}, {}, 0, true, {}, {}, "links.jsonl", {}},
      {"people.jsonl", {}, {}, {}, {}, 0, true, {}, "people.jsonl", {}, "people.orbel"},
      {"edges.csv.gz", {}, {}, {}, {}, 0, true, "edges.csv.gz", {}, {}, "edges.orbel", "edge list"},
      {"README", {}, {}, {}, {}, 0, true, "README", {}, {}, "README.orbel", "edge list"},
      {".edges", {}, {}, {}, {}, 0, true, ".edges", {}, {}, ".edges.orbel", "edge list"},
      // Once the user picked the output, no drop renames it.
      {"edges.csv", {"nodes.csv"}, {}, {}, {}, 0, true, {}, "nodes.csv", "edges.csv", "mine.orbel", "none",
       "mine.orbel"},
      {"README", {}, {}, {}, {}, 0, true, "README", {}, {}, "mine.orbel", "edge list", "mine.orbel"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.path + (c.earlier.empty() ? "" : " after " + c.earlier.front()));
    auto state = make_state();
    // Sets the path and the flag together, as a choice by the user would; the flag is what keeps
    // later drops from renaming the output.
    if (c.chosen_output) {
      state->import_dialog.output = dir_ / *c.chosen_output;
      state->import_dialog.output_chosen = true;
    }
    for (auto const& e : c.earlier) open_dropped_path(*state, dir_ / e);
    // Notices from the earlier drops are discarded, so the comparison below covers the last drop
    // alone.
    state->notices.clear();
    open_dropped_path(*state, dir_ / c.path);

    Strings expected;
    for (auto const& n : c.notices) expected.push_back(at(n));
    EXPECT_EQ(test::notice_texts(*state), expected);
    EXPECT_EQ(state->script_queue.size(), c.queued);
    ImportDialog const& d = state->import_dialog;
    EXPECT_EQ(d.source, in_dir(c.source));
    EXPECT_EQ(d.nodes_file, in_dir(c.nodes));
    EXPECT_EQ(d.edges_file, in_dir(c.edges));
    EXPECT_EQ(d.output, in_dir(c.output));
    EXPECT_EQ(preview_name(d), c.preview);
    EXPECT_EQ(d.error, std::nullopt);
    bool const shown = state->show_import_dialog;
    EXPECT_EQ(shown, c.shown);

    // Opening and importing run as jobs. The checks above describe the state right after the drop,
    // those below need the jobs finished.
    test::drain_until_idle(*state);
    if (c.opened) {
      // A failed open leaves its reason in the notices, so they are printed here. The assertion
      // also guards the workspace accesses that follow.
      ASSERT_TRUE(state->workspace && state->workspace->dataset) << ::testing::PrintToString(test::notice_texts(*state));
      EXPECT_EQ(state->workspace->dataset->root(), dir_ / *c.opened);
    } else {
      EXPECT_FALSE(state->workspace);
    }
    // Each row that names an imported bundle names it as opened too, so the workspace has already
    // been checked at this point.
    if (c.imported) {
      // Directed as the file says: the GraphML declares its edges undirected.
      EXPECT_FALSE(state->workspace->dataset->directed());
      EXPECT_EQ(state->workspace->dataset->edge_count(), 2u);
      // The import window stays closed for a file imported at once.
      EXPECT_FALSE(state->show_import_dialog);
    }
  }
  // The bundle already beside the second GraphML is untouched.
  EXPECT_EQ(test::read_text(dir_ / "taken/graph.orbel/keep.txt"), "earlier");
}

TEST_F(DroppedPaths, ABundleNameThatIsNoBundleFailsInTheOpenJob) {
  // A plain file with a bundle's suffix. Like the missing one it is accepted by the drop without a
  // word, and the error comes from the job.
  write("notes.orbel", "not a bundle");
  for (auto const* name : {"missing.orbel", "notes.orbel"}) {
    SCOPED_TRACE(name);
    auto state = make_state();
    open_dropped_path(*state, dir_ / name);
    EXPECT_TRUE(state->notices.empty());
    EXPECT_FALSE(state->show_import_dialog);
    test::drain_until_idle(*state);
    EXPECT_FALSE(state->workspace);
    auto const notices = test::notice_texts(*state);
    // Exactly one notice: the failure is reported once, with the job's name in front and the full
    // path inside.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].starts_with("E open dataset: ")) << notices[0];
    EXPECT_NE(notices[0].find((dir_ / name).string()), std::string::npos) << notices[0];
  }
}

TEST_F(DroppedPaths, BundlePathSkipsEveryNameAlreadyTaken) {
  write("graph.orbel/manifest.json", "{}");
  write("graph-2.orbel", "a file takes the name too");
  // A check that follows links would call this name free, because the target doesn't exist; the
  // link itself has to count as taken.
  fs::create_symlink(dir_ / "nowhere", dir_ / "graph-3.orbel");  // a dangling link as well
  write("sub/edges.csv.gz", "");
  struct Case {
    std::string input, expected;
  };
  // Folder, file and link take the plain name, -2 and -3, so the first free one is -4. All three
  // spellings of "graph" reduce to the same stem, whatever their suffix.
  Case const cases[] = {
      {"graph.gml", "graph-4.orbel"},
      {"graph.GraphML", "graph-4.orbel"},
      {"graph", "graph-4.orbel"},
      {"sub/edges.csv.gz", "sub/edges.orbel"},
      {"sub/.hidden", "sub/.hidden.orbel"},
      {"new/data.tsv", "new/data.orbel"},  // the folder need not exist
  };
  for (auto const& c : cases) EXPECT_EQ(bundle_path_for(dir_ / c.input), dir_ / c.expected) << c.input;
  // A bare name must stay relative, without a folder. Only the parent is compared, because the
  // number chosen depends on what lies in the working directory.
  EXPECT_EQ(bundle_path_for("graph.gml").parent_path(), fs::path());
}

TEST_F(DroppedPaths, TablesReplaceTheirSideAndClearTheSingleSource) {
  // Bo's age is left empty; the column must still be typed as an integer.
  write("people.csv", "ID,Name,age\n1,Ann,30\n2,Bo,\n3,Cy,41\n");
  write("links.csv", "from,to,kind,weight\n1,2,knows,0.5\n2,3,likes,1\n");
  // Separated by semicolons, with no column name that suggests a source or a target, but with an
  // "id".
  write("ties.csv", "a;b;id\n1;2;e1\n");
  write("single.txt", "1 2\n");

  ImportDialog d;
  d.type_column = "kind";  // a role the tables do not suggest is kept
  d.weight_column = "weight";
  // Fills the single source first, so that the table added next has something to clear.
  set_import_single_file(d, dir_ / "single.txt");
  ASSERT_TRUE(d.source_preview);

  add_import_table_file(d, dir_ / "links.csv", true);
  EXPECT_EQ(d.edges_file, dir_ / "links.csv");
  EXPECT_EQ(d.edge_columns, (std::vector<ImportColumn>{
                                {"from", "int64", true}, {"to", "int64", true}, {"kind", "utf8", true},
                                {"weight", "float64", true}}));
  EXPECT_EQ(d.source_column, "from");
  EXPECT_EQ(d.target_column, "to");
  EXPECT_EQ(d.edge_id_column, "");
  ASSERT_TRUE(d.edges_preview);
  EXPECT_EQ(d.edges_preview->rows, 2u);
  // Section A is gone; the edge table never names the output, which still
  // follows the single file chosen before.
  EXPECT_FALSE(d.source);
  EXPECT_FALSE(d.source_preview);
  EXPECT_EQ(d.output, dir_ / "single.orbel");

  add_import_table_file(d, dir_ / "people.csv", false);
  EXPECT_EQ(d.nodes_file, dir_ / "people.csv");
  // Roles are suggested without regard to case, but stored as the file spells them: "ID", not
  // "id".
  EXPECT_EQ(d.node_id_column, "ID");
  EXPECT_EQ(d.label_column, "Name");
  EXPECT_EQ(d.node_columns, (std::vector<ImportColumn>{
                                {"ID", "int64", true}, {"Name", "utf8", true}, {"age", "int64", true}}));
  ASSERT_TRUE(d.nodes_preview);
  // The row "2,Bo," has its third field, only with nothing in it, so it counts as empty and not as
  // missing.
  EXPECT_EQ(d.nodes_preview->columns[2].missing, 0u);
  EXPECT_EQ(d.nodes_preview->columns[2].empty, 1u);
  // The user has not chosen an output, so the node table replaces the name taken from the single
  // file.
  EXPECT_EQ(d.output, dir_ / "people.orbel");

  // A second edge table resets the suggested roles, even to none.
  add_import_table_file(d, dir_ / "ties.csv", true);
  // "from" and "to" belonged to the previous table and don't exist in this one, so keeping them
  // would point at absent columns. The type and weight roles stay even though this table has
  // neither column.
  EXPECT_EQ(d.source_column, "");
  EXPECT_EQ(d.target_column, "");
  EXPECT_EQ(d.edge_id_column, "id");
  EXPECT_EQ(d.type_column, "kind");
  EXPECT_EQ(d.weight_column, "weight");
  // Replacing one side leaves the other as it was.
  EXPECT_EQ(d.nodes_file, dir_ / "people.csv");
  EXPECT_EQ(d.error, std::nullopt);
}

TEST_F(DroppedPaths, ATableThatCannotBeReadChangesOnlyTheErrorLine) {
  // Packed but otherwise a well-formed table; as one side of a table set it is still refused by
  // its name.
  write("edges.csv.gz", import::testing::gzip_member("src,dst\n1,2\n"));
  write("array.jsonl", "{\"a\": 1}\n[1, 2]\n");
  write("latin1.csv", "id,name\n1,\xe9t\xe9\n");
  struct Case {
    std::string name;
    bool as_edges;
    std::string error;
  };
  // "nodes.json" and "nodes" are not on disk, yet the error is about the format: the name is
  // judged before the file is opened. "missing.csv" passes that step and fails on opening. The CSV
  // error counts the header as record 1, so the bad name is in record 2.
  Case const cases[] = {
      {"edges.csv.gz", true, "unknown format"},
      {"nodes.json", false, "unknown format"},
      {"nodes", false, "unknown format"},
      {"missing.csv", false,
       "{d}/missing.csv does not exist. It may have been moved, renamed or deleted; check the name and the folder."},
      {"array.jsonl", true, "{d}/array.jsonl:2: JSON: expected a JSON object on each line"},
      {"latin1.csv", false, "CSV record 2: field 2 is not valid UTF-8"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    ImportDialog d;
    // Every field that a successful call could change gets a value beforehand, so a partial update
    // would show. None of these files exists on disk; the call must leave them alone.
    d.source = dir_ / "graph.gml";
    d.source_preview = import::SourceInspection(import::TableSetSource{"graph.gml"});
    d.nodes_file = dir_ / "n.csv";
    d.edges_file = dir_ / "e.csv";
    d.node_id_column = "id";
    d.source_column = "s";
    d.output = dir_ / "out.orbel";
    add_import_table_file(d, dir_ / c.name, c.as_edges);
    EXPECT_EQ(d.error, at(c.error));
    EXPECT_EQ(d.source, dir_ / "graph.gml");
    EXPECT_TRUE(d.source_preview);
    EXPECT_EQ(d.nodes_file, dir_ / "n.csv");
    EXPECT_EQ(d.edges_file, dir_ / "e.csv");
    EXPECT_EQ(d.node_id_column, "id");
    EXPECT_EQ(d.source_column, "s");
    // The columns of a table that fails halfway must not be left behind in the dialog.
    EXPECT_TRUE(d.node_columns.empty() && d.edge_columns.empty());
    EXPECT_EQ(d.output, dir_ / "out.orbel");
  }
}

TEST_F(DroppedPaths, ASingleFileClearsTheTableSetAndTheOverrides) {
  write("nodes.csv", "id\n1\n");
  write("edges.csv", "src,dst\n1,2\n");
  // The comment line marks the edges as symmetric, and the fields are separated by tabs; both have
  // to be detected from the content.
  write("konect.tsv", "% sym unweighted\n1\t2\n2\t3\n");
  write("empty.txt", "");
  ImportDialog d;
  add_import_table_file(d, dir_ / "nodes.csv", false);
  add_import_table_file(d, dir_ / "edges.csv", true);
  // Three settings that contradict the next file: were the first two kept, the tab would not be
  // detected, and `directed` has to turn false.
  d.delimiter_choice = 2;
  d.header_choice = 1;
  d.directed = true;

  set_import_single_file(d, dir_ / "konect.tsv");
  EXPECT_FALSE(d.nodes_file);
  EXPECT_FALSE(d.edges_file);
  EXPECT_FALSE(d.nodes_preview);
  EXPECT_FALSE(d.edges_preview);
  EXPECT_EQ(d.delimiter_choice, 0);
  EXPECT_EQ(d.header_choice, 0);
  EXPECT_EQ(d.source, dir_ / "konect.tsv");
  // The name moves on from "nodes.orbel", since the output was never marked as chosen.
  EXPECT_EQ(d.output, dir_ / "konect.orbel");
  ASSERT_TRUE(d.source_preview);
  // The pointer is null when the preview holds another kind, and it points into the dialog, so it
  // is valid only until the next call replaces the preview.
  auto const* edges = std::get_if<import::EdgeListInspection>(&*d.source_preview);
  ASSERT_NE(edges, nullptr);
  // The overrides were reset before the inspection: the tab is detected.
  EXPECT_EQ(edges->dialect.delimiter, import::Delimiter::Tab);
  EXPECT_FALSE(d.directed);
  EXPECT_EQ(d.error, std::nullopt);

  // A file that cannot be inspected is still the source, without a preview.
  d.output_chosen = true;
  // The file is empty. Source and error change, but the output keeps the name "konect.orbel"
  // because it now counts as chosen.
  set_import_single_file(d, dir_ / "empty.txt");
  EXPECT_EQ(d.source, dir_ / "empty.txt");
  EXPECT_FALSE(d.source_preview);
  ASSERT_TRUE(d.error);
  EXPECT_TRUE(d.error->starts_with((dir_ / "empty.txt").string() + ": not a graph file")) << *d.error;
  EXPECT_EQ(d.output, dir_ / "konect.orbel");
}

// A fixture of its own, because this test needs the in-memory `plain` dataset that the other base
// class provides.
class DroppedScript : public app::testing::ViewBundles {};

TEST_F(DroppedScript, ItsExportsNeverReplaceAFile) {
  // This fixture has no set-up of its own, so the test resets the home folder itself.
  test::TestHome::get().reset();
  AppState state(no_resources());
  state.prefs.record_sessions = false;
  // The workspace is assembled by hand, with an empty scene, style mapping and packet, instead of
  // waiting for jobs to build them. `settle_view` must then report false before the script is
  // dropped.
  Workspace ws;
  ws.epoch = next_workspace_epoch();
  ws.dataset = plain(3, {{0, 1}, {1, 2}});
  ws.scene = std::make_shared<render::Scene const>();
  ws.style_columns = std::make_shared<render::StyleMapping const>();
  ws.packet = std::make_shared<render::VisiblePacket const>();
  ws.camera_fitted = true;
  state.workspace = std::move(ws);
  ASSERT_FALSE(settle_view(state));

  fs::path const target = dir_ / "earlier.graphml";
  // Known content in the target, so that any write to it would show at the end.
  std::ofstream(target) << "earlier";
  fs::path const script = dir_ / "export.orbel-script";
  std::ofstream(script) << "export-graph " << target.string() << "\n";
  open_dropped_path(state, script);
  EXPECT_EQ(test::notice_texts(state), (Strings{"I running " + script.string()}));
  // The drop only queues the export; nothing touches the target until the queue is advanced below.
  ASSERT_EQ(state.script_queue.size(), 1u);

  state.notices.clear();
  // The call returns true although the export is refused: the action was taken from the queue and
  // dealt with.
  EXPECT_TRUE(run_next_queued_action(state));
  EXPECT_EQ(test::notice_texts(state),
            (Strings{"E export: `" + target.string() + "` exists; a script does not replace files"}));
  // The refusal comes before a job is started, so there is nothing to wait for before the file is
  // read.
  EXPECT_FALSE(app::any_job_running(state.job_list));
  EXPECT_EQ(test::read_text(target), "earlier");
}

}  // namespace
}  // namespace orbel::app::ui
