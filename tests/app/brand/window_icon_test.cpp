/*
 * Tests the window icon from outside the program. The first test compares its pixels with those a
 * Python cairo script writes to standard output; the second runs the application and reads the
 * icon back from the X server with xprop. Both therefore depend on installed programs, and the
 * second on a running X display.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/brand/brand.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/test_home.hpp"
#include "core/process.hpp"
#include "test_paths.hpp"

namespace orbel::app {
namespace {

TEST(WindowIcon, MatchesPython3CairoPeerAlongEdgesOnly) {
  std::vector<std::string> const args = {std::string(ORBEL_SOURCE_DIR) + "/tests/app/peers/window_icon_cairo.py"};
  auto const run = core::run_program_io("/usr/bin/python3", args);
  ASSERT_TRUE(run) << "the Debian python3 is needed";
  // Exit code 3 means only that cairo is missing, so it is handled before the general success
  // check.
  if (run->exit.code == 3) GTEST_SKIP() << "python3-cairo is not installed (scripts/install-deps.sh installs it)";
  ASSERT_TRUE(run->exit.success()) << run->err;
  auto const ours = render_window_icon(256);
  ASSERT_EQ(run->out.size(), ours.size());
  // Sums of absolute differences per channel; divided by the 65536 pixels, each mean must stay
  // below 2 of 255 levels, which leaves room for edge smoothing to differ.
  double total[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < ours.size(); ++i)
    total[i % 4] += std::abs(int(ours[i]) - int(static_cast<unsigned char>(run->out[i])));
  for (int ch = 0; ch < 4; ++ch) EXPECT_LT(total[ch] / (256.0 * 256.0), 2.0) << "channel " << ch;
}

TEST(WindowIcon, TheRunningWindowCarriesIt) {
  test::TestHome::get().reset();
  test::DriverOptions options;
  options.services.brand_mark_rgba = render_window_icon;
  test::AppDriver driver(std::move(options));
  driver.steps(2);
  // The property's first two numbers are the icon's width and height.
  std::vector<std::string> const args = {"-name", "Orbel", "-f", "_NET_WM_ICON", "32c", " $0 x $1\n", "_NET_WM_ICON"};
  auto const xprop = core::run_program_io("xprop", args);
  ASSERT_TRUE(xprop) << "xprop is needed";
  EXPECT_NE(xprop->out.find(") 256 x 256"), std::string::npos) << xprop->out.substr(0, 200) << xprop->err;
}

}  // namespace
}  // namespace orbel::app
