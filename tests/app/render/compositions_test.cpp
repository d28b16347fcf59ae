/*
 * Follows compositions through creating, picking, renaming, duplicating and deleting, comparing
 * the render tab in memory with the JSON files under the dataset's renders folder. The tab holds
 * the current composition, its last saved copy and the list of names, while a file's name decides
 * which composition it is. Operations that leave the current composition save it first, so edits
 * made in memory should turn up on disk. Refusals and failures surface as notices, which are
 * compared as text. Most cases call the functions directly; the last ones click through the
 * section in the GUI harness.
 */
#include "app/render/compositions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/ui_test_support.hpp"
#include "compose/composition_io.hpp"
#include "compose/sampling.hpp"
#include "compose/store.hpp"
#include "core/json/json.hpp"
#include "store/manifest.hpp"
#include "app/support/test_home.hpp"
#include "peer_script.hpp"

namespace orbel::app::render {
namespace {

namespace fs = std::filesystem;
using test::painted;

// Every test gets a fresh state with a small dataset open and a layout shown, since composing from
// the view needs a layout. The helpers look up the dataset through the workspace on each call, so
// after open_workspace they point at the new bundle's folder.
class Compositions : public testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    state_ = std::make_unique<AppState>(no_resources());
    open_workspace(true);
  }

  // Replaces only the workspace, under a new epoch. The render tab keeps its composition, which
  // lets a test hold one that belongs to the dataset open before.
  void open_workspace(bool with_layout) {
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = plain(3, {{0, 1}, {1, 2}});
    if (with_layout) ws.layout_slot = "main";
    state_->workspace = std::move(ws);
  }

  AppState& state() { return *state_; }
  RenderTabState& tab() { return state_->render_tab; }
  store::Dataset const& dataset() { return *state_->workspace->dataset; }
  fs::path renders() { return dataset().root() / "renders"; }
  fs::path file(std::string const& name) { return renders() / (name + ".json"); }

  // Copies the texts in the order they were raised, so a test can compare the whole list and also
  // catch a notice it did not expect.
  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    for (auto const& n : state_->notices) out.push_back(n.text);
    return out;
  }

  // A stored composition of the open dataset (or of `dataset_id`), written
  // by the store as the application would.
  void store_composition(std::string const& name, std::string const& script = {},
                         std::optional<std::string> dataset_id = std::nullopt) {
    // Starts from the view so that the required members are filled in, then overrides name, script
    // and, if given, the dataset. The file goes through the store alone, so the tab does not make
    // it its current composition. A failed ASSERT leaves this helper but not the calling test.
    auto built = build_composition_from_view(state());
    ASSERT_TRUE(built);
    built->first.name = name;
    built->first.animation.script = script;
    if (dataset_id) built->first.dataset_id = *dataset_id;
    auto saved = compose::save_composition(dataset(), built->first);
    ASSERT_TRUE(saved) << saved.error().display();
  }

  // A file that cannot be read or parsed gives nullopt; the error itself is dropped.
  std::optional<viewmodel::Composition> read_file(std::string const& name) {
    auto c = compose::read_composition_file(file(name));
    if (!c) return std::nullopt;
    return *c;
  }

  // Checks a written file from outside: Python's json reads it, the members
  // are in the document order and the indentation is two spaces per level.
  void expect_sound_file(std::string const& name) {
    // Without Python the skip returns from this helper only: the test is marked as skipped, yet
    // the caller's remaining checks still run.
    if (auto missing = test::python_module_missing("json"); !missing.empty()) GTEST_SKIP() << missing;
    auto out = test::run_peer(test::kPython, "app", "composition_file_json.py", file(name).string());
    ASSERT_TRUE(out) << "python could not read " << file(name);
    auto doc = json::parse(*out);
    ASSERT_TRUE(doc);
    // Turns an array of names in the script's answer into strings. A member that is not an array
    // gives an empty list, which then fails the comparison.
    auto const list = [&](char const* key) {
      std::vector<std::string> v;
      if (auto const* a = doc->find(key)->as_array())
        for (auto const& e : *a) v.push_back(*e.as_string());
      return v;
    };
    EXPECT_EQ(list("top"), (std::vector<std::string>{"schema", "name", "dataset_id", "layout", "scope", "style",
                                                     "camera", "look", "output", "mode", "animation", "time", "seed",
                                                     "fingerprints", "orbel_version"}));
    EXPECT_EQ(list("look"),
              (std::vector<std::string>{"preset", "background", "nodes", "node_scale", "node_shading", "node_glow",
                                        "zoom_scaling", "edges", "edge_width", "edge_opacity", "curvature", "gradient",
                                        "edge_glow", "glow_radius", "bloom", "exposure", "twinkle", "twinkle_rate",
                                        "pulses", "pulse_speed", "pulse_spacing", "pulse_share"}));
    std::vector<std::string> output = list("output");
    // Only the first six output members are fixed here; further ones may follow. The min keeps the
    // range valid when the list is shorter.
    EXPECT_EQ(std::vector<std::string>(output.begin(), output.begin() + std::min<std::size_t>(output.size(), 6)),
              (std::vector<std::string>{"width", "height", "quality", "fps", "format", "keep_frames"}));
    EXPECT_EQ(*doc->find("name")->as_string(), name);
    EXPECT_TRUE(*doc->find("indent_ok")->as_bool()) << test::read_text(file(name));
  }

  std::unique_ptr<AppState> state_;
};

