// Saved views: the document written, the named and path saves, the warnings
// of a view whose data changed, and the fingerprints.
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "analysis/result_store.hpp"
#include "app/jobs/view_jobs.hpp"
#include "app/lists/panel_orders.hpp"
#include "app/state/app_state.hpp"
#include "app/state/saved_views.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "core/durable.hpp"
#include "core/fd_io.hpp"
#include "peer_script.hpp"
#include "script/formatter.hpp"
#include "store/array.hpp"
#include "store/layout/slots.hpp"
#include "store/manifest.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;

std::string read_text(fs::path const& path) {
  std::string text;
  // EXPECT is used because the ASSERT macros need a function that returns void. A failed read is
  // recorded and the test goes on with whatever text there is.
  EXPECT_TRUE(core::read_file_text(path.c_str(), text)) << path;
  return text;
}

class SavedViews : public testing::ViewBundles {
 protected:
  // Builds a view that depends on one layout slot and one stored result, so a save has exactly two
  // things to fingerprint: layout:main and analysis:score. The base set-up runs first, and the
  // dataset must exist before the slot and the result are saved into it.
  void SetUp() override {
    ViewBundles::SetUp();
    test::TestHome::get().reset();
    state_ = std::make_unique<AppState>(no_resources());
    dataset_ = plain(3, {{0, 1}});
    save_slot("main", 0.0f);
    // The result's values come from a mark on n2, not from any field. "score" therefore has no
    // inputs of its own, which the test of recorded origins depends on.
    std::vector<MarkMembers> marks{{"m", render::make_members({"n2"})}};
    auto values = mark_column_values(*dataset_, marks);
    auto result = analysis::new_analysis_result("score", "marks", "none");
    // Ties the result to this dataset before it is saved.
    result.meta.dataset_id = dataset_->manifest().dataset_id;
    analysis::add_result_column(result, "mark", analysis::ColumnEntity::Node, analysis::column_kind::Numeric{}, "",
                                std::move(values));
    ASSERT_TRUE(analysis::save_result(*dataset_, result));
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = dataset_;
    ws.layout_slot = "main";
    ws.style.color.source = render::MappingSource::analysis("score");
    // These camera and selection values are what the load tests expect to get back from the file
    // after clearing them in the window.
    ws.camera.center = {1.5, -2};
    ws.camera.zoom = 4;
    ws.selection = Selection{Selection::Kind::Node, 1};
    state_->workspace = std::move(ws);
  }
  // Saves a slot whose first node sits at x = shift. Saving the same name with another shift
  // changes the stored positions and so their checksum, which is how a test imitates a recomputed
  // layout.
  void save_slot(std::string const& name, float shift) {
    std::vector<std::array<float, 2>> positions{{shift, 0}, {1, 0}, {0, 1}};
    auto slot = store::import_layout_positions(*dataset_, std::move(positions), name, "test");
    ASSERT_TRUE(slot) << slot.error().display();
    ASSERT_TRUE(store::save_layout_slot(*dataset_, *slot));
  }
  fs::path views() const { return dataset_->root() / "views"; }
  // Gives an empty string when there are no notices, so a check on the text fails with a message
  // instead of reading the back of an empty list.
  std::string last_notice() const { return state_->notices.empty() ? "" : state_->notices.back().text; }

  std::unique_ptr<AppState> state_;
  store::DatasetHandle dataset_;
};

TEST(Fingerprints, FoldOrderMatters) {
  std::vector<std::uint64_t> const ab{1, 2}, ba{2, 1};
  EXPECT_NE(fold_result_hashes(ab), fold_result_hashes(ba));
  // An empty list folds to the starting value, not to zero. A result without readable arrays would
  // therefore still produce a number.
  EXPECT_EQ(fold_result_hashes({}), 0x5EEDu);
}

