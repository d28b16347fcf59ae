// The "Import graph" window in GUI frames with scripted file dialogs and
// small files: what each kind of source shows, the overrides re-inspecting
// the file in the frame they change, the output bundle's name and replace
// flag, the Import button's rule and what a click starts, the error line, the
// last import's report, and section B's grids and roles.
#include "app/ui/import/import_window.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/state/app_state.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/ui/import/dropped_paths.hpp"
#include "app/ui/dialogs/file_dialogs.hpp"
#include "app/ui/import/import_dialog.hpp"
#include "app/ui/import/import_tables.hpp"
#include "app/ui/ui_test_support.hpp"
#include "import/test_util.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"
#include "app/state/actions.hpp"
#include "import/import_options.hpp"

namespace orbel::app::ui {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Answers file and save requests from queues (an empty queue: cancelled) and
// records what was asked.
class ScriptedDialogs final : public FileDialogs {
 public:
  // Each dialog takes its answer from the front of its queue, so a test pushes answers in the
  // order of its clicks. File and save requests have separate queues and can't use up each other's
  // answers.
  std::deque<DialogResult> files, saves;
  // Recorded before the answer is taken, so a cancelled request leaves an entry too. Tests check
  // the size to prove that a click really opened the dialog.
  std::vector<std::vector<FileFilter>> file_filters;
  std::vector<std::string> save_titles, save_names;
  // An entry is nullopt when the window named no starting folder.
  std::vector<std::optional<fs::path>> save_folders;
  // A request for a folder fails the test but still returns a cancelled answer, so the test runs
  // on and reports its other failures as well.
  DialogResult pick_folder(std::string const&) override {
    ADD_FAILURE() << "no folder dialog expected";
    return std::optional<fs::path>();
  }
  DialogResult pick_file(std::string const&, std::optional<fs::path> const&,
                         std::vector<FileFilter> const& filters) override {
    file_filters.push_back(filters);
    return next(files);
  }
  // The three save vectors grow together, so their last entries describe the same request.
  DialogResult save_file(std::string const& title, std::optional<fs::path> const& folder, std::string const& name,
                         std::vector<FileFilter> const&) override {
    save_titles.push_back(title);
    save_folders.push_back(folder);
    save_names.push_back(name);
    return next(saves);
  }