// A new composition is saved at once, so the saved copy equals the current one. With "Composition"
// and "Composition 2" taken on disk, the duplicate becomes "Composition 3". The time of 4.5 has to
// appear in both the original's file and the copy, which shows that the edit was saved before
// duplicating. The name list also contains the file the store wrote behind the tab's back.
TEST_F(Compositions, FirstIsCompositionAndDuplicateTakesTheNextFreeNumber) {
  create_composition_from_view(state());
  ASSERT_TRUE(tab().current);
  EXPECT_EQ(tab().current->name, "Composition");
  EXPECT_TRUE(fs::is_regular_file(file("Composition")));
  EXPECT_EQ(tab().saved_copy, tab().current);
  expect_sound_file("Composition");

  store_composition("Composition 2");
  tab().current->time = 4.5;  // an edit saved before the copy is made
  duplicate_composition(state());
  ASSERT_TRUE(tab().current);
  EXPECT_EQ(tab().current->name, "Composition 3");
  EXPECT_EQ(tab().current->time, 4.5);
  EXPECT_EQ(read_file("Composition")->time, 4.5);
  EXPECT_TRUE(fs::is_regular_file(file("Composition 3")));
  expect_sound_file("Composition 3");
  EXPECT_EQ(tab().composition_names, (std::vector<std::string>{"Composition", "Composition 2", "Composition 3"}));
  EXPECT_TRUE(notices().empty());
}

