/*
 * Manages which composition is current in the render tab and keeps its file in the open dataset up
 * to date. A composition becomes current through install_composition, which resets the editing
 * state around it; save_current_composition then writes tab.current, but only into the dataset it
 * belongs to. Creating, picking and duplicating save the outgoing composition first, because
 * installing overwrites it. The drawing code notes what was clicked and acts after its widgets are
 * closed, since the actions replace the data being drawn.
 */
#include "app/render/compositions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/kit/widgets.hpp"
#include "app/state/app_state.hpp"
#include "app/kit/text_looks.hpp"
#include "app/render/compose_words.hpp"
#include "compose/capture.hpp"
#include "compose/store.hpp"
#include "compose/timeline.hpp"
#include "store/dataset.hpp"
#include "store/failure_words.hpp"

namespace orbel::app::render {

namespace {

// A composition that was never saved has no file to delete.
bool already_gone(compose::ComposeError const& error) {
  return error.system_error() && error.system_error()->code == ENOENT;
}

namespace fs = std::filesystem;

// A borrowed pointer, null without a workspace or a dataset in it. A non-null result also proves
// that state.workspace can be dereferenced, which callers rely on.
store::Dataset const* open_dataset(AppState const& state) {
  return state.workspace && state.workspace->dataset ? state.workspace->dataset.get() : nullptr;
}

// The result views the caller's characters and must not outlive them. Spaces inside stay, and text
// of whitespace alone becomes empty.
std::string_view trim(std::string_view s) {
  auto const space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Reads a stored composition; it keeps the name it is stored under, whatever
// its document says, so that later saves address the file that was read.
compose::Result<viewmodel::Composition> load_named(store::Dataset const& dataset, std::string_view name) {
  if (auto ok = compose::check_composition_name(name); !ok) return std::unexpected(std::move(ok).error());
  auto loaded = compose::load_composition(dataset, name);
  if (loaded) loaded->name = std::string(name);
  return loaded;
}

// The most recently saved of the stored names: a name with a modification
// time beats one without, the later time wins, and on a tie the later name
// in the list. Names that cannot address a file are passed over.
std::optional<std::string> newest_composition(store::Dataset const& dataset, std::vector<std::string> const& names) {
  // With A untimed, B saved at 10, C at 10 and D untimed, A wins as the first, B beats it by
  // having a time, C takes the tie and D loses to C, so C is returned.
  std::optional<std::size_t> best;
  std::optional<fs::file_time_type> best_time;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!compose::check_composition_name(names[i])) continue;
    std::error_code ec;
    // The error_code overload reports a missing file instead of throwing; such a name stays a
    // candidate, but without a time.
    auto const t = fs::last_write_time(compose::composition_path(dataset.root(), names[i]), ec);
    std::optional<fs::file_time_type> time;
    if (!ec) time = t;
    bool const wins = !best || (time && !best_time) || (time && best_time && *time >= *best_time) ||
                      (!time && !best_time);
    if (wins) {
      best = i;
      best_time = time;
    }
  }
  if (!best) return std::nullopt;
  return names[*best];
}

// Needs a workspace, so call it only after open_dataset has returned a dataset. No shown layout
// counts as an empty string, and showing one later therefore gives a different key.
std::pair<std::uint64_t, std::string> compose_attempt_key(AppState const& state) {
  Workspace const& ws = *state.workspace;
  return {ws.epoch, ws.layout_slot.value_or(std::string())};
}

}  // namespace

void refresh_composition_list(AppState& state) {
  if (auto const* dataset = open_dataset(state)) state.render_tab.composition_names = compose::list_compositions(*dataset);
}

std::optional<std::pair<viewmodel::Composition, std::string>> build_composition_from_view(AppState& state) {
  store::Dataset const* dataset = open_dataset(state);
  if (!dataset || !state.workspace->layout_slot) return std::nullopt;
  Workspace const& ws = *state.workspace;
  std::string const layout = *ws.layout_slot;
  compose::ViewCapture const capture{*dataset,
                                     layout,
                                     ws.style,
                                     ws.predicates,
                                     ws.edge_view,
                                     ws.camera.center,
                                     ws.camera.zoom,
                                     state.canvas_size,
                                     state.pixels_per_point};
  auto composition =
      compose::new_composition_from_view(compose::unique_composition_name(*dataset, "Composition"), capture);
  return std::pair{std::move(composition), layout};
}

