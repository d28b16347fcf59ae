// The program given a bundle on its command line, under the private X
// server: it opens the bundle, lays it out (it has no slot), draws it,
// records the session and dumps the view beside the screenshot.
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "app/support/display.hpp"
#include "app/support/png_read.hpp"
#include "app/support/test_home.hpp"
#include "layout/test_bundle.hpp"
#include "spawn_program.hpp"
#include "test_paths.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;

class OpenProcess : public layout::testing::TempBundles {};

TEST_F(OpenProcess, ABundleWithoutSlotsIsLaidOutDrawnRecordedAndDumped) {
  auto& home = test::TestHome::get();
  home.reset();
  std::string const display = test::private_display();
  ASSERT_FALSE(display.empty());
  // A ring with chords: one component, spread over the plane by the layout.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::uint32_t i = 0; i < 300; ++i) {
    edges.push_back({i, (i + 1) % 300});
    if (i % 10 == 0) edges.push_back({i, (i + 37) % 300});
  }
  auto ds = bundle(300, edges);
  fs::path const root = ds->root();
  ds.reset();
  fs::path const shot = home.root() / "open.png";
  fs::path const dump = home.root() / "open-state.txt";
  auto run = test::run_screenshot({"/usr/bin/timeout", "180", ORBEL_APP_BIN, root.string()}, display, shot, dump);
  ASSERT_TRUE(run);
  ASSERT_EQ(run->status, 0) << run->err;

  auto image = test::read_png(shot);
  ASSERT_TRUE(image && image->colour_type == PNG_COLOR_TYPE_RGBA && image->bit_depth == 8)
      << "no 8-bit RGBA PNG at " << shot;
  std::uint32_t x0 = image->width, y0 = image->height, x1 = 0, y1 = 0;
  std::size_t drawn = 0;
  for (std::uint32_t y = 0; y < image->height; ++y)
    for (std::uint32_t x = 0; x < image->width; ++x) {
      auto const* p = &image->rgba[(std::size_t(y) * image->width + x) * 4];
      if (p[0] < 40 && p[1] < 40 && p[2] < 40) continue;
      ++drawn;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  ASSERT_GT(drawn, 300u) << "nothing drawn; state:\n"
                         << test::read_text(dump) << "log:\n"
                         << test::read_text(home.logs_dir() / "orbel.log");
  // Fitted with a margin: the layout spans most of the limiting side.
  double const span = std::max(double(x1 - x0) / image->width, double(y1 - y0) / image->height);
  EXPECT_GT(span, 0.6) << x0 << "," << y0 << " - " << x1 << "," << y1;

  std::string const text = test::read_text(dump);
  EXPECT_TRUE(text.starts_with("Snapshot {\n")) << text;
  auto const layout_at = text.find("layout: Some(");
  ASSERT_NE(layout_at, std::string::npos) << text;
  EXPECT_NE(text.find("\"graph-ne\"", layout_at), std::string::npos) << text;

  EXPECT_TRUE(fs::is_regular_file(root / "derived" / "layout" / "graph-ne" / "positions.f32"));
  std::vector<fs::path> sessions;
  for (auto const& e : fs::directory_iterator(root / "derived" / "sessions")) sessions.push_back(e.path());
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_TRUE(sessions[0].filename().string().ends_with(".orbel-script"));
  std::string const session = test::read_text(sessions[0]);
  EXPECT_TRUE(session.starts_with("# Orbel session · test · dataset ")) << session;
  EXPECT_NE(session.find("\n# Replay with ORBEL_SCRIPT="), std::string::npos) << session;
  EXPECT_NE(session.find("\ncompute graph-ne \"params={"), std::string::npos) << session;
  EXPECT_NE(session.find("\n# layout `graph-ne` ("), std::string::npos) << session;
  EXPECT_NE(session.find(") · fingerprint "), std::string::npos) << session;
}

}  // namespace
}  // namespace orbel::app
