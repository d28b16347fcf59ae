/*
 * Draws the session history: the buttons and counts on top, then a scrolling grid of the logged
 * commands. The grid's height is known only once it is drawn, so each frame sizes the scroll area
 * from the height kept from an earlier one. Clicks do no work here: they put a command in one of
 * the queues in the state.
 */
#include "app/ui/dialogs/session_history.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "app/kit/facade.hpp"
#include "app/kit/widgets.hpp"
#include "app/state/history.hpp"
#include "app/ui/menus/shortcut_rows.hpp"
#include "app/kit/text_looks.hpp"

namespace orbel::app::ui {

namespace {

constexpr float kHistoryMaxHeight = 360.0f;
// "Save session as script…" in the menu table.
constexpr std::uint8_t kSaveSessionCommand = 15;

// The history grid's height as last drawn; before that, rows of a compact
// button (20 points) with 3 points above and below.
float remembered_grid_height(ImGuiID id, std::size_t rows) {
  // The estimate for 5 rows is 5 × 26 = 130 points.
  return kit_memory().GetFloat(id, static_cast<float>(rows) * 26.0f);
}

}  // namespace

void save_session_from_history(AppState& state) { state.pending_commands.push_back(kSaveSessionCommand); }

void session_history_body(AppState& state) {
  History const& history = state.history;
  if (history.session_file) small_grey_label(fmt::format("Recorded to {}", history.session_file->path().string()));

  if (kit_button({.text = "Copy as script", .style = ButtonStyle::Secondary}).clicked) {
    ImGui::SetClipboardText(session_as_script(history).c_str());
  }
  ImGui::SameLine();
  if (kit_button({.text = "Save as script…", .style = ButtonStyle::Secondary}).clicked) {
    save_session_from_history(state);
  }
  ImGui::SameLine();
  small_grey_label(fmt::format("{} undo · {} redo", history.undo.size(), history.redo.size()));
  ImGui::Separator();

  std::optional<std::size_t> replay;
  ImGuiID const height_id = kit_id("history-height");
  // An empty log gives 0, which ImGui would take as "fill the remaining space", hence the lower
  // bound of 1. At the other end, 20 rows estimate 520 points and are held to 360, and the rest
  // scrolls.
  float const height = std::clamp(remembered_grid_height(height_id, history.session_log.size()), 1.0f,
                                  kHistoryMaxHeight);
  if (ImGui::BeginChild("history-scroll", ImVec2(0.0f, height), false, ImGuiWindowFlags_NoBackground)) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, 3.0f));
    constexpr ImGuiTableFlags kGrid = ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit;
    if (ImGui::BeginTable("history", 3, kGrid)) {
      session_history_rows(history.session_log, replay);
      ImGui::EndTable();
      // After EndTable the last item is the whole table, so this is its full height, including
      // rows scrolled out of view.
      kit_memory().SetFloat(height_id, ImGui::GetItemRectSize().y);
    }
    ImGui::PopStyleVar();
  }
  // ImGui wants EndChild even when BeginChild returned false, so it stands outside the `if`.
  ImGui::EndChild();

  // The rows only note an index; the command is queued after the grid is finished, and an index
  // past the log's end is ignored.
  if (replay && *replay < history.session_log.size()) {
    state.script_queue.push_back(history.session_log[*replay].command);
  }
}

}  // namespace orbel::app::ui
