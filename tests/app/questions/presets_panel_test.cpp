// The "Questions" window's body in GUI frames over the per-process test home
// (its configuration folder holds the presets folder): which presets are
// listed and in what order, the node parameters filled from the selection,
// what "Ask" queues or reports, and the folder chooser.
#include "app/questions/presets_panel.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/state/app_state.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "app/theme/theme.hpp"
#include "core/progress.hpp"
#include "app/ui/ui_test_support.hpp"
#include "app/ui/dialogs/zenity_file_dialogs.hpp"
#include "script/command.hpp"
#include "script/formatter.hpp"

namespace orbel::app::questions {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBuiltinTitles[] = {"What feeds this node", "Where does its flow go",
                                               "Bridges between two groups", "Nodes like this one",
                                               "What changed since another version"};

void write(fs::path const& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string preset_text(std::string_view id, std::string_view title) {
  return fmt::format("# preset: {}\n# title: {}\n# param who node: the node\nselect $who", id, title);
}

class PresetsPanel : public app::testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    test::TestHome::get().reset();
    rig.body = [this] { presets_panel(state); };
    rig.gui.move(ImVec2(-100, -100));
  }
  fs::path presets() const { return test::TestHome::get().config_dir() / "presets"; }
  // The titles of the cards, in the order they were painted.
  std::vector<std::string> card_titles() const {
    std::vector<std::string> titles;
    for (auto const& t : painted_kit_texts())
      if (t.size == 12.0f && t.family == theme::Family::Medium) titles.push_back(t.text);
    return titles;
  }
  void open_with_selection(std::uint32_t node) {
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = plain(6, {{0, 1}, {1, 2}});
    ws.selection = Selection{Selection::Kind::Node, node};
    state.workspace = std::move(ws);
  }
  std::string& value(std::string const& preset, std::string const& param) {
    return state.preset_values[{preset, param}];
  }

  AppState state{no_resources()};
  test::UiRig rig{ImVec2(520, 3000)};
};

TEST_F(PresetsPanel, WithoutAFolderTheFiveBuiltInsAndTheHelpShow) {
  rig.frame();
  rig.frame();
  std::vector<std::string> const expected(std::begin(kBuiltinTitles), std::end(kBuiltinTitles));
  EXPECT_EQ(card_titles(), expected);
  for (auto const& t : painted_kit_texts()) EXPECT_NE(t.colour, IM_COL32(0xff, 0x8f, 0x80, 0xff)) << t.text;
  EXPECT_TRUE(test::painted("Add your own as *.orbel-preset files in the presets folder (Help \xE2\x96\xB8 Show "
                            "Presets Folder): an Orbel Script with `# preset:`, `# title:` and `# param <name> "
                            "<node|text|bundle>: help` lines; use $name in the body."));
}

TEST_F(PresetsPanel, UserFilesFollowInPathOrderAndABrokenOneIsListedInSalmon) {
  write(presets() / "b.orbel-preset", preset_text("bee", "Preset B"));
  write(presets() / "a.orbel-preset", preset_text("ay", "Preset A"));
  write(presets() / "notes.txt", preset_text("notes", "Not a preset"));
  write(presets() / ".orbel-preset", preset_text("dot", "Only the extension"));
  write(presets() / "c.orbel-preset", "select nobody\n");  // no "# preset:" line
  rig.frame();
  rig.frame();
  auto titles = card_titles();
  ASSERT_EQ(titles.size(), 7u);
  EXPECT_EQ(titles[5], "Preset A");
  EXPECT_EQ(titles[6], "Preset B");
  bool salmon = false;
  for (auto const& t : painted_kit_texts()) {
    if (t.colour != IM_COL32(0xff, 0x8f, 0x80, 0xff)) continue;
    salmon = true;
    EXPECT_TRUE(t.text.starts_with((presets() / "c.orbel-preset").string() + ": ")) << t.text;
  }
  EXPECT_TRUE(salmon) << "the broken file is listed";

  // A file added while the window is open shows on the next frame.
  write(presets() / "d.orbel-preset", preset_text("dee", "Preset D"));
  rig.frame();
  rig.frame();
  titles = card_titles();
  ASSERT_EQ(titles.size(), 8u);
  EXPECT_EQ(titles[7], "Preset D");
}

