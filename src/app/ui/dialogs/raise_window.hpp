#pragma once
// Bringing another program's window (a file dialog) back in front, found by
// its title among the window manager's clients.
#include <string_view>

namespace orbel::app::ui {

// Asks the window manager to activate the client window titled `title`
// (_NET_WM_NAME, else WM_NAME) and raises it; false without an X display or
// such a window.
bool raise_x11_window_titled(std::string_view title);

}  // namespace orbel::app::ui