// Blank and unchanged names are dropped silently, while invalid or taken ones raise a notice. The
// cases share one state and run in order: the rejected ones all expect "Composition" to remain, so
// the successful "Trip" must come last.
TEST_F(Compositions, RenameStoresTheTrimmedNameOrChangesNothing) {
  create_composition_from_view(state());
  store_composition("Other");
  struct Case {
    std::string text;
    std::string name_after;
    std::string notice;  // empty: none
  };
  Case const cases[] = {
      {"   ", "Composition", ""},
      {"Composition", "Composition", ""},
      {"a/b", "Composition", "`a/b` is not a valid name"},
      {"a:b", "Composition", "`a:b` is not a valid name"},
      {"a\\b", "Composition", "`a\\b` is not a valid name"},
      {".hidden", "Composition", "`.hidden` is not a valid name"},
      {std::string(121, 'x'), "Composition", "`" + std::string(121, 'x') + "` is not a valid name"},
      {"Other", "Composition", "a composition named “Other” exists"},
      {" Trip  ", "Trip", ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    // Cleared for each case, so that the comparison sees only this rename's notice.
    state().notices.clear();
    tab().rename_text = c.text;
    commit_rename(state(), c.text);
    // The edit closes whether or not the name was accepted.
    EXPECT_FALSE(tab().rename_text);
    EXPECT_EQ(tab().current->name, c.name_after);
    EXPECT_EQ(notices(), c.notice.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.notice});
    EXPECT_TRUE(fs::is_regular_file(file(c.name_after)));
    EXPECT_TRUE(fs::is_regular_file(file("Other")));
  }
  // A completed rename leaves no file under the old name.
  EXPECT_FALSE(fs::exists(file("Composition")));
  EXPECT_EQ(read_file("Trip")->name, "Trip");
  expect_sound_file("Trip");
  EXPECT_EQ(tab().composition_names, (std::vector<std::string>{"Other", "Trip"}));
}

TEST_F(Compositions, RenameWhoseSaveFailsKeepsTheOldFileAndName) {
  create_composition_from_view(state());
  // A folder in the new file's place: renaming a file over it fails for
  // every user, root included.
  fs::create_directories(file("Trip"));
  // A file inside keeps the folder from being empty, so it cannot be removed as an empty directory
  // either.
  std::ofstream(file("Trip") / "keep") << "x";
  commit_rename(state(), "Trip");
  EXPECT_EQ(tab().current->name, "Composition");
  // The saved copy must fall back together with the current composition; otherwise the two would
  // disagree about which file belongs to it.
  EXPECT_EQ(tab().saved_copy->name, "Composition");
  EXPECT_TRUE(fs::is_regular_file(file("Composition")));
  ASSERT_EQ(notices().size(), 1u);
  // Only the prefix is compared, because the rest of the message depends on the underlying error.
  EXPECT_TRUE(notices()[0].starts_with("save composition: ")) << notices()[0];
  // A later rename to a free name still works.
  commit_rename(state(), "Trip 2");
  EXPECT_EQ(tab().current->name, "Trip 2");
  EXPECT_FALSE(fs::exists(file("Composition")));
}

TEST_F(Compositions, NameReadFromAFileNeverAddressesAnotherFile) {
  create_composition_from_view(state());
  store_composition("y", "at 1s fit");
  // x.json says its name is "y".
  fs::copy_file(file("y"), file("x"));
  std::string const y_text = test::read_text(file("y"));
  pick_composition(state(), "x");
  ASSERT_TRUE(tab().current);
  EXPECT_EQ(tab().current->name, "x");
  EXPECT_EQ(tab().script_text, "at 1s fit");
  commit_rename(state(), "z");
  EXPECT_EQ(tab().current->name, "z");
  EXPECT_FALSE(fs::exists(file("x")));
  EXPECT_TRUE(fs::is_regular_file(file("z")));
  EXPECT_EQ(test::read_text(file("y")), y_text);
  EXPECT_EQ(read_file("z")->name, "z");
}

// The time of 3.0 reaches Composition.json because picking saves first. Text typed but not applied
// is not kept: the editor takes the picked script, and the timeline is rebuilt from it, which
// track 2 confirms.
TEST_F(Compositions, PickingSavesTheCurrentOneFirstAndShowsThePickedScript) {
  create_composition_from_view(state());
  store_composition("Other", "at 2s node-glow 1.5");
  tab().current->time = 3.0;
  tab().script_text = "not applied";
  pick_composition(state(), "Other");
  ASSERT_TRUE(tab().current);
  EXPECT_EQ(tab().current->name, "Other");
  EXPECT_EQ(tab().script_text, "at 2s node-glow 1.5");
  EXPECT_FALSE(tab().script_error);
  EXPECT_TRUE(compose::has_track(tab().timeline, 2));
  EXPECT_EQ(read_file("Composition")->time, 3.0);

  // A name that cannot address a file is refused before anything is read.
  pick_composition(state(), "../Other");
  EXPECT_EQ(tab().current->name, "Other");
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices()[0], "composition: `../Other` is not a valid name");
}

