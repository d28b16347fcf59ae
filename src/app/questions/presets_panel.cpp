/*
 * Draws the preset questions as cards and turns a click into script commands. presets_panel
 * compares file stamps on each draw to decide whether the cached shelf is read again, then draws
 * one card per preset under a key from preset_card_keys. Field texts live in `state.preset_values`
 * under that key and the parameter's name, so they outlast a frame and can be filled by a later
 * folder choice. A card writes its commands to `asked`, which the panel appends to the script
 * queue once the drawing is done; the path through the embedding run hands its commands to
 * run_embedding_then instead.
 */
#include "app/questions/presets_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "app/kit/widgets.hpp"
#include "app/state/app_state.hpp"
#include "app/state/derived_views.hpp"
#include "app/theme/theme.hpp"
#include "app/ui/menus/command_actions.hpp"
#include "app/kit/text_looks.hpp"
#include "script/preset.hpp"
#include "store/dataset.hpp"
#include "store/ids.hpp"

namespace orbel::app::questions {

namespace fs = std::filesystem;

namespace {

// The card's outline: white at alpha 13 (13, 13, 13, 13 premultiplied).
constexpr ImU32 kCardOutline = IM_COL32(0xff, 0xff, 0xff, 13);
// Used on all four sides: the content starts this far inside the card's corner, and the outline is
// drawn this far outside the content.
constexpr float kCardPadding = 8.0f;
// The bytes \xE2\x96\xB8 are the UTF-8 form of the small right-pointing triangle. The space after
// them also ends the last hex escape, which would otherwise swallow a following hex digit.
constexpr std::string_view kPresetHelp =
    "Add your own as *.orbel-preset files in the presets folder (Help \xE2\x96\xB8 Show Presets Folder): an Orbel "
    "Script with `# preset:`, `# title:` and `# param <name> <node|text|bundle>: help` lines; use $name in the body.";

constexpr std::string_view kUndirectedNote =
    "This dataset is undirected, so direction has no meaning here: the question follows edges either way.";

// Gives none instead of throwing when the path is missing or unreadable. Two such results compare
// equal, so a folder that stays missing counts as unchanged, and one that appears later counts as
// changed.
std::optional<fs::file_time_type> modified(fs::path const& path) {
  std::error_code ec;
  auto const t = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return t;
}

// The strict size comparison asks for at least one character before the extension:
// "a.orbel-preset" passes, a file named just ".orbel-preset" does not.
bool is_preset_file(fs::path const& path) {
  std::string const name = path.filename().string();
  constexpr std::string_view kExt = ".orbel-preset";
  return name.size() > kExt.size() && name.ends_with(kExt);
}

// A command that walks edges one way: a focus or degree-of-interest focus
// out or in, or an analysis given a direction (ppr along or against edges).
bool follows_direction(script::ScriptCommand const& command) {
  if (auto const* focus = std::get_if<script::FocusCommand>(&command))
    return focus->direction != script::Direction::Both;
  if (auto const* doi = std::get_if<script::DoiCommand>(&command)) return doi->direction != script::Direction::Both;
  // The mere presence of a "direction" parameter counts here; its value is not looked at.
  if (auto const* analyze = std::get_if<script::AnalyzeCommand>(&command))
    return std::ranges::any_of(analyze->params, [](auto const& p) { return p.first == "direction"; });
  return false;
}

constexpr std::string_view kNeedsEmbeddingNote =
    "This question needs the FastRP embedding, which this bundle does not have yet.";

}  // namespace

// Tells from the commands the body yields, not from its text. The filler "x" stands for each
// parameter because only the kinds of the commands matter; a preset that cannot be instantiated
// this way counts as not finding similar nodes.
bool preset_finds_similar(script::Preset const& preset) {
  std::vector<std::pair<std::string, std::string>> values;
  for (script::PresetParam const& param : preset.params) values.emplace_back(param.name, "x");
  auto const commands = script::instantiate_preset(preset, values);
  return commands && std::ranges::any_of(*commands, [](script::ScriptCommand const& c) {
           return std::holds_alternative<script::SimilarCommand>(c);
         });
}

bool preset_follows_direction(script::Preset const& preset) {
  // The body's commands with every parameter filled: a node ID or a bundle
  // changes no command's kind or direction.
  std::vector<std::pair<std::string, std::string>> values;
  for (script::PresetParam const& param : preset.params) values.emplace_back(param.name, "x");
  auto const commands = script::instantiate_preset(preset, values);
  return commands && std::ranges::any_of(*commands, follows_direction);
}

// The fingerprint presets_panel compares between frames: for each folder its own time, then the
// path and time of its preset files. Adding, removing, renaming or rewriting a preset file changes
// the list, the last one through the file's time.
std::vector<PresetStamp> preset_stamps() {
  std::vector<PresetStamp> stamps;
  for (fs::path const& folder : script::preset_folders()) {
    stamps.emplace_back(folder, modified(folder));
    std::vector<fs::path> files;
    std::error_code ec;
    // The error_code overloads keep a missing or unreadable folder from throwing: the loop then
    // ends, and the files found so far still count.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (is_preset_file(it->path())) files.push_back(it->path());
    }
    // Directory iteration has no specified order; unsorted, the same files could compare as
    // changed and force a reload.
    std::sort(files.begin(), files.end());
    for (auto& file : files) {
      auto const t = modified(file);
      stamps.emplace_back(std::move(file), t);
    }
  }
  return stamps;
}

