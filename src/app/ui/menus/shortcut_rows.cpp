/*
 * Rewrites modifier glyphs as words and draws the rows that use them, along with history rows,
 * copy and stop rows and a side tab's page. The rows of the shortcut list and the session history
 * expect the caller to have begun a table already. A click on Run or Stop is handed back through
 * an optional that is otherwise left as it was, so the caller acts on it after drawing. The last
 * function draws nothing and only reads the agent bridge.
 */
#include "app/ui/menus/shortcut_rows.hpp"

#include <fmt/format.h>

#include <array>

#include "app/agent/bridge.hpp"
#include "app/kit/facade.hpp"
#include "app/kit/widgets.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/side_tabs/label_rows.hpp"
#include "app/kit/text_looks.hpp"
#include "control/service.hpp"
#include "core/unicode_space.hpp"
#include "script/formatter.hpp"

namespace orbel::app::ui {

namespace {

// Separate bits, so that a run of glyphs can be gathered with "or" and a repeated glyph counts
// once.
enum Modifier : unsigned { kCtrl = 1, kAlt = 2, kShift = 4 };

// The modifier of the glyph whose UTF-8 bytes start at text[i], 0 when none
// does: ⌃ U+2303 and ⌘ U+2318 (Ctrl), ⌥ U+2325 (Alt), ⇧ U+21E7 (Shift).
unsigned glyph_at(std::string_view text, std::size_t i) {
  // Each of the four glyphs is three bytes long and starts with 0xe2. The length test keeps both
  // later reads inside the text and also gives 0 at its end, which stops the scanning loops.
  if (i + 3 > text.size() || static_cast<unsigned char>(text[i]) != 0xe2) return 0;
  auto const b1 = static_cast<unsigned char>(text[i + 1]);
  auto const b2 = static_cast<unsigned char>(text[i + 2]);
  if (b1 == 0x8c && (b2 == 0x83 || b2 == 0x98)) return kCtrl;
  if (b1 == 0x8c && b2 == 0xa5) return kAlt;
  if (b1 == 0x87 && b2 == 0xa7) return kShift;
  return 0;
}

// Whether the character at text[i] ends a chord, so no "+" goes before it.
bool ends_chord(std::string_view text, std::size_t i) {
  if (i >= text.size()) return true;
  char const c = text[i];
  if (c == ',' || c == ';' || c == ':' || c == '.' || c == ')') return true;
  char32_t cp = 0;
  // When nothing can be decoded the character does not end the chord, so a "+" is still written.
  return core::decode_utf8_at(text, i, cp) != 0 && core::is_unicode_white_space(cp);
}

// The size is fixed at 14: with fewer entries than that, the list would end in blank rows.
constexpr std::array<ShortcutListRow, 14> kShortcutList{{
    {"F", "fit the whole graph"},
    {"+ / −", "zoom in / out around the center"},
    {"← ↑ → ↓", "pan"},
    {"N", "focus the selected node's neighbourhood: its 300 most interesting nodes within 1 hop, with +k badges for "
          "the rest"},
    {"Shift+N", "focus 2 hops"},
    {"C", "center on the selection"},
    {"Esc", "clear selection and focus"},
    {"E", "show / hide edges"},
    {"L", "show / hide labels"},
    {"Shift-drag", "lasso a node set (⌘ adds, ⌥ subtracts)"},
    {"Shift-click", "add a node to the node set, or remove it"},
    {"/  or  ⌘F", "search IDs, labels and text fields"},
    {"⌘Z / ⇧⌘Z", "undo / redo a view change"},
    {"?", "this list"},
}};

}  // namespace

ShortcutText format_shortcut(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && glyph_at(text, first) == 0) ++first;
  // The result points into the caller's text here, so that text must outlive it.
  if (first == text.size()) return ShortcutText(text);