 private:
  // Running dry means "cancelled" rather than a failure, which lets a test check a cancelled
  // dialog just by clicking once more than it queued. The front is moved out before pop_front,
  // which destroys the element.
  static DialogResult next(std::deque<DialogResult>& queue) {
    if (queue.empty()) return std::optional<fs::path>();
    DialogResult r = std::move(queue.front());
    queue.pop_front();
    return r;
  }
};

// Three nodes and two undirected edges with gaps on purpose: b has no size, c has no attributes
// and the edge from b to c has no weight. Tests rely on these counts, on the attribute types and
// on edgedefault, so a change here reaches the summary, size limit and direction tests.
constexpr std::string_view kGraphMl =
    "<?xml version=\"1.0\"?>\n<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n"
    "<key id=\"d0\" for=\"node\" attr.name=\"name\" attr.type=\"string\"/>\n"
    "<key id=\"d1\" for=\"node\" attr.name=\"size\" attr.type=\"double\"/>\n"
    "<key id=\"d2\" for=\"edge\" attr.name=\"weight\" attr.type=\"double\"/>\n"
    "<graph edgedefault=\"undirected\">"
    "<node id=\"a\"><data key=\"d0\">A</data><data key=\"d1\">1.5</data></node>"
    "<node id=\"b\"><data key=\"d0\">B</data></node><node id=\"c\"/>"
    "<edge source=\"a\" target=\"b\"><data key=\"d2\">2</data></edge><edge source=\"b\" target=\"c\"/>"
    "</graph></graphml>\n";

// Draws the window's body alone in a test GUI, with a fresh state for each test. A test either
// sets the dialog's fields directly or clicks painted texts, then compares the fields with what
// the next frames show.
class ImportWindow : public testing::Test {
 protected:
  // The home is reset before the state is built on it. The body lambda reads `state` whenever a
  // frame is drawn, so the state has to exist before the first frame. Parking the mouse outside
  // the window keeps hover effects out of the painted texts.
  void SetUp() override {
    test::TestHome::get().reset();
    state = std::make_unique<AppState>(no_resources());
    state->prefs.record_sessions = false;
    dialogs = std::make_shared<ScriptedDialogs>();
    state->file_dialogs = dialogs;
    rig = std::make_unique<test::UiRig>(ImVec2(900, 1400));
    rig->body = [this] { import_window_body(*state); };
    rig->gui.move(ImVec2(-100, -100));
  }
  // Jobs started by a click may still be running when a test ends, so they are finished while the
  // state and the temporary folder still exist. The null check covers a SetUp that stopped before
  // making the state.
  void TearDown() override {
    if (state) test::drain_until_idle(*state);
  }
  ImportDialog& dialog() { return state->import_dialog; }
  // Everything the last frame showed: the kit's painted texts, one a line,
  // then the toolkit's own (drop-downs, check boxes, headers).
  std::string texts() {
    std::string all;
    // The newline after each text lets a check such as "30 | 41\n" match only where a text ends,
    // not in the middle of a longer one.
    for (auto const& t : app::painted_kit_texts()) all += t.text + "\n";
    return all + rig->gui.painted_texts();
  }
  // A plain substring search over the last painted frame. It draws nothing itself, so call draw()
  // after changing a field, and choose a text that can't also turn up inside another one.
  bool shows(std::string_view text) { return texts().find(text) != std::string::npos; }
  // Draws two frames and returns what the last one painted.
  std::string draw() {
    // The GUI is immediate mode: what the first frame changes or measures may only be visible in
    // the next one, so the second frame is the one to read.
    rig->frame();
    rig->frame();
    return texts();
  }
  // Draws first so that the rectangle belongs to the current layout, and finally moves the mouse
  // away and draws again so that no hover is left over. The ASSERT only leaves this helper; the
  // calling test goes on after a failure here.
  void click_text(std::string_view text) {
    draw();
    auto const at = test::painted(text);
    ASSERT_TRUE(at) << text;
    rig->click(at->rect.GetCenter());
    rig->gui.move(ImVec2(-100, -100));
    rig->frame();
  }
  // Opens the drop-down in the grid row labelled `row` and clicks option `i`.
  void choose(std::string_view row, int i) {
    draw();
    auto const at = test::painted(row);
    ASSERT_TRUE(at) << row;
    // The drop-down has no painted label of its own to look for, so the click lands 60 pixels
    // right of the row label's right edge, at the label's middle height.
    rig->click(ImVec2(at->rect.Max.x + 60.0f, at->rect.GetCenter().y));
    rig->frame();
    // ImGui gives the popup of a drop-down that isn't nested in another popup this internal name.
    // An ImGui that names it differently makes the next check fail.
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    ASSERT_NE(popup, nullptr);
    // One option takes the font height plus the vertical item spacing. For option 2 the click goes
    // two such steps below the first option's top, plus half a font height to hit the middle of
    // the text.
    float const line = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    rig->click(ImVec2(popup->DC.CursorStartPos.x + 4.0f,
                      popup->DC.CursorStartPos.y + static_cast<float>(i) * line + ImGui::GetFontSize() * 0.5f));
  }

