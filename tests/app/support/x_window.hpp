#pragma once
// What a person sees of a window of another process on the private display:
// its pixels, read from the X server, and waits for them to be drawn and to
// hold still. A test that drives a real window with the pointer waits on these
// instead of fixed sleeps, which a loaded machine outlasts.
#include <chrono>
#include <optional>
#include <string>

#include "app/support/app_driver.hpp"

namespace orbel::test {

// The window's pixels on this process's display (grab_window of
// window_grab.hpp), the window named by the id xdotool prints.
std::optional<Frame> grab_window(std::string const& window_id);

// Waits until the window shows more than one colour (it has drawn) and two
// reads a fifth of a second apart are equal (it has taken in what it was
// given and holds still); whether it did within `limit`.
bool wait_window_still(std::string const& window_id, std::chrono::milliseconds limit = std::chrono::seconds(60));

// Waits until the window shows something other than `before`, then until it
// holds still; whether both happened within `limit`.
bool wait_window_changed(std::string const& window_id, Frame const& before,
                         std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace orbel::test