  std::string out;
  out.reserve(text.size() + 16);
  out.append(text.substr(0, first));
  std::size_t i = first;
  while (i < text.size()) {
    unsigned run = 0;
    std::size_t end = i;
    // Glyphs are three bytes each, so `end` lands on the first byte after the run.
    while (unsigned const glyph = glyph_at(text, end)) {
      run |= glyph;
      end += 3;
    }
    if (run == 0) {
      // Copying byte by byte keeps other multi-byte characters such as "←" whole, because their
      // later bytes are never 0xe2.
      out.push_back(text[i++]);
      continue;
    }
    bool joined = false;
    // The fixed order here decides the spelling, not the order in the text: "⇧⌘Z" gathers 4 | 1 =
    // 5, which gives "Ctrl+Shift", and the Z that follows adds the last "+".
    for (auto [bit, word] : {std::pair{kCtrl, "Ctrl"}, std::pair{kAlt, "Alt"}, std::pair{kShift, "Shift"}}) {
      if ((run & bit) == 0) continue;
      if (joined) out.push_back('+');
      out.append(word);
      joined = true;
    }
    if (!ends_chord(text, end)) out.push_back('+');
    i = end;
  }
  return ShortcutText(std::move(out));
}

std::span<ShortcutListRow const> shortcut_list() { return kShortcutList; }

void shortcut_list_rows() {
  for (ShortcutListRow const& row : kShortcutList) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    // The temporary ShortcutText lives until the call returns, which keeps its view valid even
    // when it owns the text.
    tag_chip(format_shortcut(row.key).view());
    ImGui::TableNextColumn();
    styled_label(format_shortcut(row.description).view(), theme::kBody.size, theme::kDim, theme::kBody.family, 0.0f);
  }
}

void session_history_rows(std::span<SessionEntry const> entries, std::optional<std::size_t>& replay) {
  for (std::size_t n = 0; n < entries.size(); ++n) {
    // Every row has a button with the same text, so the row number keeps their IDs apart.
    ImGui::PushID(static_cast<int>(n));
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    small_grey_label(fmt::format("+{:.0f}s", entries[n].elapsed));
    ImGui::TableNextColumn();
    std::string text;
    script::format_script_command(text, entries[n].command);
    label(StyledText{std::move(text)});
    ImGui::TableNextColumn();
    Response const run = kit_button({.text = "Run", .compact = true, .style = ButtonStyle::Quiet});
    on_hover_text(run, "run this command again");
    // This is a position in `entries`, so it must be used before that list changes.
    if (run.clicked) replay = n;
    ImGui::PopID();
  }
}

void copy_command_row(std::string_view shown, std::string_view full) {
  // The ID comes from the full text, so rows whose shown text is equal still differ.
  ImGui::PushID(full.data(), full.data() + full.size());
  label(StyledText{std::string(shown)});
  ImGui::SameLine();
  if (kit_button({.text = "Copy", .style = ButtonStyle::Secondary}).clicked) {
    // The clipboard call needs a terminated string, which a string_view does not promise.
    ImGui::SetClipboardText(std::string(full).c_str());
  }
  ImGui::PopID();
}

void stop_item_row(std::string_view shown, std::string_view item_id, std::optional<std::string>& stop) {
  ImGui::PushID(item_id.data(), item_id.data() + item_id.size());
  label(StyledText{std::string(shown)});
  ImGui::SameLine();
  if (kit_button({.text = "Stop", .style = ButtonStyle::Secondary}).clicked) stop = std::string(item_id);
  ImGui::PopID();
}

void side_tab_header(std::string_view heading, std::optional<std::string_view> subtitle, std::uint32_t number,
                     std::function<void()> const& body) {
  label_value_row(heading, subtitle, 32.0f);
  // The page is one stop list with the tabs above it: Tab goes on from the
  // tab strip into the page and back.
  if (ImGui::BeginChild(kit_id("tab", number), ImVec2(0.0f, 0.0f), false,
                        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NavFlattened))
    body();
  // ImGui requires this call even when BeginChild returned false and the body was skipped.
  ImGui::EndChild();
}

bool agent_activity_pending(AppState const& state) {
  auto const& bridge = state.agent_bridge;
  if (!bridge || !bridge->service) return false;
  // A nonzero count answers at once, without listing the jobs.
  if (bridge->pending != 0) return true;
  return !bridge->service->jobs->list_jobs_locked().empty();
}

}  // namespace orbel::app::ui
