#pragma once
// The compositions of the render workspace: choosing the current one
// (opening the newest saved one or composing one from the workbench view),
// creating, duplicating, renaming, deleting, saving and picking, and the
// Scene tab's "Composition" section that offers these actions. The files
// live in the bundle's renders folder; a composition is always addressed by
// the file name it was read from or saved under, never by a name read from a
// file. UI thread only.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "viewmodel/composition.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::render {

// The renderer's types stay reachable as `render::...` from orbel::app (see
// render_tab_state.hpp).
using namespace ::orbel::render;

// The section body; nothing without a current composition.
void draw_composition_section(AppState& state);

// With an open dataset: opens the most recently saved composition, or
// composes one from the view. While the view shows no layout the attempt is
// made once per opened dataset and shown layout.
void create_composition_from_view(AppState& state);
// Composes, installs and saves a new composition; "compute a layout before
// composing a render" when the view shows no layout.
void compose_from_view(AppState& state);
// The view's composition named "Composition" (or the first free
// "Composition {n}") with the shown layout's name; none without a dataset or
// a shown layout.
std::optional<std::pair<viewmodel::Composition, std::string>> build_composition_from_view(AppState& state);
void install_composition(AppState& state, viewmodel::Composition composition);
// Writes the current composition; "save composition: {}" on failure. True
// when it was written.
bool save_current_composition(AppState& state);
void refresh_composition_list(AppState& state);

// The Scene tab's actions.
void pick_composition(AppState& state, std::string_view name);
void new_composition(AppState& state);
void duplicate_composition(AppState& state);
// Takes the entered text: trimmed, checked, saved under the new name, and
// only then the old file removed.
void commit_rename(AppState& state, std::string_view text);
// The confirmed delete: removes the file, then opens the newest remaining
// composition or composes one.
void delete_current_composition(AppState& state);

// Another bundle was opened while a composition of the previous one is
// current: the tab starts afresh (its selected tab and editor flag kept).
void drop_composition_of_other_dataset(AppState& state);

// What entering and leaving the workspace does beside the flag.
void enter_render_workspace(AppState& state);
void leave_render_workspace(AppState& state);

}  // namespace orbel::app::render
