// End to end through the "Import graph" window with the networkx peer: a
// GraphML and a node-link JSON file written by networkx are chosen, given an
// output bundle and imported by clicks, and the bundles hold networkx's node
// and edge counts and attribute names; a node and an edge table with roles,
// null tokens and the "drop" policy import with the counts and property
// types they ask for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/state/app_state.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/ui/import/dropped_paths.hpp"
#include "app/ui/dialogs/file_dialogs.hpp"
#include "app/ui/import/import_dialog.hpp"
#include "app/ui/import/import_window.hpp"
#include "app/ui/main_window.hpp"
#include "app/ui/ui_test_support.hpp"
#include "import/test_util.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"
#include "store/props.hpp"

namespace orbel::app::ui {
namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

// Used both to probe for networkx and to run the writer, so the interpreter that is checked is the
// one that does the work. The skip messages spell the path out and must be changed with it.
constexpr char const* kPython = "/usr/bin/python3";

// A directed graph with node and edge attributes, as GraphML and as
// node-link JSON, and what networkx counts in each.
constexpr std::string_view kWriter = R"(import json, random, sys
import networkx as nx
out = sys.argv[1]
rng = random.Random(3)
G = nx.DiGraph()
for i in range(30):
    G.add_node("n%d" % i, name="node %d" % i, age=rng.randint(1, 90))
ids = list(G.nodes)
while G.number_of_edges() < 70:
    G.add_edge(rng.choice(ids), rng.choice(ids), weight=round(rng.uniform(0.1, 9.9), 2), kind=rng.choice("ab"))
nx.write_graphml(G, out + "/g.graphml")
with open(out + "/g.json", "w") as f:
    json.dump(nx.node_link_data(G), f)
for name in ("g.graphml", "g.json"):
    H = nx.read_graphml(out + "/g.graphml") if name == "g.graphml" else nx.node_link_graph(json.load(open(out + "/g.json")))
    na = sorted({k for _, d in H.nodes(data=True) for k in d})
    ea = sorted({k for _, _, d in H.edges(data=True) for k in d})
    print(name, H.number_of_nodes(), H.number_of_edges(), ",".join(na), ",".join(ea))
)";

// What networkx reports for one file after reading it back. Attribute names are sets, so the order
// in which either side lists them does not matter.
struct Expected {
  std::uint64_t nodes = 0, edges = 0;
  Names node_attributes, edge_attributes;
};

// `age,name` becomes the set of those two names. Empty pieces are skipped, so an empty text gives
// an empty set.
Names split_commas(std::string const& text) {
  Names out;
  std::stringstream ss(text);
  for (std::string part; std::getline(ss, part, ',');)
    if (!part.empty()) out.insert(part);
  return out;
}

// Stands in for the native dialogs. A test queues a path before the click that opens a dialog, and
// each dialog takes the next path from its queue; opening files and saving have separate queues.
class ScriptedDialogs final : public FileDialogs {
 public:
  std::deque<fs::path> files, saves;
  DialogResult pick_folder(std::string const&) override { return std::optional<fs::path>(); }
  DialogResult pick_file(std::string const&, std::optional<fs::path> const&, std::vector<FileFilter> const&) override {
    return take(files);
  }
  DialogResult save_file(std::string const&, std::optional<fs::path> const&, std::string const&,
                         std::vector<FileFilter> const&) override {
    return take(saves);
  }

 private:
  static DialogResult take(std::deque<fs::path>& q) {
    // An empty queue answers with no path, as a dialog does when nothing was chosen. The folder
    // dialog gives that answer every time.
    if (q.empty()) return std::optional<fs::path>();
    fs::path p = q.front();
    q.pop_front();
    return std::optional<fs::path>(p);
  }
};

Names field_names(store::PropertyTable const& table) {
  Names out;
  for (auto const& f : table.fields()) out.insert(f.name);
  return out;
}