TEST_F(SavedViews, FingerprintsReadTheStoredHeaders) {
  auto const root = dataset_->root();
  auto const header = store::read_array_file_header(root / "derived" / "layout" / "main" / "positions.f32");
  ASSERT_TRUE(header);
  // Only the first name can resolve. A result that does not exist and a name that leads out of the
  // results folder are both left out of the map without an error, so two entries remain with the
  // layout.
  std::vector<std::string> const results{"score", "absent", "../x"};
  auto const prints = view_fingerprints(root, "main", results);
  ASSERT_EQ(prints.size(), 2u);
  // The checksum is written as sixteen lower-case hex digits with leading zeros, so 0xab would
  // read 00000000000000ab.
  EXPECT_EQ(prints.at("layout:main"), fmt::format("{:016x}", header->checksum));

  std::vector<fs::path> files;
  for (auto const& e : fs::directory_iterator(analysis::results_folder(root) / "score")) files.push_back(e.path());
  // A directory listing comes in no fixed order and the fold depends on order, so the files must
  // be sorted by the same rule as the code under test.
  lists::order_fingerprint_paths(files);
  std::vector<std::uint64_t> hashes;
  for (auto const& f : files)
    if (auto h = store::read_array_file_header(f)) hashes.push_back(h->checksum);
  // Without this check an empty list would compare the fold's starting value and say nothing about
  // the stored arrays.
  ASSERT_FALSE(hashes.empty());
  EXPECT_EQ(prints.at("analysis:score"), fmt::format("{:016x}", fold_result_hashes(hashes)));

  // A slot name that climbs out of the layout folder gives no fingerprint, just as having no slot
  // does.
  EXPECT_TRUE(layout_fingerprint(root, "../main").empty());
  EXPECT_TRUE(layout_fingerprint(root, std::nullopt).empty());
  EXPECT_EQ(result_fingerprints(root, std::nullopt, "score").size(), 1u);
}

TEST_F(SavedViews, LayoutFingerprintAgainstPythonXxhash) {
  if (auto missing = test::python_module_missing("xxhash"); !missing.empty()) GTEST_SKIP() << missing;
  auto const positions = dataset_->root() / "derived" / "layout" / "main" / "positions.f32";
  // A separate implementation hashes the same positions file, so a mistake shared by the writer
  // and the header reader would still show. The test is skipped where the Python module is not
  // installed.
  auto reply = test::run_peer(test::kPython, "app", "xxh3_payload.py", positions.string());
  ASSERT_TRUE(reply) << "the python xxhash peer failed";
  // The script ends its output with a newline, which the fingerprint does not have.
  EXPECT_EQ(layout_fingerprint(dataset_->root(), "main").at("layout:main") + "\n", *reply);
}

TEST_F(SavedViews, NamedSaveWritesTheDocumentInKeyOrder) {
  save_named_view(*state_, "first");
  EXPECT_EQ(last_notice(), "saved view `first`");
  ASSERT_FALSE(state_->history.session_log.empty());
  EXPECT_EQ(script::format_script_command(state_->history.session_log.back().command), "saveview first");
  std::string const text = read_text(views() / "first.json");
  // Each search starts where the previous key was found, so a key that is present but out of order
  // fails. The newline and indent in each text tie it to its depth: two spaces for top-level keys,
  // four for the entries under fingerprints.
  std::size_t at = 0;
  for (std::string_view key : {"\n  \"dataset_id\": ", "\n  \"camera\": ", "\n  \"style\": ", "\n  \"filters\": ",
                               "\n  \"selected_node\": \"n1\"", "\n  \"layout\": \"main\"", "\n  \"edges\": ",
                               "\n  \"fingerprints\": {\n    \"analysis:score\": ", "\n    \"layout:main\": ",
                               "\n  \"orbel_version\": \"1.4.0\""}) {
    auto const found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << " after " << at << " in\n" << text;
    at = found;
  }
  EXPECT_TRUE(text.starts_with("{\n")) << text;
}

