/*
 * Reaches through SDL to the X11 window, to name its class or read its id.
 */
#include "app/shell/window_system.hpp"

#include <SDL_syswm.h>
#include <X11/Xutil.h>

namespace orbel::app {

void set_window_class(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL checks this version against its own, so it must be filled in before the query.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  XClassHint* hint = XAllocClassHint();
  if (!hint) return;
  hint->res_name = const_cast<char*>("orbel");
  hint->res_class = const_cast<char*>(kAppClass);
  XSetClassHint(info.info.x11.display, info.info.x11.window, hint);
  XFree(hint);
  // Sends the request now instead of leaving it in Xlib's output buffer.
  XFlush(info.info.x11.display);
}

std::uint64_t x11_window_id(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return static_cast<std::uint64_t>(info.info.x11.window);
}

}  // namespace orbel::app