bool networkx_missing() {
  // The file check comes first, so the probe command runs only when the interpreter exists. Any
  // exit status but 0, such as that of a failed import, counts as missing.
  return !fs::exists(kPython) ||
         std::system((std::string(kPython) + " -c 'import networkx' 2>/dev/null").c_str()) != 0;
}

// Runs the writer into `dir` and reads back what networkx found in each file.
std::map<std::string, Expected> write_with_networkx(import::testing::TempDir const& dir) {
  fs::path const script = dir.write("writer.py", kWriter);
  fs::path const listing = dir.path() / "expected.txt";
  // The single quotes let the paths contain spaces. The writer's standard output goes into the
  // listing, which is parsed below.
  std::string const cmd =
      std::string(kPython) + " '" + script.string() + "' '" + dir.path().string() + "' > '" + listing.string() + "'";
  std::map<std::string, Expected> expected;
  // A failed run gives an empty map, which the callers catch by asserting two entries before they
  // use it.
  if (std::system(cmd.c_str()) != 0) return expected;
  std::ifstream in(listing);
  // A line holds the file name, two counts and two comma lists, such as `g.graphml 30 70 age,name
  // kind,weight`. The writer adds edges until there are 70 distinct ones, since a repeated pair
  // does not raise the count.
  for (std::string name, na, ea; in >> name;) {
    Expected e;
    in >> e.nodes >> e.edges;
    std::string rest;
    // The rest of the line is cut off first, so reading the attribute lists cannot run on into the
    // next file's line.
    std::getline(in, rest);
    std::stringstream ss(rest);
    ss >> na >> ea;
    e.node_attributes = split_commas(na);
    e.edge_attributes = split_commas(ea);
    expected[name] = e;
  }
  return expected;
}

class ImportWindowPeer : public testing::Test {
 protected:
  void SetUp() override {
    // The test home is reset before the state is created, so the state starts from a clean home.
    test::TestHome::get().reset();
    state = std::make_unique<AppState>(no_resources());
    state->prefs.record_sessions = false;
    dialogs = std::make_shared<ScriptedDialogs>();
    // The state and the fixture share one dialog object, which is how a test can queue answers
    // after the state is set up.
    state->file_dialogs = dialogs;
    rig = std::make_unique<test::UiRig>(ImVec2(900, 1400));
    rig->body = [this] { import_window_body(*state); };
  }
  void TearDown() override {
    // Lets running jobs finish while the state and the directory they work with still exist.
    if (state) test::drain_until_idle(*state);
  }
  void click(std::string_view text) {
    // Takes the pointer off the window so that nothing is hovered while the text is looked up. The
    // two frames then paint the current state, including changes a test made directly.
    rig->gui.move(ImVec2(-100, -100));
    rig->frame();
    rig->frame();
    auto const at = test::painted(text);
    // An assertion here leaves only this helper. The failure is recorded, but the calling test
    // goes on.
    ASSERT_TRUE(at) << text << "\n" << rig->gui.painted_texts();
    rig->click(at->rect.GetCenter());
  }
  // Chooses the output, clicks Import and waits for the job.
  store::DatasetHandle import_to(fs::path const& output) {
    // Queued before the click, because the save dialog is answered while the click is handled.
    dialogs->saves.push_back(output);
    click("Output bundle\u2026");
    // The rig draws the window's body directly, so nothing else has opened the window. Setting the
    // flag by hand makes it visible that Import closes it.
    state->show_import_dialog = true;
    click("Import");
    EXPECT_FALSE(state->show_import_dialog);
    EXPECT_EQ(state->import_dialog.error, std::nullopt);
    // The click only starts the job; the bundle can be opened once the job has finished.
    test::drain_until_idle(*state);
    auto opened = store::open_dataset(output);
    EXPECT_TRUE(opened) << opened.error().display() << " " << state->import_dialog.error.value_or("");
    // A null handle tells the caller that the bundle did not open, so each caller asserts on it
    // before reading counts.
    return opened ? *opened : nullptr;
  }

