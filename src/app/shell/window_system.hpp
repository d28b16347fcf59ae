#pragma once
// Window-system details kept out of the other files, since the X11 headers
// define macros (Status, None, Always) that collide with ordinary names.
#include <SDL.h>

#include <cstdint>

namespace orbel::app {

// The reverse-domain identifier given to the window system: the window class
// on X11, the application identifier on Wayland.
inline constexpr char const* kAppClass = "io.orbel.Orbel";

// Sets the X11 class hint: instance "orbel", class kAppClass. Nothing on
// other window systems.
void set_window_class(SDL_Window* window);

// The window's X11 id; 0 when it is not an X11 window.
std::uint64_t x11_window_id(SDL_Window* window);

}  // namespace orbel::app