std::optional<std::string> selected_node_id(AppState const& state) {
  if (!state.workspace || !state.workspace->dataset || !state.workspace->selection) return std::nullopt;
  Selection const& selection = *state.workspace->selection;
  store::Dataset const& dataset = *state.workspace->dataset;
  // The index is checked against this dataset before the ID column is read, so a selection beyond
  // its nodes gives none rather than a read out of range.
  if (selection.kind != Selection::Kind::Node || selection.index >= dataset.node_count()) return std::nullopt;
  return store::id_text(store::external_id_at(dataset.node_id_column(), selection.index));
}

void preset_param_row(AppState& state, std::string const& key, script::PresetParam const& param, std::string& value,
                      std::optional<std::string> const& selected_id) {
  ImGui::PushID(param.name.c_str());
  ui::muted_label(param.name);
  ImGui::SetNextItemWidth(260.0f);
  // The label "##value" shows no text and is the same in each row, so the field's identity comes
  // from the IDs pushed around it.
  string_input("##value", param.help.c_str(), value);
  switch (param.kind) {
    case script::PresetParamKind::Node:
      ImGui::SameLine();
      // Without a selected node the button still draws, but a click leaves the value as it is.
      if (kit_button({"Use selection", true, false, ButtonStyle::Secondary, std::nullopt}).clicked && selected_id) {
        value = *selected_id;
      }
      break;
    case script::PresetParamKind::Bundle:
      ImGui::SameLine();
      if (kit_button({"Choose a bundle", true, false, ButtonStyle::Secondary, std::nullopt}).clicked) {
        // The field is found again by its card and name when the answer comes.
        ui::pick_folder_titled(state, "Choose a bundle",
                               [key, name = param.name](AppState& s, std::filesystem::path folder) {
                                 s.preset_values[{key, name}] = folder.string();
                               });
      }
      break;
    case script::PresetParamKind::Text:
      break;
  }
  ImGui::PopID();
}

// Gives presets that share an ID separate cards and separate field values. The first keeps the
// plain ID and later ones get a line break and their count: IDs a, b, a become "a", "b" and
// "a\n2". The result runs parallel to `presets`. The map's views point into the presets' own IDs,
// which outlive this call.
std::vector<std::string> preset_card_keys(std::span<script::Preset const> presets) {
  std::vector<std::string> keys;
  keys.reserve(presets.size());
  std::map<std::string_view, std::size_t> seen;
  for (script::Preset const& preset : presets) {
    std::size_t const occurrence = ++seen[preset.id];
    keys.push_back(occurrence == 1 ? preset.id : fmt::format("{}\n{}", preset.id, occurrence));
  }
  return keys;
}

