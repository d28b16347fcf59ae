/*
 * Brings a window of another program to the front over a short-lived X connection of its own. It
 * reads the window manager's client list from the root window, compares each client's title with
 * the wanted one, and stops at the first exact match. That window gets an activation request and a
 * raise; the connection closes on every way out.
 */
#include "app/ui/dialogs/raise_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <string>
#include <vector>

namespace orbel::app::ui {
namespace {

// One property of `window` as bytes; empty when it is not set.
std::string property_text(Display* display, Window window, Atom property, Atom type) {
  // The length 1024 counts 32-bit units, so at most 4096 bytes are read; a longer title comes back
  // cut and does not match.
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual, &format, &count, &after, &data) !=
          Success ||
      !data)
    return {};
  // Only format 8 makes `count` a number of bytes. For 16 or 32 it counts wider items, so the text
  // is left empty.
  std::string out(reinterpret_cast<char const*>(data), format == 8 ? count : 0);
  XFree(data);
  return out;
}

std::vector<Window> client_windows(Display* display) {
  Atom const list = XInternAtom(display, "_NET_CLIENT_LIST", False);
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<Window> out;
  if (XGetWindowProperty(display, DefaultRootWindow(display), list, 0, 65536, False, XA_WINDOW, &actual, &format,
                         &count, &after, &data) == Success &&
      data) {
    if (format == 32) {
      // Xlib hands out format 32 items as C longs, even where those are 64 bits wide, which is why
      // they can be read as `Window`.
      auto const* windows = reinterpret_cast<Window const*>(data);
      out.assign(windows, windows + count);
    }
    XFree(data);
  }
  return out;
}

}  // namespace

bool raise_x11_window_titled(std::string_view title) {
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  if (!display) return false;
  Display* const d = display.get();
  Atom const net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom const utf8 = XInternAtom(d, "UTF8_STRING", False);
  for (Window const window : client_windows(d)) {
    std::string name = property_text(d, window, net_name, utf8);
    if (name.empty()) name = property_text(d, window, XA_WM_NAME, XA_STRING);
    if (name != title) continue;
    // Source 2: a request on the user's behalf, which window managers honour
    // over their focus-stealing rules.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    // Sent to the root window with the substructure masks, because that is where a window manager
    // listens for such requests.
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XRaiseWindow(d, window);
    XFlush(d);
    return true;
  }
  return false;
}

}  // namespace orbel::app::ui
