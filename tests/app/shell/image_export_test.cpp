// The 2x image export through the real frame on a small laid-out bundle: the
// PNG's size and pixels, the notices, the failures that write nothing, and
// the on-screen frame left as it was.
#include "app/shell/image_export.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>

#include "app/support/app_driver.hpp"
#include "app/support/png_read.hpp"
#include "core/json/json.hpp"
#include "core/process.hpp"
#include "app/support/two_node_workspace.hpp"
#include "layout/test_bundle.hpp"
#include "render/canvas_fixtures.hpp"
#include "render/packet_fixtures.hpp"

namespace orbel::app {
namespace {

TEST(ImageExportRules, SizeDoublesAndSaturates) {
  EXPECT_EQ(image_export_size({800, 600}), (ExportSize{1600, 1200}));
  EXPECT_EQ(image_export_size({-5, 0.5f}), (ExportSize{0, 1}));
  EXPECT_EQ(image_export_size({3e9f, std::numeric_limits<float>::infinity()}),
            (ExportSize{0xFFFFFFFFu, 0xFFFFFFFFu}));
}

TEST(ImageExportRules, SidecarSitsBesideThePng) {
  EXPECT_EQ(image_sidecar_path("/tmp/out/view.png"), std::filesystem::path("/tmp/out/view.json"));
  EXPECT_EQ(image_sidecar_path("shot"), std::filesystem::path("shot.json"));
}

class ImageExport : public layout::testing::TempBundles {
 protected:
  // A 400 x 300 canvas with two nodes 100 world units left and right of the
  // camera centre, on screen with its packet.
  void open(test::AppDriver& driver) {
    auto dataset = bundle(2, {{0, 1}});
    auto ws = test::two_node_workspace(dataset, 100.0f);
    ASSERT_TRUE(ws);
    auto& state = driver.state();
    state.workspace = std::move(*ws);
    driver.app().request_redraw();
    ASSERT_TRUE(driver.run_until([&] { return state.workspace->packet != nullptr; }, 2000));
    driver.app().request_redraw();
    driver.settle();
  }
  // The main UI reports the canvas size the test sets.
  test::DriverOptions options() {
    test::DriverOptions o;
    o.services.draw_main_ui = [canvas = canvas_](AppState& state) {
      state.window_size = state.canvas_size = *canvas;
      return ImRect(ImVec2(0, 0), ImVec2(400, 300));
    };
    return o;
  }
  std::shared_ptr<std::array<float, 2>> canvas_ = std::make_shared<std::array<float, 2>>(std::array<float, 2>{400, 300});
  static void export_to(test::AppDriver& driver, std::filesystem::path const& path) {
    driver.state().export_image_path = path;
    driver.app().request_redraw();
    driver.step();
    EXPECT_FALSE(driver.state().export_image_path.has_value()) << "the frame takes the request";
  }
  static std::string last_notice(test::AppDriver& driver) {
    auto const& n = driver.state().notices;
    return n.empty() ? std::string() : (n.back().is_error ? "E " : "I ") + n.back().text;
  }
};

TEST_F(ImageExport, WritesTwiceTheCanvasWithTheCameraZoomDoubled) {
  test::AppDriver driver(options());
  open(driver);
  auto const before = driver.read_frame();
  ASSERT_TRUE(before);
  auto const png = dir_ / "view.png";
  export_to(driver, png);
  EXPECT_EQ(last_notice(driver), "I exported image " + png.string());
  auto const image = test::read_png(png);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 800u);
  EXPECT_EQ(image->height, 600u);
  EXPECT_EQ(image->bit_depth, 8);
  EXPECT_EQ(image->colour_type, PNG_COLOR_TYPE_RGBA);
  auto lit = [&](std::uint32_t x, std::uint32_t y) {
    std::uint8_t const* p = &image->rgba[(std::size_t{y} * image->width + x) * 4];
    return p[0] + p[1] + p[2] > 60 && p[3] == 255;
  };
  // Zoom 2 puts the nodes 200 pixels either side of the centre.
  EXPECT_TRUE(lit(400 - 200, 300));
  EXPECT_TRUE(lit(400 + 200, 300));
  EXPECT_FALSE(lit(400, 300));
  EXPECT_FALSE(lit(400 - 100, 300));
  // The sidecar beside it: keys sorted, no newline after the closing brace.
  std::ifstream in(dir_ / "view.json", std::ios::binary);
  std::string const text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '}');
  // The buffered form keeps the file's key order.
  auto const doc = json::parse_buffered(text);
  ASSERT_TRUE(doc.has_value());
  json::Object const* top = doc->as_object();
  ASSERT_NE(top, nullptr);
  std::vector<std::string> keys;
  for (auto const& [key, value] : *top) keys.push_back(key);
  EXPECT_TRUE(std::ranges::is_sorted(keys));
  for (char const* key : {"camera", "dataset_id", "edges", "filters", "fingerprints", "layout", "mode", "note",
                          "orbel_version", "size", "stats", "style"})
    EXPECT_NE(top->find(key), nullptr) << key;
  EXPECT_EQ(json::write_compact(*top->find("size")).value(), "[800,600]");
  EXPECT_EQ(json::write_compact(*top->find("layout")).value(), "null");
  ASSERT_NE(top->find("stats"), nullptr);
  EXPECT_TRUE(json::write_compact(*top->find("stats")).value().starts_with("\"PacketStats { nodes_in_region: 2,"));
  auto const* camera = top->find("camera");
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(json::write_compact(*camera->as_object()->find("zoom")).value(), "2.0");
  // Outside check: jq's sorted form equals its form in file order.
  if (std::filesystem::exists("/usr/bin/jq")) {
    std::vector<std::string> const sorted = {"-S", ".", (dir_ / "view.json").string()};
    std::vector<std::string> const plain = {".", (dir_ / "view.json").string()};
    auto a = core::run_program_io("/usr/bin/jq", sorted), b = core::run_program_io("/usr/bin/jq", plain);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->out, b->out);
  }
  // The next on-screen frame shows the screen's own packet again.
  driver.app().request_redraw();
  driver.settle();
  auto const after = driver.read_frame();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->rgba, before->rgba);
}

TEST_F(ImageExport, FailuresGiveTheirNoticeAndWriteNoPng) {
  test::AppDriver driver(options());
  open(driver);
  export_to(driver, std::string("bad\0name.png", 12));
  EXPECT_EQ(last_notice(driver), "E image export: file name contained an unexpected NUL byte");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "bad"));

  // 40,000 x 40,000 canvas pixels ask for an image far beyond what the
  // offscreen drawing takes.
  // A sidecar that cannot be written keeps the PNG and says why.
  std::filesystem::create_directory(dir_ / "kept.json");
  export_to(driver, dir_ / "kept.png");
  EXPECT_TRUE(last_notice(driver).starts_with("E image export: ")) << last_notice(driver);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "kept.png"));

  *canvas_ = {40000, 40000};
  auto const big = dir_ / "big.png";
  export_to(driver, big);
  EXPECT_TRUE(last_notice(driver).starts_with("E image export: ")) << last_notice(driver);
  EXPECT_NE(last_notice(driver).find("80000"), std::string::npos) << last_notice(driver);
  EXPECT_FALSE(std::filesystem::exists(big));
}

}  // namespace
}  // namespace orbel::app