// With files already present, creating opens one instead of composing anew. "a" and "b" share the
// newest time and "b" wins as the later name. "c" was written last but is dated two hours before
// them, so write order alone cannot decide the result.
TEST_F(Compositions, OpeningTakesTheNewestAndTiesGoToTheLaterName) {
  store_composition("a");
  store_composition("b");
  store_composition("c");
  auto const t = fs::file_time_type::clock::now() + std::chrono::hours(1);
  fs::last_write_time(file("a"), t);
  fs::last_write_time(file("b"), t);
  fs::last_write_time(file("c"), t - std::chrono::hours(2));
  create_composition_from_view(state());
  ASSERT_TRUE(tab().current);
  EXPECT_EQ(tab().current->name, "b");
  EXPECT_FALSE(fs::exists(file("Composition")));
}

// The foreign file stays in place and still occupies the name "Composition", so the replacement is
// called "Composition 2" and carries the open dataset's id.
TEST_F(Compositions, AnotherDatasetsCompositionIsReplacedByANewOne) {
  store_composition("Composition", {}, "another-dataset");
  create_composition_from_view(state());
  ASSERT_TRUE(tab().current);
  EXPECT_EQ(tab().current->name, "Composition 2");
  EXPECT_EQ(tab().current->dataset_id, dataset().manifest().dataset_id);
  ASSERT_FALSE(notices().empty());
  EXPECT_EQ(notices()[0], "composition: composition `Composition` belongs to another dataset");
}

TEST_F(Compositions, WithoutALayoutOneNoticeUntilALayoutIsShown) {
  open_workspace(false);
  // Repeated calls stand for a view that asks again on every frame; the notice must not pile up.
  for (int i = 0; i < 100; ++i) create_composition_from_view(state());
  EXPECT_FALSE(tab().current);
  EXPECT_EQ(notices(), std::vector<std::string>{"compute a layout before composing a render"});
  // "New" asks again, and says so again.
  new_composition(state());
  EXPECT_EQ(notices().size(), 2u);

  // Once a layout is shown, the same call goes through, so the earlier refusal is not remembered
  // as final.
  state().workspace->layout_slot = "main";
  create_composition_from_view(state());
  ASSERT_TRUE(tab().current);
  EXPECT_EQ(tab().current->layout, "main");
  EXPECT_TRUE(fs::is_regular_file(file("Composition")));
}

// The layout is checked before the current composition is given up, so a refused "New" leaves the
// tab as it was.
TEST_F(Compositions, NewWithoutALayoutKeepsTheCurrentOne) {
  create_composition_from_view(state());
  state().workspace->layout_slot.reset();
  new_composition(state());
  ASSERT_TRUE(tab().current);
  EXPECT_EQ(tab().current->name, "Composition");
  EXPECT_EQ(notices(), std::vector<std::string>{"compute a layout before composing a render"});
}

TEST_F(Compositions, ACompositionOfTheDatasetOpenBeforeIsNeverWrittenIntoTheNewOne) {
  create_composition_from_view(state());
  ASSERT_TRUE(tab().current);
  open_workspace(true);  // another bundle
  tab().current->time = 2.0;
  // The tab still holds the first dataset's composition, so saving is refused. The renders folder
  // is not even created in the new bundle.
  EXPECT_FALSE(save_current_composition(state()));
  EXPECT_FALSE(fs::exists(renders()));
  enter_render_workspace(state());
  ASSERT_TRUE(tab().current);
  EXPECT_EQ(tab().current->dataset_id, dataset().manifest().dataset_id);
  // A time of 0 rather than 2.0 shows that this is a new composition, not the old one with its
  // dataset id changed.
  EXPECT_EQ(tab().current->time, 0.0);
  EXPECT_TRUE(fs::is_regular_file(file("Composition")));
}

