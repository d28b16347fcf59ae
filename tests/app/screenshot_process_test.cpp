// The automated screenshot of the program itself under the private X
// server: an 8-bit RGBA PNG of the window, then exit 0.
#include <png.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "app/support/display.hpp"
#include "app/support/png_read.hpp"
#include "app/support/test_home.hpp"
#include "spawn_program.hpp"
#include "test_paths.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;

// Runs the real program once and then judges it by what it leaves behind: exit status, image and
// log.
TEST(ScreenshotProcess, WritesTheWindowAsRgbaAndExits) {
  auto& home = test::TestHome::get();
  home.reset();
  std::string const display = test::private_display();
  ASSERT_FALSE(display.empty());
  fs::path const shot = home.root() / "shot.png";
  fs::path const dump = home.root() / "state.txt";
  // A program that hangs is stopped after 120 seconds, and timeout's own nonzero status then fails
  // the check below.
  auto run = test::run_screenshot({"/usr/bin/timeout", "120", ORBEL_APP_BIN}, display, shot, dump);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->status, 0) << run->err;
  auto image = test::read_png(shot);
  ASSERT_TRUE(image) << "no readable PNG at " << shot;
  EXPECT_FALSE(fs::exists(dump)) << "no dataset is open, so no view is dumped";
  EXPECT_EQ(image->width, 1632u);
  EXPECT_EQ(image->height, 918u);
  EXPECT_EQ(image->bit_depth, 8);
  EXPECT_EQ(image->colour_type, PNG_COLOR_TYPE_RGBA);
  bool opaque = true;
  // Alpha is every fourth byte, starting at index 3. Folding the pixels into one flag gives a
  // single failure instead of up to 1632 * 918 of them.
  for (std::size_t i = 3; i < image->rgba.size(); i += 4) opaque = opaque && image->rgba[i] == 255;
  EXPECT_TRUE(opaque);
  std::string const text = test::read_text(home.logs_dir() / "orbel.log");
  EXPECT_NE(text.find("INFO  orbel_app: screenshot saved to " + shot.string()), std::string::npos) << text;
  // The match stops at the bracket because the formats on offer depend on the machine.
  EXPECT_NE(text.find("INFO  orbel_app: surface format Rgba8Unorm (offered ["), std::string::npos) << text;
  // Skipping this late drops just the pngcheck step; a failure recorded above still fails the
  // test.
  if (!fs::exists("/usr/bin/pngcheck")) GTEST_SKIP() << "pngcheck is not installed";
  auto check = test::run_program({"/usr/bin/pngcheck", shot.string()});
  ASSERT_TRUE(check);
  EXPECT_EQ(check->status, 0) << check->out;
}

}  // namespace
}  // namespace orbel::app
