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
// The width the top bar keeps for the field before it cuts the dataset's
// name, and the narrowest it is drawn at all.
inline constexpr float kSearchBoxMinWidth = 120.0f, kSearchBoxLeastWidth = 48.0f;

// Draws at the layout cursor of the current window. Takes the focus request
// every frame, so one made while no dataset is open is dropped.
void search_box(AppState& state, float width = kSearchBoxWidth);

}  // namespace orbel::app::ui
