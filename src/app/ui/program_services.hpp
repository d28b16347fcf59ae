#pragma once
// The services the desktop program starts its window with: the main window,
// the window icon, opening a dropped or given path, the theme's fonts and
// styles, the glass panels and the desktop's file chooser. The program adds
// the agent access; the driver tests start the window with these, so they
// see what a user sees.
#include "app/shell/services.hpp"

namespace orbel::app::ui {

ShellServices program_services();

}  // namespace orbel::app::ui
