// The menu table's shape, the enabled and check states of every command
// across situations of the application, the shortcut step in GUI frames
// (which press wins, what a focused text field keeps, and that a matched
// press is gone for the canvas keys read later in the frame), and the
// Open recent list.
#include "app/ui/menus/menu_commands.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/state/app_state.hpp"
#include "app/support/gui_harness.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/bottom/bottom_panel.hpp"
#include "app/ui/canvas/canvas_input.hpp"
#include "app/ui/main_window.hpp"
#include "app/kit/panel_flags.hpp"
#include "render/scene.hpp"

namespace orbel::app::ui {
namespace {

namespace fs = std::filesystem;

// The harness presses letters by their upper-case codes.
int harness_key(std::string_view key) {
  // Only a single letter has a code: "z" gives 90, the code of 'Z'. Other names give -1, which
  // match_shortcuts treats as a key the layout lacks. The casts matter because the cctype
  // functions are undefined for negative char values.
  if (key.size() != 1 || !std::isalpha(static_cast<unsigned char>(key[0]))) return -1;
  return std::toupper(static_cast<unsigned char>(key[0]));
}

// --- The table -------------------------------------------------------------

TEST(MenuTable, EveryCommandOnceExceptClearMenuAndQuitWithWellFormedEntries) {
  std::vector<std::string_view> titles;
  // A multiset keeps duplicates, so a command that two entries share is counted twice and fails
  // the check for exactly one.
  std::multiset<int> commands;
  for (Menu const& menu : kMenuTable) {
    titles.push_back(menu.title);
    // This has to stop the test, because front() and back() on an empty list are undefined.
    ASSERT_FALSE(menu.entries.empty()) << menu.title;
    EXPECT_FALSE(menu.entries.front().separator) << menu.title;
    EXPECT_FALSE(menu.entries.back().separator) << menu.title;
    for (std::size_t i = 0; i < menu.entries.size(); ++i) {
      MenuEntry const& e = menu.entries[i];
      if (e.separator) {
        EXPECT_FALSE(menu.entries[i - 1].separator) << menu.title << ": two separators in a row at " << i;
        continue;
      }
      commands.insert(e.command);
      EXPECT_FALSE(e.label.empty()) << int(e.command);
      if (e.key) {
        // The table writes keys in lower case, and Shift is carried by the entry's own flag rather
        // than by the letter's case.
        EXPECT_TRUE(std::islower(static_cast<unsigned char>(*e.key))) << int(e.command);
      } else {
        EXPECT_FALSE(e.shift) << int(e.command) << ": Shift without a key";
      }
    }
  }
  EXPECT_EQ(titles, (std::vector<std::string_view>{"File", "Edit", "View", "Questions", "Help"}));
  for (int c = 0; c <= kLastMenuCommand; ++c)
    EXPECT_EQ(commands.count(c), (c == kClearRecentCommand || c == kQuitCommand) ? 0u : 1u) << c;
  // The loop above looks only at numbers up to kLastMenuCommand. The total also catches an entry
  // whose number lies beyond it: 0 to 47 are 48 commands, less the two that have no entry, which
  // leaves 46.
  EXPECT_EQ(commands.size(), 46u);
}

// Pins the keys in table order, which matters because the order decides between two keys pressed
// together. Ctrl+Y and Ctrl+Q are missing here on purpose of the table's shape: match_shortcuts
// accepts them in addition to the entries, as the shortcut tests below show.
TEST(MenuTable, TheKeysOfTheTable) {
  struct Key {
    int command;
    char key;
    bool shift;
    bool operator==(Key const&) const = default;
  };
  std::vector<Key> keys;
  for (Menu const& menu : kMenuTable)
    for (MenuEntry const& e : menu.entries)
      if (!e.separator && e.key) keys.push_back({e.command, *e.key, e.shift});
  EXPECT_EQ(keys, (std::vector<Key>{{0, 'o', false},
                                    {6, 'w', false},
                                    {16, 'z', false},
                                    {17, 'z', true},
                                    {18, 'x', false},
                                    {19, 'c', false},
                                    {20, 'v', false},
                                    {21, 'a', false}}));
}

// --- Command state -----------------------------------------------------------

class MenuCommandStates : public testing::ViewBundles {
 public:
  // A fresh state: no dataset, no samples, no acknowledgements, empty
  // histories, recording off, every window closed.
  AppState& fresh() {
    // Replacing state_ destroys the previous AppState, so a reference from an earlier call must
    // not be used after this one.
    state_ = std::make_unique<AppState>(no_resources());
    AppState& s = *state_;
    s.sample_channel_network = s.sample_night_sky = s.sample_social_media = false;
    s.acknowledgements_path.reset();
    s.prefs.record_sessions = false;
    return s;
  }
  // Fills in just an epoch and a dataset of three nodes joined 0-1-2. The rest of the workspace
  // keeps its defaults, so a situation that needs a selection, search hits or shown windows has to
  // set them after this call.
  void open(AppState& s) {
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = plain(3, {{0, 1}, {1, 2}});
    s.workspace = std::move(ws);
  }
  std::unique_ptr<AppState> state_;
};

// The first value says whether the command can run, the second which check mark it carries.
// CheckMark::none is for commands without a check state and is not equal to off, so a mark that
// appears on a plain command fails the comparison.
constexpr CommandState kOn{true, CheckMark::none};
constexpr CommandState kOff{false, CheckMark::none};
constexpr CommandState kChecked{true, CheckMark::on};
constexpr CommandState kUnchecked{true, CheckMark::off};
// Enabled and checked are independent: command 27 keeps its mark even while it is grey.
constexpr CommandState kGreyChecked{false, CheckMark::on};
constexpr CommandState kGreyUnchecked{false, CheckMark::off};

// Commands that share one expected state. A situation lists just the commands it is about; the
// others are not checked in it.
struct Expect {
  std::vector<int> commands;
  CommandState state;
};

TEST_F(MenuCommandStates, SituationsByCommands) {
  // These are off without a dataset and on as soon as one is open. Command 10 is kept apart
  // because it also needs something to export, and 16 and 17 because they follow the histories or
  // the text focus.
  std::vector<int> const dataset_commands{7, 8, 9, 11, 12, 13, 14, 15, 34, 35};
  std::vector<int> const always{0, 4, 5, 6, 18, 19, 20, 21, 22, 36, 37, 38, 39, 41, 42, 43, 44, 47};
  std::vector<int> const panels{24, 25, 26, 28, 29};
  // The first list is taken by value, so it can be extended and returned without changing the
  // shared lists above.
  auto with = [](std::vector<int> a, std::vector<int> const& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // An empty set function leaves the fresh state as it is, and the loop below tests for that
  // before calling it.
  struct Situation {
    std::string name;
    std::function<void(MenuCommandStates&, AppState&)> set;
    bool text_focus;
    std::vector<Expect> expect;
  };
  // The first two situations together cover every command from 0 to 47. The numbers 48, 200 and
  // 255 lie past the last command and pin what happens there: they are off with no dataset and on
  // with one.
  std::vector<Situation> const situations{
      {"nothing open, flags never written",
       {},
       false,
       {{always, kOn},
        {with(dataset_commands, {1, 2, 3, 10, 16, 17, 40, 45, 48, 200, 255}), kOff},
        {panels, kChecked},
        {{23, 30, 31, 32, 33, 46}, kUnchecked},
        {{27}, kGreyUnchecked}}},
      {"a dataset without edge times and nothing to export",
       [](MenuCommandStates& t, AppState& s) { t.open(s); },
       false,
       {{with(always, with(dataset_commands, {48, 200, 255})), kOn},
        {{10, 16, 17}, kOff},
        {{27}, kGreyUnchecked}}},
      {"a dataset with a selected node to export",
       [](MenuCommandStates& t, AppState& s) {
         t.open(s);
         // A selected node is enough for command 10 without any search hits, and the search
         // situation below shows that hits are enough without a selection. A selected edge alone
         // does not count.
         s.workspace->selection = Selection{Selection::Kind::Node, 1};
       },
       false,
       {{{10}, kOn}}},
      {"a dataset whose selection is an edge: nothing to export",
       [](MenuCommandStates& t, AppState& s) {
         t.open(s);
         s.workspace->selection = Selection{Selection::Kind::Edge, 0};
       },
       false,
       {{{10}, kOff}}},
      {"a dataset with search hits to export",
       [](MenuCommandStates& t, AppState& s) {
         t.open(s);
         s.workspace->search_hits = {0, 2};
         s.workspace->search_text = "n";
       },
       false,
       {{{10}, kOn}}},
      {"a text field has focus, histories empty",
       [](MenuCommandStates&, AppState&) {},
       true,
       {{{16, 17}, kOn}, {with(dataset_commands, {10}), kOff}}},
      {"undo history only",
       [](MenuCommandStates&, AppState& s) { s.history.undo.emplace_back(); },
       false,
       {{{16}, kOn}, {{17}, kOff}}},
      {"redo list only",
       [](MenuCommandStates&, AppState& s) { s.history.redo.emplace_back(); },
       false,
       {{{16}, kOff}, {{17}, kOn}}},
      {"only the Channel Network sample and the acknowledgements",
       [](MenuCommandStates&, AppState& s) {
         s.sample_channel_network = true;
         // Command 45 is expected on because the path is set; the test itself creates no file
         // there.
         s.acknowledgements_path = "/usr/share/orbel/Acknowledgements.html";
       },
       false,
       {{{1, 45}, kOn}, {{2, 3, 40}, kOff}}},
      {"only the Night Sky sample",
       [](MenuCommandStates&, AppState& s) { s.sample_night_sky = true; },
       false,
       {{{2}, kOn}, {{1, 3, 40, 45}, kOff}}},
      {"only the Social Media sample: the tour too",
       [](MenuCommandStates&, AppState& s) { s.sample_social_media = true; },
       false,
       {{{3, 40}, kOn}, {{1, 2}, kOff}}},
      {"panel flags written false",
       [](MenuCommandStates&, AppState& s) {
         // A flag written false must differ from one never written: the first situation expects
         // the same panels checked with no flags at all.
         for (char const* p : {"controls", "inspector", "table", "legend", "canvas-controls"}) set_panel_flag(p, false);
         s.bottom_tab = 1;
       },
       false,
       {{panels, kUnchecked}, {{27}, kGreyUnchecked}}},
      {"panel flags written true, the bottom panel on its timeline tab",
       [](MenuCommandStates&, AppState& s) {
         for (char const* p : {"controls", "inspector", "table", "legend", "canvas-controls"}) set_panel_flag(p, true);
         // The mark of command 27 needs both the bottom panel shown and tab 1 chosen. With tab 1
         // it is off when the flags are false, and on when they are true or were never written. It
         // stays grey in all three cases because there is no timeline to show.
         s.bottom_tab = 1;
       },
       false,
       {{panels, kChecked}, {{27}, kGreyChecked}}},
      {"bottom panel never written, on its timeline tab",
       [](MenuCommandStates&, AppState& s) { s.bottom_tab = 1; },
       false,
       {{{26}, kChecked}, {{27}, kGreyChecked}}},
      {"recording on, every window shown",
       [](MenuCommandStates& t, AppState& s) {
         // The workspace must be opened first, since the last two flags are members of it and a
         // fresh state has none.
         t.open(s);
         s.prefs.record_sessions = true;
         s.show_charts = s.show_alluvial = true;
         s.workspace->show_communities = s.workspace->show_arrangement = true;
       },
       false,
       {{{23, 30, 31, 32, 33}, kChecked}, {{46}, kUnchecked}}},
      {"windows of the dataset shown, then the dataset closed",
       [](MenuCommandStates& t, AppState& s) {
         t.open(s);
         s.workspace->show_communities = s.workspace->show_arrangement = true;
         // Closing the dataset takes both flags with it, so commands 31 and 32 must read as
         // unchecked without touching the missing workspace.
         s.workspace.reset();
       },
       false,
       {{{31, 32}, kUnchecked}}},
  };

  for (Situation const& situation : situations) {
    SCOPED_TRACE(situation.name);
    test::GuiHarness gui;  // fresh panel flags
    AppState& state = fresh();
    if (situation.set) situation.set(*this, state);
    // Written straight into ImGui's IO because no frame runs here to compute it. The harness above
    // has to exist by now, as it provides the ImGui context. With the focus set, 16 and 17 are
    // available although both histories are empty.
    ImGui::GetIO().WantTextInput = situation.text_focus;
    for (Expect const& e : situation.expect)
      for (int command : e.commands)
        EXPECT_EQ(menu_command_state(state, static_cast<MenuCommand>(command)), e.state) << "command " << command;
  }
}

TEST_F(MenuCommandStates, TimelineFollowsWhetherTheViewHasATimeline) {
  // The menu offers the timeline exactly when the bottom panel can show it.
  test::GuiHarness gui;
  AppState& state = fresh();
  open(state);
  state.workspace->time_histogram = std::make_shared<render::EdgeActivityHistogram const>();
  // Compared with has_timeline rather than a fixed answer, so the test fails when the menu and the
  // bottom panel disagree, whichever of them changed.
  EXPECT_EQ(menu_command_state(state, 27).enabled, has_timeline(state));
  state.workspace.reset();
  EXPECT_FALSE(menu_command_state(state, 27).enabled);
}

// --- Shortcuts in frames -------------------------------------------------------

// One frame with `input` given, matching once; the matched command.
std::optional<MenuCommand> match_in_frame(test::GuiHarness& h, std::function<void(test::GuiHarness&)> const& input) {
  // The input goes in before the frame starts, because ImGui works out which keys are newly
  // pressed when a frame begins.
  input(h);
  std::optional<MenuCommand> chosen;
  h.frame([&] { chosen = match_shortcuts(harness_key); });
  return chosen;
}

// Command 16 stands before 17 in the table, and an entry without Shift ignores a held Shift. A
// plain walk in table order would therefore undo on Ctrl+Shift+Z; the expected 17 requires the
// Shift entries to be tried first.
TEST(MenuShortcuts, WhichPressRunsWhichCommand) {
  struct Case {
    std::string name;
    std::function<void(test::GuiHarness&)> input;
    std::optional<MenuCommand> expected;
  };
  // The key is captured by value, since the returned function is stored in the case list and runs
  // long after this call has ended.
  auto ctrl = [](char k) { return [k](test::GuiHarness& h) { h.ctrl_key(k); }; };
  auto ctrl_shift = [](char k) {
    return [k](test::GuiHarness& h) {
      h.hold_shift(true);
      h.ctrl_key(k);
    };
  };
  std::vector<Case> const cases{
      {"Ctrl+Shift+Z redoes, never undoes", ctrl_shift('Z'), 17},
      {"Ctrl+Z undoes", ctrl('Z'), 16},
      {"Ctrl+Y redoes", ctrl('Y'), 17},
      {"Ctrl+Q quits", ctrl('Q'), kQuitCommand},
      {"Ctrl+W closes the window", ctrl('W'), 6},
      {"Ctrl+O opens a bundle", ctrl('O'), 0},
      {"Ctrl+X", ctrl('X'), 18},
      {"Ctrl+C", ctrl('C'), 19},
      {"Ctrl+V", ctrl('V'), 20},
      {"Ctrl+A", ctrl('A'), 21},
      {"Shift is ignored where the entry has none", ctrl_shift('Q'), kQuitCommand},
      {"Shift is ignored for Ctrl+Shift+Y too", ctrl_shift('Y'), 17},
      {"Alt is ignored",
       [](test::GuiHarness& h) {
         ImGui::GetIO().KeyAlt = true;
         h.ctrl_key('W');
       },
       6},
      {"Z without Ctrl", [](test::GuiHarness& h) { h.key_code('Z'); }, std::nullopt},
      {"Shift+Z without Ctrl",
       [](test::GuiHarness& h) {
         h.hold_shift(true);
         h.key_code('Z');
       },
       std::nullopt},
      {"Ctrl+B has no command", ctrl('B'), std::nullopt},
      {"Ctrl alone", [](test::GuiHarness& h) { h.ctrl_key('\x11'); }, std::nullopt},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    test::GuiHarness h;
    // An empty frame first, so the press under test does not fall into the very first frame of a
    // new ImGui context.
    h.frame([] {});
    EXPECT_EQ(match_in_frame(h, c.input), c.expected);
    // The same keys still held on the next frame start nothing new.
    EXPECT_EQ(match_in_frame(h, c.input), std::nullopt);
  }
}

// The cases fix the search order: entries with Shift first, then the other entries in table order,
// then the added keys Y and Q. With Ctrl+Shift, O and Z, command 0 is earlier in the table and
// would accept the press, yet 17 wins because its entry asks for Shift.
TEST(MenuShortcuts, OneCommandPerFrameTheFirstInOrder) {
  struct Case {
    std::string name;
    std::function<void(test::GuiHarness&)> input;
    MenuCommand expected;
  };
  std::vector<Case> const cases{
      {"Ctrl with Z and Q: Undo comes first in the table",
       [](test::GuiHarness& h) {
         // The first key brings Ctrl with it, so the second is added as a bare key and both count
         // as pressed with Ctrl in the same frame.
         h.ctrl_key('Q');
         h.key_code('Z');
       },
       16},
      {"Ctrl+Shift with O and Z: the Shift entry comes first",
       [](test::GuiHarness& h) {
         h.hold_shift(true);
         h.ctrl_key('O');
         h.key_code('Z');
       },
       17},
      {"Ctrl with Y and W: Close window is in the table, Redo by Y is added after it",
       [](test::GuiHarness& h) {
         h.ctrl_key('Y');
         h.key_code('W');
       },
       6},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    test::GuiHarness h;
    h.frame([] {});
    EXPECT_EQ(match_in_frame(h, c.input), c.expected);
    // The other key pressed with it is not run on the next frame.
    EXPECT_EQ(match_in_frame(h, c.input), std::nullopt);
  }
}

TEST(MenuShortcuts, AKeyThatTheLayoutLacksIsSkipped) {
  EXPECT_EQ(layout_key_code("not a key name"), -1);
  EXPECT_EQ(layout_key_code(""), -1);
  // Stands in for a keyboard layout without a Z; the other letters keep their codes.
  auto no_z = [](std::string_view key) { return key == "z" ? -1 : harness_key(key); };
  test::GuiHarness h;
  h.frame([] {});
  h.ctrl_key('Z');
  std::optional<MenuCommand> chosen;
  h.frame([&] { chosen = match_shortcuts(no_z); });
  EXPECT_EQ(chosen, std::nullopt);
  // One missing key must not end the search: Z gave -1 and matched nothing, but Q is still found
  // with the same lookup.
  h.ctrl_key('Q');
  h.frame([&] { chosen = match_shortcuts(no_z); });
  EXPECT_EQ(chosen, kQuitCommand);
}

TEST(MenuShortcuts, AFocusedTextFieldKeepsItsKeys) {
  test::GuiHarness h;
  char buffer[32] = "abc";
  bool focus = true;
  std::optional<MenuCommand> chosen;
  bool probe_saw_press = false;
  // The field is drawn before the shortcuts are matched. The probe reads the key after
  // match_shortcuts in the same frame, so it would be false if the step had swallowed the press.
  auto body = [&](bool match) {
    ImGui::Begin("field");
    if (focus) ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##text", buffer, sizeof buffer);
    ImGui::End();
    if (match) {
      chosen = match_shortcuts(harness_key);
      probe_saw_press = ImGui::IsKeyPressed('Z', false);
    }
  };
  // A focus request takes effect in a later frame, and WantTextInput follows once the field is
  // active, so a few frames run without matching.
  for (int i = 0; i < 3; ++i) h.frame([&] { body(false); });
  focus = false;
  // Without this the loop below would prove nothing, as it relies on the field really holding the
  // focus.
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  for (char key : {'Z', 'Q', 'W', 'C'}) {
    SCOPED_TRACE(key);
    h.ctrl_key(key);
    h.frame([&] { body(true); });
    EXPECT_EQ(chosen, std::nullopt);
  }
  // The press stays for the field and every other reader.
  h.ctrl_key('Z');
  h.frame([&] { body(true); });
  EXPECT_TRUE(probe_saw_press);
}

class MenuShortcutsOnCanvas : public testing::ViewBundles {};

TEST_F(MenuShortcutsOnCanvas, CtrlCIsGoneForTheCanvasKeysLaterInTheFrame) {
  // Three nodes; the one at (10, 0) is selected, so a press of C would centre
  // the camera on it.
  auto make_state = [&] {
    auto state = std::make_unique<AppState>(no_resources());
    auto dataset = plain(3, {{0, 1}, {1, 2}});
    render::Positions positions{{-10, 0}, {0, 0}, {10, 0}};
    auto scene = render::build_scene(dataset, std::make_shared<render::Positions const>(positions), 1);
    EXPECT_TRUE(scene) << scene.error().display();
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = dataset;
    ws.scene = std::make_shared<render::Scene const>(std::move(*scene));
    // The camera starts at x = 0 and the selected node lies at x = 10, so a centring by the canvas
    // shows as center[0] leaving 0.
    ws.camera = {{0, 0}, 10.0};
    ws.selection = Selection{Selection::Kind::Node, 2};
    state->canvas_size = {200, 200};
    state->workspace = std::move(ws);
    return state;
  };
  // The 'C' here is the same code that harness_key returns for the table's "c", so the shortcut
  // and the canvas compete for one press.
  CanvasKeyCodes const codes{'F', 'E', 'L', 'N', 'C'};
  // The pass without the step shows that the press would move the camera, which gives the unmoved
  // camera of the other pass its meaning. Each pass has its own state and harness, so no held key
  // or moved camera carries over.
  for (bool shortcuts_first : {false, true}) {
    SCOPED_TRACE(shortcuts_first ? "with the shortcut step" : "without it");
    auto state = make_state();
    test::GuiHarness h;
    h.frame([] {});
    h.ctrl_key('C');
    std::optional<MenuCommand> chosen;
    bool probe = false, probe_repeat = false;
    h.frame([&] {
      // Must run before the other readers, because a press can be withheld only from code that
      // asks later in the frame.
      if (shortcuts_first) chosen = match_shortcuts(harness_key);
      probe = ImGui::IsKeyPressed('C', false);
      // Asked with repeat as well, since a reader that accepts repeats must not see the held key
      // either.
      probe_repeat = ImGui::IsKeyPressed('C', true);
      handle_canvas_keys(*state, codes);
    });
    auto const& camera = state->workspace->camera;
    if (shortcuts_first) {
      EXPECT_EQ(chosen, MenuCommand{19});
      EXPECT_FALSE(probe);
      EXPECT_FALSE(probe_repeat);
      EXPECT_EQ(camera.center[0], 0.0) << "the canvas did not centre on the node";
    } else {
      // The control: the same press reaches the canvas without the step.
      EXPECT_TRUE(probe);
      EXPECT_NE(camera.center[0], 0.0);
    }
  }
}

// --- The step in the top bar and the queued commands ------------------------------

TEST(MenuBarWithShortcuts, RunsTheMatchedCommandOnce) {
  struct Case {
    std::string name;
    char key;
    bool quit;
    // The whole list is compared, so a command queued twice, {19, 19} instead of {19}, fails too.
    // Edit commands are only queued for the focused field here, while closing just sets a flag.
    std::vector<std::uint8_t> edit_commands;
  };
  std::vector<Case> const cases{
      {"Ctrl+W asks to close", 'W', true, {}},
      {"Ctrl+Q asks to close", 'Q', true, {}},
      {"Ctrl+C goes to the focused field's edit commands", 'C', false, {19}},
      {"Ctrl+B does nothing", 'B', false, {}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    AppState state(no_resources());
    test::GuiHarness h;
    h.frame([] {});
    h.ctrl_key(c.key);
    h.frame([&] { menu_bar_with_shortcuts(state, ImRect(0, 0, 400, 44), harness_key); });
    EXPECT_EQ(state.quit_requested, c.quit);
    EXPECT_EQ(state.pending_edit_commands, c.edit_commands);
  }
}

TEST(MenuBarWithShortcuts, AClickedMenuEntryRunsItsCommand) {
  AppState state(no_resources());
  test::GuiHarness h;
  ImRect const area(0, 0, 800, 44);
  float width = 0.0f;
  // The host window has the same origin and size as the area given to the bar, so positions
  // computed from area are also where the titles are drawn.
  auto const frame = [&] {
    h.frame([&] {
      ImGui::SetNextWindowPos(area.Min);
      ImGui::SetNextWindowSize(area.GetSize());
      ImGui::Begin("top bar", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      width = menu_bar_with_shortcuts(state, area, harness_key);
      ImGui::End();
    });
  };
  auto const click = [&](ImVec2 at) {
    h.move(at);
    frame();
    h.press();
    frame();
    h.release();
    frame();
  };
  // Lays the bar out once, so that width is known before the first click.
  frame();
  EXPECT_GT(width, 0.0f);
  EXPECT_LT(width, area.GetWidth()) << "the rest of the bar stays free";
  // The title "View": after File and Edit, each as wide as its text and twice
  // the item spacing.
  ImGuiStyle const& style = ImGui::GetStyle();
  float x = area.Min.x + style.WindowPadding.x;
  for (char const* title : {"File", "Edit"}) x += ImGui::CalcTextSize(title).x + style.ItemSpacing.x * 2.0f;
  // One spacing lies to the left of the title's text, and half the text width then reaches its
  // middle. With a spacing of 8 and titles 28 wide, File and Edit take 44 each, so the click lands
  // 88 + 8 + 14 = 110 past the window padding.
  x += style.ItemSpacing.x + ImGui::CalcTextSize("View").x * 0.5f;
  // The test asks for a change of the mark rather than a fixed value, so it does not depend on how
  // the panel starts out.
  bool const controls_before = menu_command_state(state, 24).check == CheckMark::on;
  click(ImVec2(x, area.GetCenter().y));
  auto const& stack = ImGui::GetCurrentContext()->OpenPopupStack;
  // Stops the test when no menu opened, because back() needs an entry in the stack.
  ASSERT_EQ(stack.Size, 1);
  ImGuiWindow const* menu = stack.back().Window;
  ASSERT_NE(menu, nullptr);
  EXPECT_GE(menu->Pos.y, area.GetCenter().y) << "the drop-down opens below the bar";
  // Its first entry is "Controls".
  click(ImVec2(menu->Pos.x + 30.0f, menu->Pos.y + style.WindowPadding.y + ImGui::GetTextLineHeight() * 0.5f));
  EXPECT_EQ(menu_command_state(state, 24).check == CheckMark::on, !controls_before);
  EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0) << "the menu closes";
}

TEST(MainWindowCommands, QueuedCommandsRunAtTheStartOfTheFrame) {
  AppState state(no_resources());
  // Each command has its own visible effect, checked below: two open windows and the last asks to
  // quit. A queue that ran just one command per frame would fail.
  state.pending_commands = {22, 36, 6};
  test::GuiHarness h;
  bool shown_in_frame = false;
  h.frame([&] {
    draw_main_window(state);
    // ImGui knows a window by name only after it has been begun. The harness is new, so finding it
    // here means this very frame drew it.
    shown_in_frame = ImGui::FindWindowByName("Session history") != nullptr;
  });
  EXPECT_TRUE(state.pending_commands.empty());
  EXPECT_TRUE(state.show_session_history);
  EXPECT_TRUE(state.show_keyboard_shortcuts);
  EXPECT_TRUE(state.quit_requested);
  EXPECT_TRUE(shown_in_frame) << "the window opened by a queued command is drawn in the same frame";
}

// --- Open recent -----------------------------------------------------------------

class OpenRecent : public testing::ViewBundles {};

TEST_F(OpenRecent, OnlyFoldersThatStillExistInTheirOrder) {
  fs::create_directories(dir_ / "b.orbel");
  fs::create_directories(dir_ / "a.orbel");
  // Has the same extension as the folders but is a regular file, so a test for mere existence
  // would wrongly list it. The temporary stream closes at the end of the statement, which puts the
  // file on disk before the list is built.
  std::ofstream(dir_ / "file.orbel") << "not a folder";
  AppState state(no_resources());
  // "b" comes before "a" so that a sorted result would fail. Of the four, two are folders and are
  // kept in this order, and the other two are counted as missing.
  state.prefs.recent = {dir_ / "b.orbel", dir_ / "gone.orbel", dir_ / "file.orbel", dir_ / "a.orbel"};
  RecentSource const source = open_recent_source(state);
  EXPECT_EQ(source.paths, (std::vector<fs::path>{dir_ / "b.orbel", dir_ / "a.orbel"}));
  EXPECT_EQ(source.missing, 2u) << "the gone folder and the file, counted to be told";
  EXPECT_TRUE(source.any);
  // Leaving out the missing paths affects the returned source alone; building it must not prune
  // the stored list.
  EXPECT_EQ(state.prefs.recent.size(), 4u) << "the preferences keep their list";

  fs::remove_all(dir_ / "a.orbel");
  fs::remove_all(dir_ / "b.orbel");
  // The disk is looked at again on each call, so the same preferences now give an empty list. The
  // any flag is false although four paths are still remembered: it tells whether a folder can be
  // opened, not whether the list has entries.
  RecentSource const none = open_recent_source(state);
  EXPECT_TRUE(none.paths.empty());
  EXPECT_FALSE(none.any);
}

}  // namespace
}  // namespace orbel::app::ui
