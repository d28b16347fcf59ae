#include "app/ui/menus/menu_commands.hpp"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <system_error>

#include "app/agent/bridge.hpp"
#include "app/lists/panel_orders.hpp"
#include "app/menus/menu_bar.hpp"
#include "app/state/app_state.hpp"
#include "app/state/export.hpp"
#include "app/state/prefs.hpp"
#include "app/ui/bottom/bottom_panel.hpp"
#include "app/ui/menus/command_actions.hpp"
#include "app/kit/panel_flags.hpp"
#include "control/service.hpp"

namespace orbel::app::ui {

namespace {

constexpr MenuEntry item(MenuCommand command, std::string_view label, std::optional<char> key = std::nullopt,
                         bool shift = false) {
  return MenuEntry{false, command, label, key, shift};
}
constexpr MenuEntry kSeparator{.separator = true};

constexpr auto kFileMenu = std::to_array<MenuEntry>({
    item(0, "Open dataset bundle…", 'o'),
    item(1, "Open Channel Network sample"),
    item(2, "Open Night Sky sample"),
    item(3, "Open Social Media sample"),
    item(5, "Import…"),
    kSeparator,
    item(6, "Close window", 'w'),
    kSeparator,
    item(7, "Save view…"),
    item(8, "Load view…"),
    kSeparator,
    item(9, "Export positions (CSV)…"),
    item(10, "Export subgraph (CSV table set)…"),
    item(11, "Compare with earlier version…"),
    item(12, "Export graph (GEXF / GraphML)…"),
    item(13, "Export image (PNG, 2× view)…"),
    kSeparator,
    item(14, "Run script…"),
    item(15, "Save session as script…"),
    kSeparator,
    item(46, "Agent access…"),
});

constexpr auto kEditMenu = std::to_array<MenuEntry>({
    item(16, "Undo", 'z'),
    item(17, "Redo", 'z', true),
    kSeparator,
    item(18, "Cut", 'x'),
    item(19, "Copy", 'c'),
    item(20, "Paste", 'v'),
    item(21, "Select all", 'a'),
    kSeparator,
    item(22, "Session history…"),
    item(23, "Record sessions in the bundle"),
});

constexpr auto kViewMenu = std::to_array<MenuEntry>({
    item(24, "Controls"),
    item(25, "Inspector"),
    item(26, "Bottom panel"),
    item(27, "Timeline"),
    item(28, "Legend"),
    item(29, "Canvas controls"),
    kSeparator,
    item(30, "Charts (histogram, scatterplot)"),
    item(31, "Communities (matrix, Sankey, inside one)"),
    item(32, "Arrangement (hive, BioFabric)"),
    item(33, "Communities over time (temporal)"),
    kSeparator,
    item(34, "Fit graph"),
    item(35, "Clear selection & focus"),
});

constexpr auto kQuestionsMenu = std::to_array<MenuEntry>({
    item(37, "Ask a question…"),
    item(38, "Version comparison"),
});

constexpr auto kHelpMenu = std::to_array<MenuEntry>({
    item(40, "Product tour"),
    item(39, "Orbel user guide"),
    item(36, "Keyboard shortcuts"),
    kSeparator,
    item(41, "Show presets folder"),
    item(42, "Show log folder"),
    kSeparator,
    item(43, "Copy diagnostics"),
    item(44, "Report a problem…"),
    kSeparator,
    item(45, "Acknowledgements"),
});

// Every table entry with a key, in table order, then Ctrl+Y for Redo and
// Ctrl+Q for Quit; Shift entries first so that Ctrl+Shift+Z is tried before
// Ctrl+Z, which a press of Ctrl+Shift+Z also satisfies.
std::vector<lists::Shortcut> matching_shortcuts() {
  std::vector<lists::Shortcut> list;
  for (Menu const& menu : kMenuTable)
    for (MenuEntry const& entry : menu.entries)
      if (!entry.separator && entry.key) list.push_back({entry.command, std::string(1, *entry.key), entry.shift});
  list.push_back({17, "y", false});
  list.push_back({kQuitCommand, "q", false});
  lists::order_shortcuts(list);
  return list;
}

// A down duration just above zero: the key reads as held since before this
// frame, so IsKeyPressed answers false for the rest of the frame, and the
// next frame adds its time to it instead of starting a new press.
constexpr float kAlreadyHeld = FLT_MIN;

}  // namespace

std::array<Menu, 5> const kMenuTable{{
    {"File", kFileMenu},
    {"Edit", kEditMenu},
    {"View", kViewMenu},
    {"Questions", kQuestionsMenu},
    {"Help", kHelpMenu},
}};

CommandState menu_command_state(AppState const& state, MenuCommand command) {
  bool const open = state.workspace && state.workspace->dataset;
  bool const text_focus = ImGui::GetIO().WantTextInput;
  auto const when = [](bool enabled) { return CommandState{enabled, CheckMark::none}; };
  auto const check = [](bool on) { return CommandState{true, on ? CheckMark::on : CheckMark::off}; };

  switch (command) {
    case 1: return when(state.sample_channel_network);
    case 2: return when(state.sample_night_sky);
    case 3: return when(state.sample_social_media);
    case 7:   // Save view…
    case 8:   // Load view…
    case 9:   // Export positions
    case 11:  // Compare with earlier version…
    case 12:  // Export graph
    case 13:  // Export image
    case 14:  // Run script…
    case 15:  // Save session as script…
    case 34:  // Fit graph
    case 35:  // Clear selection & focus
      return when(open);
    case 10: return when(export_scope_label(state).has_value());
    case 16: return when(text_focus || !state.history.undo.empty());
    case 17: return when(text_focus || !state.history.redo.empty());
    case 23: return check(state.prefs.record_sessions);
    case 24: return check(panel_shown("controls"));
    case 25: return check(panel_shown("inspector"));
    case 26: return check(panel_shown("table"));
    case 27: {
      CommandState s = check(panel_shown("table") && state.bottom_tab == 1);
      s.enabled = open && has_timeline(state);
      return s;
    }
    case 28: return check(panel_shown("legend"));
    case 29: return check(panel_shown("canvas-controls"));
    case 30: return check(state.show_charts);
    case 31: return check(state.workspace && state.workspace->show_communities);
    case 32: return check(state.workspace && state.workspace->show_arrangement);
    case 33: return check(state.show_alluvial);
    case 40: return when(state.sample_social_media);
    case 45: return when(state.acknowledgements_path.has_value());
    // Agent access: checked while the control server listens.
    case 46: return check(state.agent_bridge && state.agent_bridge->service && state.agent_bridge->service->server &&
                          state.agent_bridge->service->server->listening());
    default:
      // Open, Clear menu, Import, Close window, the edit commands, Session
      // history, the windows of Help and Questions, Quit; nothing above Quit
      // exists, and such a value is treated as a view command.
      return when(command <= kLastMenuCommand || open);
  }
}

int layout_key_code(std::string_view key) {
  std::string const name(key);
  SDL_Keycode const keycode = SDL_GetKeyFromName(name.c_str());
  if (keycode == SDLK_UNKNOWN) return -1;
  SDL_Scancode const scancode = SDL_GetScancodeFromKey(keycode);
  if (scancode == SDL_SCANCODE_UNKNOWN) return -1;
  return static_cast<int>(scancode);
}

std::optional<MenuCommand> match_shortcuts(KeyCodeOf key_code) {
  ImGuiIO& io = ImGui::GetIO();
  // Every shortcut needs Ctrl; a focused text field edits with its own keys.
  if (io.WantTextInput || !io.KeyCtrl) return std::nullopt;
  for (lists::Shortcut const& shortcut : matching_shortcuts()) {
    if (shortcut.shift && !io.KeyShift) continue;
    int const code = key_code(shortcut.key);
    if (code < 0 || code >= IM_ARRAYSIZE(io.KeysDown)) continue;
    if (!ImGui::IsKeyPressed(code, false)) continue;
    io.KeysDownDuration[code] = kAlreadyHeld;
    return shortcut.command;
  }
  return std::nullopt;
}

// The width the five menu buttons take in a menu bar.
float menu_bar_width() {
  ImGuiStyle const& style = ImGui::GetStyle();
  float width = style.WindowPadding.x * 2.0f;
  for (Menu const& menu : kMenuTable) {
    std::string const title(menu.title);
    width += ImGui::CalcTextSize(title.c_str()).x + style.ItemSpacing.x * 2.0f;
  }
  return width;
}

float menu_bar_with_shortcuts(AppState& state, ImRect const& area, KeyCodeOf key_code) {
  std::optional<MenuCommand> chosen = match_shortcuts(key_code);
  // The menu bar sits at the left end of `area`, centred in its height; a
  // command clicked in it replaces a shortcut's.
  float const width = menu_bar_width();
  float const height = ImGui::GetFrameHeight();
  ImGui::SetCursorScreenPos(ImVec2(area.Min.x, area.Min.y + std::max(0.0f, area.GetHeight() - height) * 0.5f));
  ImGui::PushStyleColor(ImGuiCol_MenuBarBg, IM_COL32(0, 0, 0, 0));
  std::optional<MenuCommand> clicked;
  if (ImGui::BeginChild("##menu-bar", ImVec2(width, height), false,
                        ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                            ImGuiWindowFlags_NoBackground)) {
    if (ImGui::BeginMenuBar()) {
      menus::menu_bar(state, clicked);
      ImGui::EndMenuBar();
    }
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  if (clicked) chosen = clicked;
  if (chosen) run_menu_command(state, *chosen);
  return width;
}

RecentSource open_recent_source(AppState const& state) {
  RecentSource source;
  for (std::filesystem::path const& path : state.prefs.recent) {
    if (!recent_bundle_missing(path)) source.paths.push_back(path);
    else ++source.missing;
  }
  source.any = !source.paths.empty();
  return source;
}

}  // namespace orbel::app::ui