TEST_F(PresetsPanel, TheHomeConfigurationFolderIsSearchedOnce) {
  fs::path const home_config = test::TestHome::get().root() / ".config";
  char const* before = std::getenv("XDG_CONFIG_HOME");
  std::string const saved = before ? before : "";
  ::setenv("XDG_CONFIG_HOME", home_config.c_str(), 1);
  write(home_config / "orbel" / "presets" / "a.orbel-preset", preset_text("ay", "Preset A"));
  rig.frame();
  rig.frame();
  ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  fs::remove_all(home_config);
  auto const titles = card_titles();
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "Preset A"), 1);
}

TEST_F(PresetsPanel, NodeParametersTakeTheSelectionUntilTyped) {
  open_with_selection(3);
  rig.frame();
  EXPECT_EQ(value("feeds", "seed"), "n3") << "filled without a click";
  EXPECT_EQ(value("bridges", "field"), "") << "text parameters are not filled";

  state.workspace->selection = Selection{Selection::Kind::Node, 5};
  rig.frame();
  EXPECT_EQ(value("feeds", "seed"), "n3") << "a later selection does not overwrite";

  // "Use selection" of the first card takes the new one.
  rig.click_text("Use selection");
  EXPECT_EQ(value("feeds", "seed"), "n5");
  EXPECT_EQ(value("flows-to", "seed"), "n3") << "only the clicked card";

  // Emptied, it is filled again from the selection.
  value("flows-to", "seed").clear();
  rig.frame();
  EXPECT_EQ(value("flows-to", "seed"), "n5");

  // Values live in the state: the window closed and opened keeps them.
  state.workspace->selection.reset();
  rig.frame();
  EXPECT_EQ(value("feeds", "seed"), "n5");
}

TEST_F(PresetsPanel, AskQueuesThePresetOrReportsTheMissingValue) {
  open_with_selection(0);
  value("feeds", "seed") = "a;b";  // one argument, never a second command
  rig.frame();
  rig.click_text("Ask");
  ASSERT_EQ(state.script_queue.size(), 6u) << "one command per line of the preset";
  EXPECT_EQ(script::format_script_command(state.script_queue.front()), "select \"a;b\"");
  EXPECT_TRUE(state.notices.empty());

  // "bridges" (the third card) has three empty text parameters.
  state.script_queue.clear();
  std::vector<ImVec2> asks;
  for (auto const& t : painted_kit_texts())
    if (t.text == "Ask") asks.push_back(t.rect.GetCenter());
  ASSERT_EQ(asks.size(), 5u);
  rig.click(asks[2]);
  EXPECT_TRUE(state.script_queue.empty());
  ASSERT_EQ(state.notices.size(), 1u);
  EXPECT_EQ(state.notices[0].text, "`bridges` needs a value for `field`");
  EXPECT_TRUE(state.notices[0].is_error);
}

TEST_F(PresetsPanel, CardsSharingAnIdAndRepeatedParametersKeepTheirOwnFields) {
  // A user file may take a built-in's id; it is listed as a further card.
  write(presets() / "feeds.orbel-preset",
        "# preset: feeds\n# title: My feeds\n# param seed node: the node\nselect $seed\nmark-nodes Fed $seed");
  write(presets() / "twice.orbel-preset", "# preset: twice\n# title: Twice\n# param who node: the node\n"
                                          "# param who node: the node again\nselect $who");
  open_with_selection(3);
  rig.frame();
  rig.frame();
  auto const titles = card_titles();
  ASSERT_EQ(titles.size(), 7u);
  EXPECT_EQ(titles[0], "What feeds this node");
  EXPECT_EQ(titles[5], "My feeds");
  auto centres = [](std::string_view text) {
    std::vector<ImVec2> out;
    for (auto const& t : painted_kit_texts())
      if (t.text == text) out.push_back(t.rect.GetCenter());
    return out;
  };
  auto const uses = centres("Use selection");
  ASSERT_EQ(uses.size(), 6u) << "feeds, flows-to, similar, the file's feeds and twice's two rows";
  auto const asks = centres("Ask");
  ASSERT_EQ(asks.size(), 7u);
  auto asked = [&](ImVec2 at) {
    state.script_queue.clear();
    rig.click(at);
    std::vector<std::string> out;
    for (auto const& c : state.script_queue) out.push_back(script::format_script_command(c));
    return out;
  };

  // The file's card takes the new selection; the built-in keeps the first.
  state.workspace->selection = Selection{Selection::Kind::Node, 5};
  rig.click(uses[3]);
  EXPECT_EQ(asked(asks[5]), (std::vector<std::string>{"select n5", "mark-nodes Fed n5"}));
  auto const builtin = asked(asks[0]);
  ASSERT_FALSE(builtin.empty());
  EXPECT_EQ(builtin.front(), "select n3");
  EXPECT_TRUE(state.notices.empty()) << state.notices.front().text;

  // Two rows of one parameter name edit one value, and the second row's
  // button answers as well as the first's.
  state.workspace->selection = Selection{Selection::Kind::Node, 1};
  rig.click(uses[5]);
  EXPECT_EQ(asked(asks[6]), (std::vector<std::string>{"select n1"}));
}

