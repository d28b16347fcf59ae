#pragma once
// The first-run offer of the product tour: a modal sheet over a darkened
// window, shown once, before any dataset was ever opened, while the Social
// Media sample exists. Either answer sets `tour_offered` in the preferences;
// for the rest of the run the sheet stays away even if saving them failed.
// UI thread only.
#include <imgui.h>

#include <cstdint>

namespace orbel::app {
class AppState;
}

namespace orbel::app::tour {

inline constexpr float kWelcomeSheetWidth = 460.0f;
inline constexpr double kWelcomeSheetDelay = 0.8;  // seconds of the GUI clock

// Whether the sheet is offered in this frame, `gui_time` seconds after the
// GUI started.
bool welcome_sheet_due(AppState const& state, double gui_time);

// Shows the sheet while it is due and acts on the answer. Called once per
// frame by the main window's layout.
void draw_welcome_sheet(AppState& state);

// The sheet's content at the layout cursor, `width` wide over `background`:
// the picture, the heading, the two paragraphs, the buttons and the note.
// A click on "Take the tour" sets `take_tour`, on "Explore on my own"
// `own_way`. `picture`: the "hero" texture, none to leave its place dark.
void draw_welcome_hero(float width, ImU32 background, bool& take_tour, bool& own_way,
                       ImTextureID picture = nullptr);

}  // namespace orbel::app::tour
