#pragma once
// The welcome screen's two actions, centred under its subtitle, and the
// fixed-size kit button the screen's buttons are drawn with. UI thread only.
#include "app/kit/facade.hpp"
#include "app/kit/widgets.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::ui {

// The two slots and the gap between them.
inline constexpr float kWelcomeSlotWidth = 124.0f;
inline constexpr float kWelcomeSlotHeight = 24.0f;
inline constexpr float kWelcomeGap = 8.0f;

// The space before the row: max(0, available − 256) ÷ 2, to the nearest 1/32.
float welcome_leading_space(float available_width);

// One kit button filling a slot of `slot` at the layout cursor; the slot
// takes its place in the layout whatever the label's width.
Response sized_kit_button_body(KitButton button, ImVec2 slot);

// "Open bundle…" (primary, folder icon) asks for a bundle and opens it;
// "Import data…" (secondary, download icon) raises the import dialog.
void welcome_actions(AppState& state);

}  // namespace orbel::app::ui