  import::testing::TempDir dir;
  // Members are destroyed in reverse order: the rig, whose body uses the state, goes before the
  // state, and the directory goes last.
  std::unique_ptr<AppState> state;
  std::shared_ptr<ScriptedDialogs> dialogs;
  std::unique_ptr<test::UiRig> rig;
};

TEST_F(ImportWindowPeer, NetworkxGraphFilesImportAsNetworkxReadsThem) {
  if (networkx_missing()) GTEST_SKIP() << "networkx peer missing: /usr/bin/python3 with python3-networkx is needed";
  auto const expected = write_with_networkx(dir);
  ASSERT_EQ(expected.size(), 2u);

  for (auto const& [name, e] : expected) {
    dialogs->files.push_back(dir.path() / name);
    click("Choose file\u2026");
    ASSERT_TRUE(state->import_dialog.source_preview) << name << " " << state->import_dialog.error.value_or("");
    // The full file name is kept in front of the extension, so the two imports write
    // `g.graphml.orbel` and `g.json.orbel` and do not collide.
    auto bundle = import_to(dir.path() / (name + ".orbel"));
    ASSERT_TRUE(bundle) << name;
    EXPECT_EQ(bundle->node_count(), e.nodes) << name;
    EXPECT_EQ(bundle->edge_count(), e.edges) << name;
    EXPECT_TRUE(bundle->manifest().directed) << name;
    EXPECT_EQ(field_names(bundle->node_props()), e.node_attributes) << name;
    // The weight becomes the edge weight role; every other attribute a property.
    Names edge_fields = field_names(bundle->edge_props());
    // Taking the weight out of both sets makes the comparison hold whether or not the bundle also
    // lists it as a field. What remains to match is `kind`.
    Names edge_expected = e.edge_attributes;
    edge_expected.erase("weight");
    edge_fields.erase("weight");
    EXPECT_EQ(edge_fields, edge_expected) << name;
  }
}

TEST_F(ImportWindowPeer, TablesWithRolesNullTokensAndTheDropPolicy) {
  // Row "4" has an age that is no number: dropped, not refused.
  dialogs->files.push_back(dir.write("nodes.csv", "id,name,age\n1,ann,30\n2,bob,NA\n3,cy,-\n4,dee,old\n"));
  click("Nodes file\u2026");
  dialogs->files.push_back(
      dir.write("edges.csv", "source,target,w,rel\n1,2,0.5,knows\n2,3,NA,likes\n3,1,2,knows\n1,3,1,likes\n"));
  click("Edges file\u2026");
  ImportDialog& d = state->import_dialog;
  // Both previews must be there before columns are changed by index. The ID and endpoint columns
  // were never set by the test, so their values come from the chosen files.
  ASSERT_TRUE(d.nodes_preview && d.edges_preview) << d.error.value_or("");
  EXPECT_EQ(d.node_id_column, "id");
  EXPECT_EQ(d.source_column, "source");
  EXPECT_EQ(d.target_column, "target");
  // Has to follow the choice of the files, which is what fills the column lists. Index 2 is the
  // third column of the header.
  d.node_columns[2].type = "int64";  // age
  d.edge_columns[2].type = "float64";  // w
  d.weight_column = "w";
  d.type_column = "rel";
  // Splits into `NA` and `-`, so the ages of bob and cy are read as null and their rows are kept.
  d.null_tokens = "NA, -";
  d.invalid_record_choice = 1;  // drop
  d.missing_endpoint_choice = 1;  // drop-edge
  d.tables_directed = true;
  auto bundle = import_to(dir.path() / "people.orbel");
  ASSERT_TRUE(bundle);
  // Four node rows minus the one whose age is `old` leaves 3. No edge names node 4, so all 4 edges
  // stay, including the one with a null weight, and the drop-edge policy has nothing to remove.
  EXPECT_EQ(bundle->node_count(), 3u);
  EXPECT_EQ(bundle->edge_count(), 4u);
  EXPECT_TRUE(bundle->manifest().directed);
  std::map<std::string, store::PropKind> kinds;
  for (auto const& f : bundle->node_props().fields()) kinds[f.name] = f.type.kind;
  // The ID column is not repeated as a property, and `age` has the integer type chosen above
  // despite its null values.
  EXPECT_EQ(kinds, (std::map<std::string, store::PropKind>{{"age", store::PropKind::I64},
                                                           {"name", store::PropKind::Utf8}}));
  ASSERT_TRUE(state->import_summary);
  EXPECT_EQ(state->import_summary->nodes, 3u);
  // The summary must hold samples as well as counts, so that an import that left out a row does
  // not look like a complete one.
  EXPECT_FALSE(state->import_summary->samples.empty());
}