// Makes a composition current without writing it; callers that made a new one save afterwards. A
// script that does not parse keeps its text, but the timeline is emptied and script_error gets the
// message and line. A good script clears an earlier error.
void install_composition(AppState& state, viewmodel::Composition composition) {
  RenderTabState& tab = state.render_tab;
  tab.script_text = composition.animation.script;
  if (auto parsed = compose::parse_timeline_script(tab.script_text)) {
    tab.timeline = std::move(*parsed);
    tab.script_error.reset();
  } else {
    tab.timeline.clear();
    tab.script_error = ScriptError{parsed.error().message, parsed.error().line};
  }
  // Copied before the next line moves the argument away. Both start out equal, even when the
  // composition has no file yet.
  tab.saved_copy = composition;
  tab.current = std::move(composition);
  if (auto const* dataset = open_dataset(state)) tab.composition_root = dataset->root();
  tab.camera_override.reset();
  tab.play_start.reset();
  tab.checked_image.reset();
  tab.live_request.pending = false;
  tab.live_request.preview_key = 0;
  tab.delete_confirmation = false;
  tab.replace_confirmation = false;
  tab.previous_composition.reset();
  tab.rename_text.reset();
  // A check in progress is abandoned: a frame still on its way carries the
  // old number and is dropped.
  tab.check_request.seq += 1;
  tab.check_request.pending = false;
  refresh_composition_list(state);
}

// False means either a silent refusal by the guard below or a failed write, which a notice has
// already reported.
bool save_current_composition(AppState& state) {
  RenderTabState& tab = state.render_tab;
  store::Dataset const* dataset = open_dataset(state);
  // Never into another dataset's bundle: a composition left over from the
  // dataset open before is not written here.
  if (!dataset || !tab.current || tab.composition_root != dataset->root()) return false;
  auto saved = compose::save_composition(*dataset, *tab.current);
  if (!saved) {
    push_notice(state, fmt::format("save composition: {}", compose_failure_words(saved.error())), true);
    return false;
  }
  // Reached only after a successful write, so a failed save leaves the last good copy and time
  // standing.
  tab.saved_copy = tab.current;
  tab.last_save = state.now();
  refresh_composition_list(state);
  return true;
}

void compose_from_view(AppState& state) {
  auto built = build_composition_from_view(state);
  if (!built) {
    push_notice(state, "compute a layout before composing a render", true);
    return;
  }
  state.render_tab.compose_refused.reset();
  install_composition(state, std::move(built->first));
  save_current_composition(state);
}

void create_composition_from_view(AppState& state) {
  store::Dataset const* dataset = open_dataset(state);
  if (!dataset) return;
  RenderTabState& tab = state.render_tab;
  auto const attempt = compose_attempt_key(state);
  // Without a layout nothing changes from one frame to the next: one try
  // (and one notice) per dataset and shown layout.
  if (tab.compose_refused == attempt) return;
  auto const names = compose::list_compositions(*dataset);
  auto const newest = newest_composition(*dataset, names);
  if (newest) {
    auto loaded = load_named(*dataset, *newest);
    if (loaded) {
      install_composition(state, std::move(*loaded));
      return;
    }
    push_notice(state, fmt::format("composition: {}", compose_failure_words(loaded.error())), true);
  }
  // A probe whose result is thrown away; compose_from_view builds again once a layout is known to
  // be shown. On refusal the key is kept: with epoch 3 and no layout, the pair of 3 and an empty
  // string blocks further tries until either part changes or the refusal is cleared.
  if (!build_composition_from_view(state)) {
    if (tab.compose_refused != attempt) push_notice(state, "compute a layout before composing a render", true);
    tab.compose_refused = attempt;
    return;
  }
  compose_from_view(state);
}

// Picking the current name does nothing, so unsaved edits are not replaced by the file's contents.
// A failed load leaves the outgoing composition current.
void pick_composition(AppState& state, std::string_view name) {
  RenderTabState& tab = state.render_tab;
  if (tab.current && tab.current->name == name) return;
  save_current_composition(state);
  store::Dataset const* dataset = open_dataset(state);
  if (!dataset) return;
  auto loaded = load_named(*dataset, name);
  if (!loaded) {
    push_notice(state, fmt::format("composition: {}", compose_failure_words(loaded.error())), true);
    return;
  }
  install_composition(state, std::move(*loaded));
}