// The section in the GUI harness: Delete asks first; Keep deletes nothing;
// the second Delete removes the file and opens the newest remaining one, and
// with none left composes a new one.
TEST_F(Compositions, SectionDeleteAsksThenOpensTheNewestRemaining) {
  store_composition("Old");
  fs::last_write_time(file("Old"), fs::file_time_type::clock::now() - std::chrono::hours(1));
  create_composition_from_view(state());
  // The only stored file is opened instead of composing a new one. It is dated an hour back, so
  // the composition added next is the newer of the two.
  ASSERT_EQ(tab().current->name, "Old");
  new_composition(state());
  ASSERT_EQ(tab().current->name, "Composition");

  test::UiRig rig(ImVec2(320, 400));
  rig.body = [&] { draw_composition_section(state()); };
  rig.frame();
  rig.click(painted("Delete")->rect.GetCenter());
  EXPECT_TRUE(tab().delete_confirmation);
  // The click only sets the confirmation flag; this frame paints the question, so that its buttons
  // can be found.
  rig.frame();
  ASSERT_TRUE(painted("Delete “Composition”?"));
  rig.click(painted("Keep")->rect.GetCenter());
  EXPECT_FALSE(tab().delete_confirmation);
  EXPECT_TRUE(fs::is_regular_file(file("Composition")));
  EXPECT_EQ(tab().current->name, "Composition");

  // Runs the whole exchange: the first click opens the question, a frame paints it, and the second
  // click answers it. Two texts then read "Delete", so the one with the greatest top edge is
  // taken.
  auto const confirm_delete = [&] {
    rig.click(painted("Delete")->rect.GetCenter());
    rig.frame();
    // The question's own "Delete" sits below the action row.
    std::optional<app::PaintedText> lowest;
    for (auto const& t : app::painted_kit_texts())
      if (t.text == "Delete" && (!lowest || t.rect.Min.y > lowest->rect.Min.y)) lowest = t;
    ASSERT_TRUE(lowest);
    rig.click(lowest->rect.GetCenter());
  };
  confirm_delete();
  EXPECT_FALSE(fs::exists(file("Composition")));
  ASSERT_TRUE(tab().current);
  EXPECT_EQ(tab().current->name, "Old");

  confirm_delete();
  EXPECT_FALSE(fs::exists(file("Old")));
  ASSERT_TRUE(tab().current);
  // With no file left to open, a new composition is made and saved, and the name "Composition" is
  // free again.
  EXPECT_EQ(tab().current->name, "Composition");
  EXPECT_TRUE(fs::is_regular_file(file("Composition")));
  EXPECT_EQ(tab().composition_names, std::vector<std::string>{"Composition"});
}

TEST_F(Compositions, SectionRenameRowCommitsWithOkAndCancelsWithEscape) {
  create_composition_from_view(state());
  test::UiRig rig(ImVec2(320, 400));
  rig.body = [&] { draw_composition_section(state()); };
  rig.frame();
  rig.click(painted("Rename")->rect.GetCenter());
  ASSERT_TRUE(tab().rename_text);
  rig.frame();
  EXPECT_FALSE(painted("New")) << "the rename row replaces the actions";
  // Writing to the edit buffer stands in for typing. The spaces around the name check that the OK
  // button trims it as a direct commit_rename call does.
  tab().rename_text = " Trip  ";
  rig.frame();
  rig.click(painted("OK")->rect.GetCenter());
  EXPECT_FALSE(tab().rename_text);
  EXPECT_EQ(tab().current->name, "Trip");
  EXPECT_TRUE(fs::is_regular_file(file("Trip")));
  EXPECT_FALSE(fs::exists(file("Composition")));
}

}  // namespace
}  // namespace orbel::app::render
