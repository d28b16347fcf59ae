#include "app/support/x_window.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <thread>

namespace orbel::test {

namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

bool same_pixels(Frame const& a, Frame const& b) {
  return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

bool drawn(Frame const& f) {
  if (f.rgba.size() < 8) return false;
  for (std::size_t i = 4; i < f.rgba.size(); i += 4)
    if (!std::equal(f.rgba.begin() + static_cast<std::ptrdiff_t>(i), f.rgba.begin() + static_cast<std::ptrdiff_t>(i) + 3,
                    f.rgba.begin()))
      return true;
  return false;
}

// Reads two frames a fifth of a second apart until they are equal and
// `accept` holds for them.
template <class Accept>
bool wait_still(std::string const& id, std::chrono::milliseconds limit, Accept&& accept) {
  auto const until = std::chrono::steady_clock::now() + limit;
  std::optional<Frame> last = grab_window(id);
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::optional<Frame> now = grab_window(id);
    if (last && now && same_pixels(*last, *now) && accept(*now)) return true;
    last = std::move(now);
  }
  return false;
}

}  // namespace

std::optional<Frame> grab_window(std::string const& window_id) {
  char* end = nullptr;
  unsigned long const id = std::strtoul(window_id.c_str(), &end, 10);
  if (end == window_id.c_str()) return std::nullopt;
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) return std::nullopt;
  // A window that went away meanwhile raises a protocol error, which must
  // not end the test process.
  auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XWindowAttributes attributes{};
  std::optional<Frame> out;
  if (XGetWindowAttributes(display.get(), id, &attributes) && attributes.map_state == IsViewable &&
      attributes.width > 0 && attributes.height > 0) {
    XImage* image = XGetImage(display.get(), id, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image) {
      Frame f;
      f.width = static_cast<std::uint32_t>(attributes.width);
      f.height = static_cast<std::uint32_t>(attributes.height);
      f.rgba.resize(static_cast<std::size_t>(f.width) * f.height * 4);
      for (std::uint32_t y = 0; y < f.height; ++y)
        for (std::uint32_t x = 0; x < f.width; ++x) {
          unsigned long const p = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
          std::size_t const i = (static_cast<std::size_t>(y) * f.width + x) * 4;
          f.rgba[i] = static_cast<std::uint8_t>((p & image->red_mask) >> __builtin_ctzl(image->red_mask | 1ul << 63));
          f.rgba[i + 1] =
              static_cast<std::uint8_t>((p & image->green_mask) >> __builtin_ctzl(image->green_mask | 1ul << 63));
          f.rgba[i + 2] =
              static_cast<std::uint8_t>((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask | 1ul << 63));
          f.rgba[i + 3] = 255;
        }
      XDestroyImage(image);
      out = std::move(f);
    }
  }
  XSync(display.get(), False);
  XSetErrorHandler(previous);
  return out;
}

bool wait_window_still(std::string const& window_id, std::chrono::milliseconds limit) {
  return wait_still(window_id, limit, [](Frame const& f) { return drawn(f); });
}

bool wait_window_changed(std::string const& window_id, Frame const& before, std::chrono::milliseconds limit) {
  return wait_still(window_id, limit, [&](Frame const& f) { return !same_pixels(f, before); });
}

}  // namespace orbel::test