void new_composition(AppState& state) {
  save_current_composition(state);
  compose_from_view(state);
}

// The copy takes the composition from memory and changes only its name. It is installed before the
// second save because that save writes whatever is current.
void duplicate_composition(AppState& state) {
  save_current_composition(state);
  store::Dataset const* dataset = open_dataset(state);
  RenderTabState& tab = state.render_tab;
  if (!dataset || !tab.current) return;
  viewmodel::Composition copy = *tab.current;
  copy.name = compose::unique_composition_name(*dataset, tab.current->name);
  install_composition(state, std::move(copy));
  save_current_composition(state);
}

// The argument must not view into tab.rename_text, which is cleared before the argument is read;
// the drawing code moves the string out first. Clearing at the start closes the rename row even
// when the name is rejected.
void commit_rename(AppState& state, std::string_view text) {
  RenderTabState& tab = state.render_tab;
  tab.rename_text.reset();
  std::string const name(trim(text));
  if (!tab.current || name.empty() || name == tab.current->name) return;
  store::Dataset const* dataset = open_dataset(state);
  if (!dataset) return;
  if (auto ok = compose::check_composition_name(name); !ok) {
    push_notice(state, compose_failure_words(ok.error()), true);
    return;
  }
  // Lists the names anew, so a composition added since the last refresh also counts as a clash.
  refresh_composition_list(state);
  if (std::ranges::find(tab.composition_names, name) != tab.composition_names.end()) {
    // A folder of that name is no composition; saving over it fails below.
    std::error_code ec;
    if (!fs::is_directory(compose::composition_path(dataset->root(), name), ec)) {
      push_notice(state, fmt::format("a composition named “{}” exists", name), true);
      return;
    }
  }
  std::string const old_name = tab.current->name;
  tab.current->name = name;
  if (!save_current_composition(state)) {
    // Nothing was written: the composition keeps its name and its file.
    tab.current->name = old_name;
    return;
  }
  // Saved under the new name: an old file that stays is said, or the list
  // would show two compositions where the person renamed one.
  if (auto deleted = compose::delete_composition(*dataset, old_name); !deleted && !already_gone(deleted.error()))
    push_notice(state,
                fmt::format("the composition is saved as “{}”, but “{}” could not be removed: {}", name, old_name,
                            compose_failure_words(deleted.error())),
                true);
  // The save refreshed the list while the old file was still there; this second refresh can drop
  // its name.
  refresh_composition_list(state);
}

// The file is dealt with before tab.current is cleared, since both the name and the notice are
// taken from it. A file already missing raises no notice.
void delete_current_composition(AppState& state) {
  RenderTabState& tab = state.render_tab;
  tab.delete_confirmation = false;
  store::Dataset const* dataset = open_dataset(state);
  if (!dataset) return;
  if (tab.current && compose::check_composition_name(tab.current->name))
    if (auto deleted = compose::delete_composition(*dataset, tab.current->name);
        !deleted && !already_gone(deleted.error()))
      push_notice(state,
                  fmt::format("“{}” could not be deleted: {}", tab.current->name, compose_failure_words(deleted.error())),
                  true);
  tab.current.reset();
  tab.saved_copy.reset();
  refresh_composition_list(state);
  // An earlier refusal for the same epoch and layout would make the call below return at once.
  tab.compose_refused.reset();
  create_composition_from_view(state);
}

void drop_composition_of_other_dataset(AppState& state) {
  store::Dataset const* dataset = open_dataset(state);
  if (!dataset || !state.render_tab.current || state.render_tab.composition_root == dataset->root()) return;
  RenderTabState fresh;
  fresh.tab = state.render_tab.tab;
  fresh.script_editor_open = state.render_tab.script_editor_open;
  state.render_tab = std::move(fresh);
}

// Dropping comes first: a leftover composition would otherwise pass for the current one and keep
// the new dataset from opening its own.
void enter_render_workspace(AppState& state) {
  drop_composition_of_other_dataset(state);
  if (!state.render_tab.current) create_composition_from_view(state);
}