TEST_F(SavedViews, PathSaveInsideAndOutsideTheViewsFolder) {
  fs::create_directories(views());
  // A .json path directly in the views folder counts as a named save: the notice uses the bare
  // name and a saveview command is logged.
  save_view_to_path(*state_, views() / "mine.json");
  EXPECT_EQ(last_notice(), "saved view `mine`");
  EXPECT_EQ(script::format_script_command(state_->history.session_log.back().command), "saveview mine");
  EXPECT_TRUE(fs::exists(views() / "mine.json"));

  auto const elsewhere = dir_ / "elsewhere.json";
  // A save elsewhere writes the file but must leave the log as it was, so the length is noted
  // first.
  std::size_t const recorded = state_->history.session_log.size();
  save_view_to_path(*state_, elsewhere);
  EXPECT_EQ(last_notice(), "saved view to " + elsewhere.string());
  EXPECT_EQ(state_->history.session_log.size(), recorded);
  EXPECT_TRUE(fs::exists(elsewhere));
  // The right folder with another extension is no saved view, and a path
  // save inside the bundle is refused: only the bundle's own writers write there.
  save_view_to_path(*state_, views() / "other.txt");
  EXPECT_TRUE(last_notice().starts_with("save view: the file " + (views() / "other.txt").string() + " is inside the dataset"))
      << last_notice();
  EXPECT_FALSE(fs::exists(views() / "other.txt"));
}

TEST_F(SavedViews, RefusedNamesAndNumbersKeepTheOldFile) {
  for (std::string_view name : {"../x", "a/b", "", ".."}) {
    // The names cover climbing out, a subfolder, an empty name and the parent folder itself. Each
    // must be refused before a file is written.
    save_named_view(*state_, name);
    EXPECT_EQ(last_notice(), fmt::format("save view: `{}` is not a valid view name", name)) << name;
    EXPECT_TRUE(state_->notices.back().is_error);
  }
  // Joined to the views folder, "../x" would land one level up as x.json in the dataset root, so
  // that is where the check looks.
  EXPECT_FALSE(fs::exists(dataset_->root() / "x.json"));
  open_named_view(*state_, "../x");
  EXPECT_EQ(last_notice(), "load view: `../x` is not a valid view name");
  save_named_view(*state_, "keep");
  std::string const before = read_text(views() / "keep.json");
  // JSON has no way to write infinity. The number must be refused before the file is opened for
  // writing, or the earlier good save would be lost.
  state_->workspace->camera.zoom = std::numeric_limits<double>::infinity();
  save_named_view(*state_, "keep");
  EXPECT_EQ(last_notice(), "save view: `camera.zoom` is not a finite number");
  EXPECT_EQ(read_text(views() / "keep.json"), before);
}