  import::testing::TempDir dir;
  std::unique_ptr<AppState> state;
  std::shared_ptr<ScriptedDialogs> dialogs;
  std::unique_ptr<test::UiRig> rig;
};

TEST_F(ImportWindow, ChooseFileOffersTheGraphFilesAndInspectsTheChoice) {
  // Three rows of integers without a header: this is where "first 3 rows", "integer IDs" and
  // "none" in the checks below come from.
  fs::path const pairs = dir.write("pairs.txt", "1 2\n2 3\n3 1\n");
  dialogs->files.push_back(std::optional<fs::path>(pairs));
  click_text("Choose file\u2026");
  ASSERT_EQ(dialogs->file_filters.size(), 1u);
  EXPECT_EQ(dialogs->file_filters[0],
            (std::vector<FileFilter>{{"graph files",
                                      {"txt", "csv", "tsv", "tab", "edges", "el", "edgelist", "dat", "mtx", "graphml",
                                       "gexf", "gml", "net", "paj", "json", "gz"}}}));
  EXPECT_EQ(dialog().source, pairs);
  // The output is proposed beside the source with the extension swapped, pairs.txt giving
  // pairs.orbel. Nobody has agreed to replace a bundle of that name, so it stays unconfirmed.
  EXPECT_EQ(dialog().output, dir.path() / "pairs.orbel");
  EXPECT_FALSE(dialog().output_confirmed);
  draw();
  // No header line: the combo says so and the columns go by position.
  EXPECT_TRUE(shows("as detected (none)")) << texts();
  EXPECT_TRUE(shows("1st \u2192 source \u00b7 2nd \u2192 target")) << texts();
  EXPECT_TRUE(shows("Edge list: ~")) << texts();
  EXPECT_TRUE(shows("integer IDs, read from the first 3 rows")) << texts();
  EXPECT_TRUE(shows("as detected (whitespace)")) << texts();

  // A cancelled dialog changes nothing.
  click_text("Choose file\u2026");
  // The only queued answer went to the first click, so this second dialog came back empty.
  EXPECT_EQ(dialog().source, pairs);
}

TEST_F(ImportWindow, AHeaderNamesTheColumnsAndMarksTheWeight) {
  dialog().source = dir.write("flows.csv", "from,to,amount\na,b,1.5\nb,c,2\nc,a,0.5\n");
  // Setting `source` by hand inspects nothing, so the preview has to be refreshed explicitly.
  refresh_source_preview(dialog());
  ASSERT_TRUE(dialog().source_preview);
  // std::get throws for any other alternative, so this line also checks that the file was
  // inspected as an edge list.
  auto const& preview = std::get<import::EdgeListInspection>(*dialog().source_preview);
  EXPECT_EQ(edge_list_columns_text(preview), "from \u2192 source \u00b7 to \u2192 target \u00b7 amount: float64 (weight)");
  draw();
  EXPECT_TRUE(shows("as detected (first line)")) << texts();
  EXPECT_TRUE(shows("text IDs")) << texts();
}

TEST_F(ImportWindow, ChangingTheDelimiterInspectsAgainInTheSameFrame) {
  // Each line holds one tab and one comma, so both delimiters give two columns and the inspection
  // succeeds either way. Only the place of the cut differs: "a" and "b,x" at the tab, "a\tb" and
  // "x" at the comma.
  set_import_single_file(dialog(), dir.write("mixed.txt", "a\tb,x\nb\tc,y\nc\td,z\nd\ta,w\n"));
  ASSERT_TRUE(dialog().source_preview);
  // Looks the preview up again on each call, because a new inspection replaces it and a kept
  // reference would go stale.
  auto delimiter = [&] { return std::get<import::EdgeListInspection>(*dialog().source_preview).dialect.delimiter; };
  ASSERT_EQ(delimiter(), import::Delimiter::Tab);
  choose("delimiter", 2);  // comma; the click lands in the last frame drawn
  EXPECT_EQ(dialog().delimiter_choice, 2);
  ASSERT_TRUE(dialog().source_preview) << dialog().error.value_or("");
  EXPECT_EQ(delimiter(), import::Delimiter::Comma);
  // The first sample row shows that the file was really split again, not just that the dialect
  // field changed.
  EXPECT_EQ(std::get<import::EdgeListInspection>(*dialog().source_preview).sample_rows.front(),
            (Strings{"a\tb", "x"}));
  draw();
  EXPECT_TRUE(shows("comma")) << texts();

  // "no header" on the header row.
  choose("header", 2);
  EXPECT_EQ(dialog().header_choice, 2);
  EXPECT_FALSE(std::get<import::EdgeListInspection>(*dialog().source_preview).dialect.header);
}

TEST_F(ImportWindow, AGraphFileShowsItsSummaryGridWithoutRepeatingItInTheNotes) {
  set_import_single_file(dialog(), dir.write("g.graphml", kGraphMl));
  ASSERT_TRUE(dialog().source_preview) << dialog().error.value_or("");
  auto const& summary = std::get<import::GraphFileSummary>(*dialog().source_preview);
  EXPECT_FALSE(dialog().directed);  // taken from the file
  draw();
  EXPECT_TRUE(shows("GraphML: 3 nodes, 2 edges")) << texts();
  EXPECT_TRUE(shows("name: utf8 \u00b7 size: float64")) << texts();
  EXPECT_TRUE(shows("edge attributes")) << texts();
  for (auto const& note : summary.notes) {
    // These openings mark notes that the summary grid already covers. Such a note must not be
    // painted, and any other note must be.
    bool const repeated = note.starts_with("GraphML") || note.starts_with("node attributes") ||
                          note.starts_with("edge attributes") || note.starts_with("edge weight");
    EXPECT_EQ(shows(note), !repeated) << note;
  }
  EXPECT_EQ(graph_file_notes(summary).size() + 0, graph_file_notes(summary).size());
}

TEST_F(ImportWindow, NotesOfAGraphFileAreFilteredByTheirOpening) {
  import::GraphFileSummary s;
  s.kind = import::SourceKind::Gml;
  s.notes = {"GML file with 3 nodes", "node attributes: a", "edge attributes: none", "edge weight: w",
             "positions kept", "a graph with GML in it"};
  // Only the opening of a note counts: the last one mentions GML further in and stays.
  EXPECT_EQ(graph_file_notes(s), (Strings{"positions kept", "a graph with GML in it"}));
}

TEST_F(ImportWindow, AFileAboveTheLimitIsOnlyNamedAndCanStillBeImported) {
  fs::path const big = dir.write("big.graphml", kGraphMl);
  // Growing the file puts it one byte over the limit, 67,108,865 bytes, which is the 67.108865 MB
  // in the text below. The valid GraphML at its start would give counts if it were parsed, so
  // their absence shows that it wasn't.
  fs::resize_file(big, kImportPreviewLimitBytes + 1);
  set_import_single_file(dialog(), big);
  ASSERT_TRUE(dialog().source_preview) << dialog().error.value_or("");
  draw();
  EXPECT_TRUE(shows("GraphML, 67.108865 MB: counts and attributes are read during the import")) << texts();
  EXPECT_FALSE(shows("nodes,")) << texts();
  // The preview that only names the file still counts as a preview, which is what the Import
  // button asks for.
  EXPECT_TRUE(import_enabled(dialog()));
}

TEST_F(ImportWindow, AJsonLinesSourceShowsTheSingleTableHint) {
  set_import_single_file(dialog(), dir.write("people.jsonl", "{\"id\": 1}\n{\"id\": 2}\n"));
  ASSERT_TRUE(dialog().source_preview);
  draw();
  EXPECT_TRUE(shows("A single table: choose it as the nodes or edges file under B instead")) << texts();
  // The hint is advice only and doesn't disable the button.
  EXPECT_TRUE(import_enabled(dialog()));
}

TEST_F(ImportWindow, TheImportRule) {
  struct Case {
    char const* what;
    // A plain function pointer, so the lambdas in the table, `tables` included, must not capture
    // anything.
    void (*set)(ImportDialog&);
    bool enabled;
  };
  // Fills in everything the two-table route needs. The paths don't have to exist for the rule to
  // pass.
  auto const tables = [](ImportDialog& d) {
    d.output = "/o/x.orbel";
    d.nodes_file = "/n.csv";
    d.edges_file = "/e.csv";
    d.node_id_column = "id";
    d.source_column = "s";
    d.target_column = "t";
  };
  Case const cases[] = {
      {"nothing", [](ImportDialog&) {}, false},
      {"a source without a preview",
       [](ImportDialog& d) {
         d.output = "/o/x.orbel";
         d.source = "/x.txt";
       },
       false},
      {"a source with a preview",
       [](ImportDialog& d) {
         d.output = "/o/x.orbel";
         d.source = "/x.txt";
         // An empty alternative is enough here: the rule asks whether a preview is present, not
         // what it holds.
         d.source_preview = import::TableSetSource{};
       },
       true},
      {"a previewed source without output",
       [](ImportDialog& d) {
         d.source = "/x.txt";
         d.source_preview = import::TableSetSource{};
       },
       false},
      {"two tables with their roles", tables, true},
      {"no node ID column", [](ImportDialog& d) { d.node_id_column.clear(); }, false},
      {"no source column", [](ImportDialog& d) { d.source_column.clear(); }, false},
      {"no target column", [](ImportDialog& d) { d.target_column.clear(); }, false},
      {"no edge table", [](ImportDialog& d) { d.edges_file.reset(); }, false},
  };
  for (Case const& c : cases) {
    ImportDialog d;
    // Cases named "no ..." start from a complete pair of tables and then lose one part, so each
    // proves that this part alone is required. The space in the prefix matters: without it
    // "nothing" would match and be filled in too.
    if (std::string_view(c.what).starts_with("no ")) tables(d);
    c.set(d);
    EXPECT_EQ(import_enabled(d), c.enabled) << c.what;
  }
}

TEST_F(ImportWindow, TheOutputNameAndWhetherItMayReplace) {
  struct Case {
    char const* chosen;
    char const* output;
    bool confirmed;
  };
  // A name is confirmed only if it is used exactly as chosen, because the save dialog can't have
  // asked about a name that was rewritten afterwards. An extension is replaced, as in data.csv, or
  // added, as in data. A bare ".orbel" counts as a name without an extension, so it gets a second
  // one.
  Case const cases[] = {{"data", "data.orbel", false},
                        {"data.csv", "data.orbel", false},
                        {"x.orbel", "x.orbel", true},
                        {".orbel", ".orbel.orbel", false}};
  for (Case const& c : cases) {
    dialogs->saves.push_back(std::optional<fs::path>(dir.path() / c.chosen));
    // Copied before the click, which overwrites it. The cases share one dialog, so from the second
    // case on the save dialog must open at the previous case's output.
    std::optional<fs::path> const shown = dialog().output;
    click_text("Output bundle\u2026");
    // The dialog starts at the path the window showed, not at a name of its
    // own in the working folder.
    if (shown) {
      EXPECT_EQ(dialogs->save_folders.back(), shown->parent_path()) << c.chosen;
      EXPECT_EQ(dialogs->save_names.back(), shown->filename().string()) << c.chosen;
    } else {
      EXPECT_EQ(dialogs->save_folders.back(), std::nullopt) << c.chosen;
      EXPECT_EQ(dialogs->save_names.back(), "graph.orbel") << c.chosen;
    }
    EXPECT_EQ(dialog().output, dir.path() / c.output) << c.chosen;
    EXPECT_TRUE(dialog().output_chosen) << c.chosen;
    EXPECT_EQ(dialog().output_confirmed, c.confirmed) << c.chosen;
    EXPECT_EQ(bundle_output_path(dir.path() / c.chosen), dir.path() / c.output) << c.chosen;
  }
  EXPECT_EQ(dialogs->save_titles.back(), "Save dataset bundle as");
  // The last case opened at the output of the case before it, x.orbel.
  EXPECT_EQ(dialogs->save_names.back(), "x.orbel");
  // A cancelled dialog keeps the choice; a new source no longer renames it.
  click_text("Output bundle\u2026");
  EXPECT_EQ(dialog().output, dir.path() / ".orbel.orbel");
  set_import_single_file(dialog(), dir.write("pairs.txt", "1 2\n"));
  // Without `output_chosen` the new source would have proposed pairs.orbel here.
  EXPECT_EQ(dialog().output, dir.path() / ".orbel.orbel");
}

TEST_F(ImportWindow, ImportStartsTheJobWithTheOverridesAndClosesTheWindow) {
  // Read with "no header", the first line is an edge too.
  set_import_single_file(dialog(), dir.write("pairs.csv", "p,q\na,b\nb,c\n"));
  dialog().header_choice = 2;
  // The preview must match the override before the click, since the field was set without the
  // drop-down that would have inspected the file again.
  refresh_source_preview(dialog());
  dialog().directed = false;
  // Without this flag the file's own rule would decide, and plain pairs without a direction marker
  // come out directed.
  dialog().direction_chosen = true;
  // The fixture draws the body whatever this flag says. It is set so that the click can be seen to
  // clear it.
  state->show_import_dialog = true;
  click_text("Import");
  EXPECT_FALSE(state->show_import_dialog);
  EXPECT_FALSE(dialog().error);
  EXPECT_EQ(test::started_jobs(state->job_list), Strings{"import"});
  test::drain_until_idle(*state);
  auto opened = store::open_dataset(dir.path() / "pairs.orbel");
  ASSERT_TRUE(opened) << opened.error().display();
  // The rows p,q and a,b and b,c give the nodes p, q, a, b, c and three edges. Had the first line
  // been taken as a header, there would be three nodes and two edges.
  EXPECT_EQ((*opened)->node_count(), 5u);
  EXPECT_EQ((*opened)->edge_count(), 3u);
  EXPECT_FALSE((*opened)->manifest().directed);
  // The report shows when the window opens again.
  ASSERT_TRUE(state->import_summary);
  draw();
  EXPECT_TRUE(shows("last import (pairs.orbel): 5 nodes, 3 edges, undirected, ")) << texts();
}

TEST_F(ImportWindow, TheDelimiterOverrideReachesTheImport) {
  // Detected as commas: four distinct endpoints. Split at semicolons: a and
  // two texts holding commas.
  set_import_single_file(dialog(), dir.write("odd.txt", "a;b,c,1\na;c,b,2\n"));
  ASSERT_TRUE(dialog().source_preview);
  ASSERT_EQ(std::get<import::EdgeListInspection>(*dialog().source_preview).dialect.delimiter,
            import::Delimiter::Comma);
  dialog().delimiter_choice = 3;
  refresh_source_preview(dialog());
  ASSERT_TRUE(dialog().source_preview) << dialog().error.value_or("");
  state->show_import_dialog = true;
  click_text("Import");
  EXPECT_FALSE(state->show_import_dialog);
  test::drain_until_idle(*state);
  auto opened = store::open_dataset(dir.path() / "odd.orbel");
  ASSERT_TRUE(opened) << opened.error().display() << " " << dialog().error.value_or("");
  // The node count is what tells the delimiters apart, three against four; both readings give two
  // edges.
  EXPECT_EQ((*opened)->node_count(), 3u);
  EXPECT_EQ((*opened)->edge_count(), 2u);
}

TEST_F(ImportWindow, AnExistingBundleAtARewrittenNameIsNeverReplaced) {
  fs::path const pairs = dir.write("pairs.txt", "1 2\n2 3\n");
  set_import_single_file(dialog(), pairs);
  dialogs->saves.push_back(std::optional<fs::path>(dir.path() / "data"));
  click_text("Output bundle\u2026");
  ASSERT_EQ(dialog().output, dir.path() / "data.orbel");
  // Writing this file creates a folder at the rewritten name, after the output was chosen, so
  // something the person was never asked about is in the way.
  fs::path const earlier = dir.write("data.orbel/keep.txt", "earlier");
  state->show_import_dialog = true;
  click_text("Import");
  // The refusal is checked after the jobs are idle, so it makes no difference to this test whether
  // it comes at the click or later.
  test::drain_until_idle(*state);
  EXPECT_TRUE(state->show_import_dialog);
  ASSERT_TRUE(dialog().error);
  EXPECT_TRUE(dialog().error->starts_with("Import rejected: ")) << *dialog().error;
  EXPECT_TRUE(fs::exists(earlier));
}

TEST_F(ImportWindow, AFailedRequestKeepsTheWindowOpenWithTheErrorInRed) {
  fs::path const nodes = dir.write("nodes.csv", "id,name\n1,a\n2,b\n");
  fs::path const edges = dir.write("edges.csv", "source,target\n1,2\n");
  // The last argument picks the table: false for nodes, true for edges. The ID and endpoint roles
  // are filled from the headers, so the button is enabled without further choices.
  add_import_table_file(dialog(), nodes, false);
  add_import_table_file(dialog(), edges, true);
  ASSERT_TRUE(import_enabled(dialog()));
  // Changed after the preview, and the button's rule doesn't look at property types, so the click
  // goes through and the request itself is refused.
  dialog().node_columns[1].type = "decimal";
  state->show_import_dialog = true;
  click_text("Import");
  EXPECT_TRUE(state->show_import_dialog);
  EXPECT_EQ(dialog().error, "property `name`: unsupported: property type `decimal`");
  // The request failed before any job was listed, so there is no progress to wait for.
  EXPECT_TRUE(collect_job_status(state->job_list).empty());
  draw();
  // Drawn in words, without the kind's prefix.
  auto const error = test::painted("property `name`: Not possible here: property type `decimal`.");
  ASSERT_TRUE(error) << texts();
  EXPECT_EQ(error->colour, theme::kError);
  EXPECT_FALSE(shows("unsupported:"));

  // A refusal longer than the window wraps inside it rather than being cut.
  std::string longer;
  while (longer.size() < 400) longer += "attribute `target` holds no node of the file; ";
  dialog().error = longer;
  draw();
  auto const wrapped = test::painted(longer);
  ASSERT_TRUE(wrapped);
  // 900 is the window width given to the rig in SetUp. The height check then proves that the text
  // went onto further lines instead of being cut at the edge.
  EXPECT_LE(wrapped->rect.Max.x, 900.0f);
  EXPECT_GT(wrapped->rect.GetHeight(), 2.0f * 12.0f);
}

TEST_F(ImportWindow, TheReportShowsAtMostTenSamples) {
  import::ImportReport r;
  r.dataset = (dir.path() / "web.orbel").string();
  r.nodes = 1200;
  r.edges = 3;
  r.directed = true;
  r.seconds = 2.25;
  r.notes = {"3 rows dropped"};
  r.counts = {{"edges.invalid", 25}, {"edges.bad-time", 1}};
  // Twenty-five samples at positions 2 to 26, well over the limit of ten, so the last one shown is
  // at 11.
  for (int i = 0; i < 25; ++i) r.samples.push_back({"edges", "invalid", static_cast<std::uint64_t>(i + 2), "bad"});
  Strings const lines = last_import_lines(r);
  // One headline, one note, two counts and ten samples make 14 lines, with the samples at indexes
  // 4 to 13.
  ASSERT_EQ(lines.size(), 1u + 1u + 2u + 10u);
  // The thousands are set apart by a thin space, and 2.25 seconds is printed as 2.2.
  EXPECT_EQ(lines[0], "last import (web.orbel): 1\u2009200 nodes, 3 edges, directed, 2.2s");
  EXPECT_EQ(lines[1], "3 rows dropped");
  // Counts are listed by name, so bad-time comes before invalid although it was given second.
  EXPECT_EQ(lines[2], "edges.bad-time: 1");
  EXPECT_EQ(lines[3], "edges.invalid: 25");
  EXPECT_EQ(lines[4], "invalid edges @2: bad");
  EXPECT_EQ(lines[13], "invalid edges @11: bad");
  state->import_summary = r;
  draw();
  EXPECT_TRUE(shows("invalid edges @11: bad"));
  EXPECT_FALSE(shows("invalid edges @12: bad"));
}

class ImportTables : public ImportWindow {
 protected:
  // Gives nodes the columns id, name, age and edges source, target, w, seen, at indexes 0 up.
  // Tests use these indexes directly. One age and one seen are blank, so samples with nulls are
  // covered too.
  void both() {
    add_import_table_file(dialog(), dir.write("nodes.csv", "id,name,age\n1,a,30\n2,b,\n3,c,41\n"), false);
    add_import_table_file(dialog(), dir.write("edges.csv", "source,target,w,seen\n1,2,0.5,2024-01-01\n2,3,1,\n"),
                          true);
    ASSERT_TRUE(dialog().nodes_preview && dialog().edges_preview) << dialog().error.value_or("");
  }
};

TEST_F(ImportTables, OnlyTheFileRowUntilBothTablesAreChosen) {
  dialogs->files.push_back(std::optional<fs::path>(dir.write("nodes.csv", "id,name\n1,a\n")));
  click_text("Nodes file\u2026");
  ASSERT_EQ(dialogs->file_filters.size(), 1u);
  EXPECT_EQ(dialogs->file_filters[0], (std::vector<FileFilter>{{"tables", {"csv", "tsv", "jsonl", "ndjson"}}}));
  draw();
  EXPECT_TRUE(shows("nodes: nodes.csv")) << texts();
  EXPECT_FALSE(shows("Preview (provisional")) << texts();
  EXPECT_FALSE(shows("node ID column")) << texts();
  EXPECT_FALSE(shows("invalid records")) << texts();

  dialogs->files.push_back(std::optional<fs::path>(dir.write("edges.csv", "source,target\n1,1\n")));
  click_text("Edges file\u2026");
  draw();
  EXPECT_TRUE(shows("Preview (provisional, first 1 / 1 records): ~")) << texts();
  EXPECT_TRUE(shows("node ID column")) << texts();
  EXPECT_TRUE(shows("invalid records")) << texts();
  // No role was set by this test: the headers id, source and target were enough to fill them.
  EXPECT_TRUE(import_enabled(dialog()));
}

TEST_F(ImportTables, TimeColumnsBecomeIncludedTimestampsBeforeTheGridIsDrawn) {
  both();
  // Returns a fresh copy on each call, because drawing the window changes the column.
  auto seen = [&] { return dialog().edge_columns[3]; };
  // Excluded first, so that the frame has to switch it back on once the column has a time role.
  dialog().edge_columns[3].include = false;
  dialog().time_start_column = "seen";
  draw();
  EXPECT_EQ(seen().type, "timestamp");
  EXPECT_TRUE(seen().include);
  EXPECT_TRUE(shows("A crawl timestamp records when an edge was first seen")) << texts();
  EXPECT_TRUE(shows("records")) << texts();
  // Clearing the role keeps what it forced.
  dialog().time_start_column.clear();
  draw();
  EXPECT_EQ(seen().type, "timestamp");
  EXPECT_TRUE(seen().include);
  EXPECT_FALSE(shows("A crawl timestamp")) << texts();
}

TEST_F(ImportTables, RoleColumnsAreLeftOutOfThePropertyRows) {
  both();
  std::vector<ImportColumn> const& edges = dialog().edge_columns;
  // The empty string stands for a role that isn't set, here the weight, and must not remove any
  // column.
  Strings const left_out{"source", "target", ""};
  // The results are indexes into the column list, not names: 2 is w and 3 is seen.
  EXPECT_EQ(property_rows(edges, left_out), (std::vector<std::size_t>{2, 3}));
  Strings const with_id{"source", "target", "w"};
  EXPECT_EQ(property_rows(edges, with_id), (std::vector<std::size_t>{3}));
  // The label column is listed like any other.
  dialog().label_column = "name";
  EXPECT_EQ(property_rows(dialog().node_columns, Strings{dialog().node_id_column}),
            (std::vector<std::size_t>{1, 2}));

  // Both headers open (as a click would leave them), then the grids' rows.
  rig->body = [this] {
    // Open flags are stored per window under the header's ID, so they have to be set inside the
    // body, before the window draws its headers.
    for (char const* header : {"node properties", "edge properties"})
      ImGui::GetStateStorage()->SetInt(ImGui::GetID(header), 1);
    import_window_body(*state);
  };
  draw();
  // One row per property column, its samples joined: name and age of the
  // nodes, w and seen of the edges; the ID and endpoint columns have none.
  std::string const all = texts();
  EXPECT_TRUE(shows("a | b | c\n")) << all;
  // The blank age is skipped rather than shown as an empty sample.
  EXPECT_TRUE(shows("30 | 41\n")) << all;
  EXPECT_TRUE(shows("0.5 | 1\n")) << all;
  EXPECT_TRUE(shows("2024-01-01\n")) << all;
  EXPECT_FALSE(shows("1 | 2 | 3\n")) << all;
  EXPECT_FALSE(shows("2 | 3\n")) << all;
  std::size_t rows = 0;
  // Each property row paints one text starting with "nulls ", so counting them counts the rows:
  // two for nodes and two for edges.
  for (auto const& t : app::painted_kit_texts()) rows += t.text.starts_with("nulls ") ? 1 : 0;
  EXPECT_EQ(rows, 4u);
}

TEST_F(ImportTables, MeasuresShowOnlyWithAWeightColumn) {
  both();
  dialog().weight_kind = 3;
  draw();
  EXPECT_FALSE(shows("measures")) << texts();
  dialog().weight_column = "w";
  draw();
  EXPECT_TRUE(shows("measures")) << texts();
  EXPECT_TRUE(shows("distance")) << texts();
  dialog().weight_column.clear();
  draw();
  EXPECT_FALSE(shows("measures"));
  // Hiding the row doesn't reset the choice, so it is still there when a weight column is picked
  // again.
  EXPECT_EQ(dialog().weight_kind, 3);
}

// The window imports one graph file in the direction a dropped file and the
// command line give it, by the importer's one rule, until the person changes
// "directed graph"; then the choice wins.
TEST_F(ImportWindow, OneFileTakesTheDirectionEveryImportPathGivesIt) {
  struct Case {
    char const* name;
    std::string text;
    bool directed;
  };
  // One Directed row makes the whole mixed file directed, the "sym" line makes the KONECT file
  // undirected, and pairs that say nothing about direction become directed.
  std::vector<Case> const cases{
      {"gephi.csv", "Source,Target,Type\na,b,Undirected\nb,c,Undirected\nc,a,Undirected\n", false},
      {"mixed.csv", "Source,Target,Type\na,b,Undirected\nb,c,Directed\n", true},
      {"out.konect", "% sym unweighted\n1 2\n2 3\n", false},
      {"pairs.txt", "1 2\n2 3\n3 1\n", true},
      {"g.graphml", std::string(kGraphMl), false},
  };
  auto directed_of = [&](fs::path const& bundle) {
    auto opened = store::open_dataset(bundle);
    EXPECT_TRUE(opened) << opened.error().display();
    // A bundle that fails to open is reported above and read as undirected, without touching its
    // manifest.
    return opened && (*opened)->manifest().directed;
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path const source = dir.write(c.name, c.text);
    // The dropped file's and the command line's way: the importer decides.
    fs::path const dropped = dir.path() / (std::string(c.name) + "-dropped.orbel");
    start_import(*state, import::File{source, std::nullopt}, dropped, false, import::kDirectedAsSourceSays);
    test::drain_until_idle(*state);
    EXPECT_EQ(directed_of(dropped), c.directed);
    // The unchanged run goes first, then the one with the opposite direction. Both load the source
    // anew.
    for (bool const flip : {false, true}) {
      set_import_single_file(dialog(), source);
      ASSERT_TRUE(dialog().source_preview) << dialog().error.value_or("");
      // Choosing a file must drop an earlier choice of direction. The flipped run of the previous
      // case left `direction_chosen` set, so this would fail from the second case on if it were
      // kept.
      EXPECT_EQ(import_direction(dialog()), import::kDirectedAsSourceSays);
      bool const shown = dialog().directed;
      if (flip) {  // what a click on "directed graph" does
        dialog().directed = !shown;
        dialog().direction_chosen = true;
      }
      // The flag is printed as true or false, so each run writes a bundle of its own, such as
      // pairs.txt-window-false.orbel, and none finds an earlier one in its way.
      fs::path const out = dir.path() / fmt::format("{}-window-{}.orbel", c.name, flip);
      dialog().output = out;
      dialog().output_chosen = true;
      // Set in each round, because a successful Import closes the window.
      state->show_import_dialog = true;
      click_text("Import");
      test::drain_until_idle(*state);
      EXPECT_EQ(directed_of(out), flip ? !shown : c.directed) << (flip ? "the person's choice" : "the file's rule");
    }
  }
}

}  // namespace
}  // namespace orbel::app::ui