void leave_render_workspace(AppState& state) { state.render_tab.play_start.reset(); }

void draw_composition_section(AppState& state) {
  RenderTabState& tab = state.render_tab;
  if (!tab.current) return;
  // The pick waits until the combo is closed, because pick_composition can refresh
  // composition_names, the vector this loop walks and its name reference points into.
  std::optional<std::string> chosen;
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 1.0f));
  std::string const current_name = tab.current->name;
  if (ImGui::BeginCombo("##render-composition", current_name.c_str())) {
    for (std::size_t i = 0; i < tab.composition_names.size(); ++i) {
      std::string const& name = tab.composition_names[i];
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(name.c_str(), name == current_name) && name != current_name) chosen = name;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  if (chosen) {
    pick_composition(state, *chosen);
    return;
  }

  if (!tab.rename_text) {
    enum class Action { None, New, Dup, Rename, Delete, DeleteYes };
    // Buttons only note the action. It runs after the style variable is popped, so no composition
    // is replaced or deleted between the widgets of a row.
    Action action = Action::None;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, ImGui::GetStyle().ItemSpacing.y));
    struct Entry {
      char const* text;
      char const* tooltip;
      Action action;
    };
    Entry const entries[] = {{"New", "A new composition from the workbench view", Action::New},
                             {"Duplicate", "A copy of this composition", Action::Dup},
                             {"Rename", nullptr, Action::Rename},
                             {"Delete", nullptr, Action::Delete}};
    // The right edge in screen coordinates, against which the buttons wrap. With the edge at 300,
    // a button 70 wide starting at 240 would end at 310 and goes to a new line; one starting at
    // 230 ends at 300 and stays.
    float const right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    bool first = true;
    for (Entry const& e : entries) {
      KitButton const button{e.text, true, false, ButtonStyle::Quiet, std::nullopt};
      if (!first) {
        ImGui::SameLine();
        if (ImGui::GetCursorScreenPos().x + kit_button_width(button) > right) ImGui::NewLine();
      }
      first = false;
      ImGui::PushID(e.text);
      Response const r = kit_button(button);
      ImGui::PopID();
      if (e.tooltip) on_hover_text(r, e.tooltip);
      if (r.clicked) action = e.action;
    }
    if (tab.delete_confirmation) {
      ui::small_grey_label(fmt::format("Delete “{}”?", current_name));
      ImGui::SameLine();
      ImGui::PushID("confirm");
      if (kit_button({"Delete", true, false, ButtonStyle::Secondary, std::nullopt}).clicked) action = Action::DeleteYes;
      ImGui::SameLine();
      if (kit_button({"Keep", true, false, ButtonStyle::Quiet, std::nullopt}).clicked) tab.delete_confirmation = false;
      ImGui::PopID();
    }
    ImGui::PopStyleVar();
    switch (action) {
      case Action::None: break;
      case Action::New: new_composition(state); break;
      case Action::Dup: duplicate_composition(state); break;
      case Action::Rename: tab.rename_text = current_name; break;
      case Action::Delete: tab.delete_confirmation = true; break;
      case Action::DeleteYes: delete_current_composition(state); break;
    }
    return;
  }

  // The rename row.
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 60.0f, 1.0f));
  string_input("##render-rename", "", *tab.rename_text);
  // The item queries refer to the last widget drawn, the text field, so they must come before the
  // OK button. Losing focus through a click also deactivates the field, but without Enter nothing
  // is committed.
  bool const enter = ImGui::IsItemDeactivated() && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                                                    ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false));
  // Escape can itself end the editing, so the frame of deactivation counts too. Cancel is tested
  // first below and wins over Enter and OK.
  bool const cancel = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) &&
                      (ImGui::IsItemActive() || ImGui::IsItemDeactivated());
  ImGui::SameLine();
  bool const ok = kit_button({"OK", true, false, ButtonStyle::Secondary, std::nullopt}).clicked;
  if (cancel) {
    tab.rename_text.reset();
  } else if (enter || ok) {
    std::string const text = std::move(*tab.rename_text);
    commit_rename(state, text);
  }
}

}  // namespace orbel::app::render