TEST_F(SavedViews, LoadWarnsAboutChangedDataAndAppliesTheView) {
  save_named_view(*state_, "v");
  auto const path = views() / "v.json";
  std::string text = read_text(path);
  // Saved from another dataset, then the layout recomputed and the result deleted.
  std::string const id = dataset_->manifest().dataset_id;
  std::string const other = "0123456789abcdef0123456789abcdef";
  // The dataset id is swapped in the text itself. The fingerprints in the file stay as saved, so
  // the three mismatches arise independently.
  text.replace(text.find(id), id.size(), other);
  ASSERT_TRUE(core::write_file_durable(path, text));
  // The shift of 0.5 gives "main" a new checksum, while removing the folder makes "score" missing
  // rather than changed.
  save_slot("main", 0.5f);
  fs::remove_all(analysis::results_folder(dataset_->root()) / "score");

  auto& ws = *state_->workspace;
  // Clears what the view should bring back, so the values checked below can come only from the
  // file.
  ws.camera = {};
  ws.camera_fitted = false;
  ws.selection.reset();
  ws.style = {};
  std::vector<std::string> shown;
  open_named_view(*state_, "v", [&](AppState&, std::string const& slot, bool) { shown.push_back(slot); });
  // All mismatches are joined into one notice: first the dataset, then the fingerprints in key
  // order. Ids are cut to twelve characters.
  EXPECT_EQ(last_notice(), fmt::format("view: saved for dataset 0123456789ab, this is {}: names may not resolve; "
                                       "analysis:score is missing; layout:main was recomputed since the view was saved",
                                       id.substr(0, 12)));
  EXPECT_TRUE(state_->notices.back().is_error);
  EXPECT_EQ(ws.camera.zoom, 4);
  EXPECT_TRUE(ws.camera_fitted);
  EXPECT_EQ(ws.selection, (Selection{Selection::Kind::Node, 1}));
  // The style still points at "score" although the result is gone: a missing result is a warning
  // and does not remove the reference.
  EXPECT_EQ(ws.style.color.source, render::MappingSource::analysis("score"));
  EXPECT_TRUE(shown.empty());  // the view's slot is the one shown

  // A selected node that no longer resolves clears the selection; another
  // slot is shown through the caller.
  text = read_text(path);
  text.replace(text.find("\"n1\""), 4, "\"n7\"");
  // The 16 is the length of the text being searched for, so both must change together. Likewise 4
  // above covers n1 with its quotes.
  text.replace(text.find("\"layout\": \"main\""), 16, "\"layout\": \"alt\"");
  ASSERT_TRUE(core::write_file_durable(path, text));
  // The slot must exist before the load, as the view now asks for it by name.
  save_slot("alt", 0.0f);
  open_view_file(*state_, path, [&](AppState&, std::string const& slot, bool) { shown.push_back(slot); });
  EXPECT_FALSE(ws.selection);
  EXPECT_EQ(shown, std::vector<std::string>{"alt"});

  // Counted first so that a failed load is seen to add exactly one notice.
  std::size_t const notices = state_->notices.size();
  open_view_file(*state_, views() / "absent.json");
  EXPECT_EQ(state_->notices.size(), notices + 1);
  EXPECT_TRUE(last_notice().starts_with("load view: ")) << last_notice();
  ASSERT_TRUE(core::write_file_durable(path, std::string_view("{\"camera\": [")));
  open_view_file(*state_, path);
  EXPECT_TRUE(last_notice().starts_with("load view: ")) << last_notice();
  EXPECT_NE(last_notice().find(" at line 1 column "), std::string::npos) << last_notice();
}


