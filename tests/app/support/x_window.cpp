/*
 * Reads a window's pixels from the display named by DISPLAY and polls them until they hold still.
 * Both public waits share one loop and differ only in the test a still frame must also pass: more
 * than one colour, or a difference from an earlier frame.
 */
#include "app/support/x_window.hpp"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "app/support/window_grab.hpp"

namespace orbel::test {

namespace {

bool same_pixels(Frame const& a, Frame const& b) {
  return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

// Compares the three colour bytes of each pixel with the first pixel's and ignores alpha; fewer
// than two pixels (8 bytes) count as not drawn.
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
    // A failed read is kept as empty, so two further good reads are needed before the wait can
    // succeed.
    last = std::move(now);
  }
  return false;
}

}  // namespace

std::optional<Frame> grab_window(std::string const& window_id) {
  char* end = nullptr;
  unsigned long const id = std::strtoul(window_id.c_str(), &end, 10);
  char const* display = std::getenv("DISPLAY");
  // No leading number leaves `end` at the start of the text; "123\n" still parses as 123.
  if (end == window_id.c_str() || display == nullptr) return std::nullopt;
  return grab_window(std::string(display), id);
}

bool wait_window_still(std::string const& window_id, std::chrono::milliseconds limit) {
  return wait_still(window_id, limit, [](Frame const& f) { return drawn(f); });
}

bool wait_window_changed(std::string const& window_id, Frame const& before, std::chrono::milliseconds limit) {
  return wait_still(window_id, limit, [&](Frame const& f) { return !same_pixels(f, before); });
}

}  // namespace orbel::test
