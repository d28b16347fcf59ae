#pragma once
// The node search box of the top bar: a spinner while the property search
// runs, the search field bound to the workspace's search text, focus on
// request (Ctrl+F and / on the canvas), and Enter runs the search and shows
// the node table.
namespace orbel::app {
class AppState;
}

namespace orbel::app::ui {

inline constexpr float kSearchBoxWidth = 260.0f;

// Draws at the layout cursor of the current window. Takes the focus request
// every frame, so one made while no dataset is open is dropped.
void search_box(AppState& state);

}  // namespace orbel::app::ui