void preset_card(AppState& state, script::Preset const& preset, std::string const& key,
                 std::optional<std::string> const& selected_id,
                 std::optional<std::vector<script::ScriptCommand>>& asked) {
  // The begin and end form hashes the whole key by its length, including the line break and count
  // of a repeated ID.
  ImGui::PushID(key.data(), key.data() + key.size());
  ImVec2 const top = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(top.x + kCardPadding, top.y + kCardPadding));
  ImGui::BeginGroup();
  ui::label(ui::medium_text(preset.title, 12.0f));
  if (!preset.question.empty()) ui::small_grey_label_wrapped(preset.question);
  // On an undirected dataset "into" and "out of" are the same walk: the
  // question is asked along edges either way, and says so.
  bool const undirected = state.workspace && state.workspace->dataset && !state.workspace->dataset->directed();
  if (undirected && preset_follows_direction(preset)) ui::small_grey_label_wrapped(kUndirectedNote);
  std::vector<std::pair<std::string, std::string>> values;
  for (std::size_t i = 0; i < preset.params.size(); ++i) {
    script::PresetParam const& param = preset.params[i];
    std::string& value = state.preset_values[{key, param.name}];
    // Refilled from the selection whenever it is empty; a typed value is
    // never replaced by a later selection.
    if (param.kind == script::PresetParamKind::Node && value.empty() && selected_id) value = *selected_id;
    // By position, so that a name declared twice still gives two fields.
    ImGui::PushID(static_cast<int>(i));
    preset_param_row(state, key, param, value, selected_id);
    ImGui::PopID();
    // Taken after the row is drawn, so text typed or a selection used in this frame is already
    // part of what a click on "Ask" below sends.
    values.emplace_back(param.name, value);
  }
  // A question that finds similar nodes needs the embedding: it is offered
  // with the run that makes it, and asked once that run has stored it.
  bool const needs_embedding = preset_finds_similar(preset) && state.workspace && state.workspace->dataset &&
                               !has_similarity_index(state);
  if (needs_embedding) ui::small_grey_label_wrapped(kNeedsEmbeddingNote);
  if (kit_button({"Ask", true, false, ButtonStyle::Primary, std::nullopt}).clicked) {
    auto commands = script::instantiate_preset(preset, values);
    if (commands) {
      asked = std::move(*commands);
    } else {
      // A failed instantiation shows its error and leaves `asked` untouched, so nothing is queued.
      push_notice(state, commands.error(), true);
    }
  }
  if (needs_embedding) {
    ImGui::SameLine();
    if (embedding_running(state)) {
      ui::small_grey_label("Computing FastRP\u2026 the question is asked when it is done");
    } else if (kit_button({"Run FastRP, then ask", true, false, ButtonStyle::Secondary, std::nullopt}).clicked) {
      auto commands = script::instantiate_preset(preset, values);
      if (commands) run_embedding_then(state, std::move(*commands));
      else push_notice(state, commands.error(), true);
    }
  }
  ImGui::EndGroup();
  ImVec2 const bottom = ImGui::GetItemRectMax();
  // The outline spans the available width unless the content is wider. With top.x 10 and 300
  // available, `right` is at least 302 and the outline ends at 310; content reaching 350 moves it
  // to 358.
  float const right = std::max(bottom.x, top.x + ImGui::GetContentRegionAvail().x - kCardPadding);
  ImGui::GetWindowDrawList()->AddRect(top, ImVec2(right + kCardPadding, bottom.y + kCardPadding), kCardOutline, 3.0f,
                                      0, 1.0f);
  ImGui::SetCursorScreenPos(ImVec2(top.x, bottom.y + kCardPadding));
  // Adds the gap between cards. It is also the item ImGui needs after a cursor move for the
  // window's content size to grow to that position.
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  ImGui::PopID();
}

void presets_panel(AppState& state) {
  if (!state.preset_shelf) state.preset_shelf = std::make_shared<PresetShelf>();
  PresetShelf& shelf = *state.preset_shelf;
  int const frame = ImGui::GetFrameCount();
  // Taken before the presets are read, so a file changed between the two steps differs from the
  // stored stamps on the next draw and is read then.
  auto stamps = preset_stamps();
  // Read again when the window opens and when a folder or file changed.
  if (shelf.drawn_frame != frame - 1 || stamps != shelf.stamps) {
    shelf.listing = script::list_presets();
    shelf.stamps = std::move(stamps);
  }
  shelf.drawn_frame = frame;

  std::optional<std::string> const selected = selected_node_id(state);
  std::optional<std::vector<script::ScriptCommand>> asked;
  std::vector<std::string> const keys = preset_card_keys(shelf.listing.presets);
  for (std::size_t i = 0; i < keys.size(); ++i) preset_card(state, shelf.listing.presets[i], keys[i], selected, asked);
  for (std::string const& error : shelf.listing.errors) {
    ui::styled_label(error, 12.0f, theme::kError, FontFamily::Proportional, 0.0f);
  }
  ui::small_grey_label_wrapped(kPresetHelp);
  if (asked) {
    // Appended in the preset's own order behind whatever is already queued; nothing is run here.
    for (auto& command : *asked) state.script_queue.push_back(std::move(command));
  }
}

}  // namespace orbel::app::questions