// The real program under the app driver: a GraphML file given at start-up is
// imported at once beside itself, and a node-link file imported by a click on
// the window's Import button lands beside it under the next free name.
TEST(ImportWindowAppDriverNetworkx, StartPathAndTheImportButtonOfTheRealWindow) {
  if (networkx_missing()) GTEST_SKIP() << "networkx peer missing: /usr/bin/python3 with python3-networkx is needed";
  test::TestHome::get().reset();
  import::testing::TempDir dir;
  // The files have to exist before the driver is created, because the start path is opened at
  // start-up.
  auto const expected = write_with_networkx(dir);
  ASSERT_EQ(expected.size(), 2u);
  test::DriverOptions options;
  // The start path goes through the same handler as a path dropped on the window.
  options.services.open_path = open_dropped_path;
  options.services.draw_main_ui = [](AppState& s) { return draw_main_window(s); };
  options.start_path = (dir.path() / "g.graphml").string();
  test::AppDriver driver(std::move(options));
  // A bundle's path can exist while its job is still at work, so the waits below ask for both the
  // path and an idle job list.
  auto const idle = [&] { return !any_job_running(driver.state().job_list); };
  auto const check = [&](fs::path const& bundle, Expected const& e) {
    auto opened = store::open_dataset(bundle);
    ASSERT_TRUE(opened) << bundle << ": " << opened.error().display();
    EXPECT_EQ((*opened)->node_count(), e.nodes) << bundle;
    EXPECT_EQ((*opened)->edge_count(), e.edges) << bundle;
    EXPECT_EQ(field_names((*opened)->node_props()), e.node_attributes) << bundle;
  };
  // No click is needed for this first import: running the driver is enough for the start path to
  // be imported.
  ASSERT_TRUE(driver.run_until([&] { return fs::exists(dir.path() / "g.orbel") && idle(); }));
  check(dir.path() / "g.orbel", expected.at("g.graphml"));

  AppState& state = driver.state();
  set_import_single_file(state.import_dialog, dir.path() / "g.json");
  // Both files would be named `g.orbel`, which the first import has already taken, so the second
  // is offered `g-2.orbel`.
  ASSERT_EQ(state.import_dialog.output, dir.path() / "g-2.orbel");
  state.show_import_dialog = true;
  // The state was changed from outside the event loop, so a redraw is requested. The steps give
  // the window time to be laid out and painted before its texts are searched.
  driver.app().request_redraw();
  driver.steps(4);
  // The text must match in full, so the window's title `Import graph` is not taken for the button.
  // Should several texts match, the last one painted is used.
  std::optional<ImVec2> button;
  for (auto const& t : app::painted_kit_texts())
    if (t.text == "Import") button = t.rect.GetCenter();
  ASSERT_TRUE(button) << driver.painted_texts();
  driver.click(static_cast<int>(button->x), static_cast<int>(button->y));
  // Waiting for the window to close first shows that the click reached the button, which keeps a
  // missed click apart from a failed import.
  ASSERT_TRUE(driver.run_until([&] { return !state.show_import_dialog; }));
  ASSERT_TRUE(driver.run_until([&] { return fs::exists(dir.path() / "g-2.orbel") && idle(); }));
  check(dir.path() / "g-2.orbel", expected.at("g.json"));
}

}  // namespace
}  // namespace orbel::app::ui
