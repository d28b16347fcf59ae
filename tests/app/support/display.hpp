#pragma once
// A private X server for this test process: Xvfb on a free display number
// (-displayfd), one 1920x1080 screen, no TCP. Started on first use, stopped
// when the process ends; the user's own display is never used.
#include <string>

namespace orbel::test {

// The display name (":N") after making sure the server runs, and DISPLAY set
// to it. Fails the calling test (never skips) when no server can start.
std::string private_display();

// SDL's video subsystem on the private display, initialised once.
void init_sdl_video();

}  // namespace orbel::test