// A view file is named in the words of a refusal, and a script's loadview
// takes a path to a view file as Load view… does.
TEST_F(SavedViews, AViewFileIsNamedWhenRefusedAndLoadsByItsPath) {
  save_named_view(*state_, "v");
  fs::path const elsewhere = dir_ / "elsewhere" / "kept view.json";
  fs::create_directories(elsewhere.parent_path());
  fs::copy_file(views() / "v.json", elsewhere);
  auto& ws = *state_->workspace;
  render::MappingSource const saved = ws.style.color.source;
  // Cleared so that the saved colour source can only return by way of the file. The file's name
  // has a space and lies outside the views folder, and the path goes through the same call as a
  // plain view name.
  ws.style = {};
  std::size_t const before = state_->notices.size();
  open_named_view(*state_, elsewhere.string());
  EXPECT_EQ(ws.style.color.source, saved) << "the view at that path was applied";
  EXPECT_EQ(state_->notices.size(), before) << last_notice();

  struct Case {
    char const* what;
    fs::path path;
    std::string text;  // written there unless empty
    std::string start;
  };
  fs::path const prose = dir_ / "notes.txt", cut = dir_ / "cut.json", absent = dir_ / "absent.json";
  Case const cases[] = {
      {"not JSON", prose, "hello", "load view: " + prose.string() + " is not a saved view: expected value at line 1"},
      {"cut short", cut, "{\"camera\": [", "load view: " + cut.string() + " is not a saved view: "},
      {"absent", absent, "",
       "load view: " + absent.string() + " does not exist. It may have been moved, renamed or deleted"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty text means that the file is never created, which is what makes the "absent" case
    // absent.
    if (!c.text.empty()) {
      ASSERT_TRUE(core::write_file_durable(c.path, c.text));
    }
    EXPECT_FALSE(open_view_file(*state_, c.path));
    EXPECT_TRUE(last_notice().starts_with(c.start)) << last_notice();
    EXPECT_TRUE(state_->notices.back().is_error);
  }
}

// What the view's parts were made from goes into the file and comes back
// with it, so a mark filled from a node set on a field is still made from
// that field when the view is loaded into a fresh window. A stored result a
// part read is closed into what it was made from when the view is saved
// (`score` was made from nothing).
TEST_F(SavedViews, WhatThePartsWereMadeFromTravelsWithTheView) {
  auto& ws = *state_->workspace;
  ws.origins.marks["m"] = {"pay band"};
  // On saving, "analysis:score" is replaced by its own inputs. It has none, so colour keeps only
  // "grade" and colour_domain becomes empty, as the expected record below shows.
  ws.origins.colour = {"analysis:score", "grade"};
  ws.origins.colour_domain = {"analysis:score"};
  ws.origins.search = {"name"};
  save_named_view(*state_, "v");
  auto const path = views() / "v.json";
  std::string const text = read_text(path);
  EXPECT_NE(text.find("\"made_from\": {"), std::string::npos) << text;

  // Emptied so that the marks and colour records have to come from the file. The search record is
  // not stored there, so loading must leave the window's value alone.
  ws.origins = {};
  ws.origins.search = {"label"};  // not part of a view: kept
  open_named_view(*state_, "v");
  control::ViewOrigins want;
  want.marks["m"] = {"pay band"};
  want.colour = {"grade"};
  want.search = {"label"};
  EXPECT_EQ(ws.origins, want);

  // Marks the saved view does not have are gone with the style they were in.
  ws.origins.marks["other"] = {"grade"};
  open_named_view(*state_, "v");
  EXPECT_EQ(ws.origins, want);

  // A view saved by an earlier version kept no record: each part it sets is
  // made from unknown input, withheld while any field is; the window's
  // record of the view it replaces does not carry over.
  ws.style.color.domain = std::pair{1.0, 2.0};
  ws.style.color.category_colors["a"] = render::Rgb{1, 0, 0};
  render::Mark mark;
  mark.name = "m";
  mark.nodes = render::make_members({"n2"});
  ws.style.marks.push_back(mark);
  ws.predicates_edit = {render::Predicate{render::Field{render::Field::Kind::Prop, "name"}, render::PredicateOp::Eq, "x"}};
  save_named_view(*state_, "v");
  std::string old = read_text(path);
  auto const at = old.find(",\n  \"made_from\"");
  ASSERT_NE(at, std::string::npos) << old;
  // Cuts from the comma before made_from up to the last brace, which leaves valid JSON. Nested
  // braces are indented, so a newline directly followed by a brace matches only the end of the
  // document; any key after made_from would be cut too.
  old.erase(at, old.find("\n}", at) - at);
  ASSERT_TRUE(core::write_file_durable(path, old));
  // An empty record means "made from nothing". If these entries outlived the load, the parts would
  // look free of inputs instead of unknown.
  ws.origins.marks["m"] = {};
  ws.origins.colour_domain = {};
  ws.origins.filters = {};
  open_named_view(*state_, "v");
  control::Origins const unknown{std::string(control::kUnknownInput)};
  control::ViewOrigins fail_closed;
  fail_closed.colour = unknown;
  fail_closed.filters = {"name"};  // the window's own filter, which the view does not hold
  // The camera counts as set by the view only when it was fitted, so the expectation follows the
  // flag after the load.
  if (ws.camera_fitted) fail_closed.camera = unknown;
  fail_closed.colour_domain = unknown;
  fail_closed.categories = unknown;
  fail_closed.marks["m"] = unknown;
  fail_closed.search = {"label"};
  EXPECT_EQ(ws.origins, fail_closed);
  // The missing record affects only what is known about the inputs; the style itself is still
  // applied.
  EXPECT_EQ(ws.style.color.source, render::MappingSource::analysis("score"));
}

}  // namespace
}  // namespace orbel::app