// Typed into with the keyboard, each field of a window holding several of
// one name (the three cards' `seed`, the bridges card's three texts) edits
// its own value: the others stay empty.
TEST_F(PresetsPanel, TypingIntoOneFieldLeavesEveryOtherField) {
  struct Case {
    std::string label;  // the parameter's name above its field
    std::size_t nth;    // which of the fields so named
    std::string preset;
  };
  Case const cases[] = {
      {"seed", 0, "feeds"}, {"seed", 1, "flows-to"}, {"seed", 2, "similar"},
      {"field", 0, "bridges"}, {"a", 0, "bridges"}, {"b", 0, "bridges"},
  };
  std::vector<std::pair<std::string, std::string>> const every{
      {"feeds", "seed"}, {"flows-to", "seed"}, {"similar", "seed"}, {"bridges", "field"}, {"bridges", "a"},
      {"bridges", "b"}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.preset + "/" + c.label);
    for (auto const& [preset, param] : every) value(preset, param).clear();
    rig.frame();
    std::vector<ImRect> labels;
    for (auto const& t : painted_kit_texts())
      if (t.text == c.label && t.size == 11.0f) labels.push_back(t.rect);
    ASSERT_GT(labels.size(), c.nth);
    // The field lies just under its name.
    ImRect const name = labels[c.nth];
    rig.click(ImVec2(name.Min.x + 40.0f, name.Max.y + 12.0f));
    rig.gui.type_text("typed");
    rig.frame();
    rig.gui.key(ImGuiKey_Enter);
    rig.frame();
    rig.gui.move(ImVec2(-100, -100));
    rig.frame();
    for (auto const& [preset, param] : every) {
      bool const edited = preset == c.preset && param == c.label;
      EXPECT_EQ(value(preset, param), edited ? "typed" : "") << preset << "/" << param;
    }
  }
}

// Without the FastRP embedding, only the question that needs it offers the
// run that makes it; the run starts once and holds the question to ask.
TEST_F(PresetsPanel, TheSimilarQuestionOffersTheEmbeddingItNeeds) {
  open_with_selection(3);
  rig.frame();
  std::size_t offers = 0;
  for (auto const& t : painted_kit_texts()) offers += t.text == "Run FastRP, then ask";
  ASSERT_EQ(offers, 1u) << "one card needs the embedding";
  rig.click_text("Run FastRP, then ask");
  std::size_t runs = 0;
  for (auto const& job : state.job_list.jobs()) runs += core::progress_snapshot(job.progress).label == "fastrp";
  EXPECT_EQ(runs, 1u);
  std::vector<std::string> held;
  for (auto const& c : state.workspace->after_embedding) held.push_back(script::format_script_command(c));
  EXPECT_EQ(held, (std::vector<std::string>{"select n3", "similar n3"}));
  EXPECT_TRUE(state.script_queue.empty()) << "asked only once the embedding is stored";
  test::drain_until_idle(state);
}

TEST_F(PresetsPanel, ChooseABundleFillsThePathAndCancelKeepsIt) {
  auto& home = test::TestHome::get();
  state.file_dialogs = std::make_shared<ui::ZenityFileDialogs>(home.stub_dir() / "zenity");
  home.answer("zenity", 0, "/data/earlier bundle\n");
  rig.frame();
  rig.click_text("Choose a bundle");
  EXPECT_EQ(value("changed", "previous"), "/data/earlier bundle");
  ASSERT_EQ(home.calls("zenity").size(), 1u);

  home.answer("zenity", 1);  // cancelled
  rig.click_text("Choose a bundle");
  EXPECT_EQ(value("changed", "previous"), "/data/earlier bundle");
}

}  // namespace
}  // namespace orbel::app::questions
