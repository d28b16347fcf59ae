// The 2x image export through the real frame on a small laid-out bundle: the
// PNG's size and pixels, the notices, the failures that write nothing, and
// the on-screen frame left as it was.
#include "app/shell/image_export.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <optional>

#include "app/support/app_driver.hpp"
#include "app/support/png_read.hpp"
#include "core/json/json.hpp"
#include "core/process.hpp"
#include "app/support/two_node_workspace.hpp"
#include "layout/test_bundle.hpp"
#include "peer_script.hpp"
#include "render/canvas_fixtures.hpp"
#include "render/packet_fixtures.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"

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
    ASSERT_TRUE(driver.run_until([&] { return state.workspace->packet != nullptr; }));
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
  static void export_to(test::AppDriver& driver, std::filesystem::path const& path,
                        std::optional<analysis::RequestOrigin> origin = std::nullopt) {
    driver.state().export_image_path = path;
    driver.state().export_image_origin = origin;
    // Taken by the first frame after the map has settled (a new canvas size
    // first asks for its packet).
    EXPECT_TRUE(driver.redraw_until([&] { return !driver.state().export_image_path.has_value(); }))
        << "a frame takes the request";
    EXPECT_FALSE(driver.state().export_image_origin.has_value()) << "and its origin";
  }
  static std::string file_text(std::filesystem::path const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
  for (char const* key : {"camera", "dataset_id", "edges", "filters", "fingerprints", "layout", "legend", "mode",
                          "note", "orbel_version", "size", "stats", "style"})
    EXPECT_NE(top->find(key), nullptr) << key;
  EXPECT_EQ(json::write_compact(*top->find("size")).value(), "[800,600]");
  EXPECT_EQ(json::write_compact(*top->find("layout")).value(), "null");
  ASSERT_NE(top->find("stats"), nullptr);
  EXPECT_TRUE(json::write_compact(*top->find("stats")).value().starts_with("\"PacketStats { nodes_in_region: 2,"));
  ASSERT_NE(top->find("legend"), nullptr);
  auto const legend = json::write_compact(*top->find("legend")).value();
  EXPECT_TRUE(legend.starts_with("\"Legend { title: ")) << legend;
  EXPECT_TRUE(legend.ends_with(", partition: false }\"")) << legend;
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

// An active focus dims the screen's nodes outside it; the image shows none
// of that: its pixels equal those of the export without the focus.
TEST_F(ImageExport, AFocusOnScreenIsNotDimmedInTheImage) {
  test::AppDriver driver(options());
  open(driver);
  auto const plain = dir_ / "plain.png";
  export_to(driver, plain);
  auto const screen = driver.read_frame();
  ASSERT_TRUE(screen);

  Focus focus;
  focus.nodes = {{0u, 0.0f}};
  focus.summary = "node 0";
  driver.state().workspace->focus = std::move(focus);
  driver.app().request_redraw();
  driver.settle();
  auto const dimmed = driver.read_frame();
  ASSERT_TRUE(dimmed);
  ASSERT_NE(dimmed->rgba, screen->rgba) << "the focus dims the screen";

  auto const focused = dir_ / "focused.png";
  export_to(driver, focused);
  EXPECT_EQ(last_notice(driver), "I exported image " + focused.string());
  auto const a = test::read_png(plain), b = test::read_png(focused);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->rgba, b->rgba);
}

TEST_F(ImageExport, PngcheckAcceptsTheFile) {
  if (!std::filesystem::exists("/usr/bin/pngcheck")) GTEST_SKIP() << "pngcheck is missing (scripts/install-peers.sh)";
  test::AppDriver driver(options());
  open(driver);
  auto const png = dir_ / "checked.png";
  export_to(driver, png);
  std::vector<std::string> const args = {"-v", png.string()};
  auto run = core::run_program_io("/usr/bin/pngcheck", args);
  ASSERT_TRUE(run) << run.error().display();
  EXPECT_TRUE(run->exit.success()) << run->out << run->err;
  EXPECT_NE(run->out.find("800 x 600 image, 32-bit RGB+alpha, non-interlaced"), std::string::npos) << run->out;
  EXPECT_NE(run->out.find("No errors detected"), std::string::npos) << run->out;
}

// The sidecar names the shown slot and its "layout:" fingerprint is the
// XXH3-64 of the positions file's payload, as python3-xxhash computes it.
TEST_F(ImageExport, LayoutFingerprintAgreesWithPythonXxhash) {
  if (auto missing = test::python_module_missing("xxhash"); !missing.empty()) GTEST_SKIP() << missing;
  test::AppDriver driver(options());
  open(driver);
  store::Dataset const& dataset = *driver.state().workspace->dataset;
  std::vector<std::array<float, 2>> positions{{-100, 0}, {100, 0}};
  auto slot = store::import_layout_positions(dataset, std::move(positions), "main", "test");
  ASSERT_TRUE(slot) << slot.error().display();
  ASSERT_TRUE(store::save_layout_slot(dataset, *slot));
  driver.state().workspace->layout_slot = "main";
  export_to(driver, dir_ / "laid.png");
  auto const doc = json::parse_buffered(file_text(dir_ / "laid.json"));
  ASSERT_TRUE(doc.has_value());
  json::Object const* top = doc->as_object();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(json::write_compact(*top->find("layout")).value(), "\"main\"");
  json::Value const* prints = top->find("fingerprints");
  ASSERT_NE(prints, nullptr);
  json::Value const* layout = prints->as_object()->find("layout:main");
  ASSERT_NE(layout, nullptr) << json::write_compact(*prints).value();
  auto const file = dataset.root() / "derived" / "layout" / "main" / "positions.f32";
  auto reply = test::run_peer(test::kPython, "app", "xxh3_payload.py", file.string());
  ASSERT_TRUE(reply) << "the python xxhash peer failed";
  EXPECT_EQ(json::write_compact(*layout).value(), "\"" + reply->substr(0, reply->find('\n')) + "\"");
}

TEST_F(ImageExport, FailuresGiveTheirNoticeAndWriteNoPng) {
  test::AppDriver driver(options());
  open(driver);
  export_to(driver, std::string("bad\0name.png", 12));
  EXPECT_EQ(last_notice(driver), "E image export: file name contained an unexpected NUL byte");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "bad"));

  // 40,000 x 40,000 canvas pixels ask for an image far beyond what the
  // offscreen drawing takes.
  // A folder where the sidecar would go is refused before the first byte,
  // so no picture is left without its description.
  std::filesystem::create_directory(dir_ / "kept.json");
  export_to(driver, dir_ / "kept.png");
  EXPECT_TRUE(last_notice(driver).starts_with("E image export: ")) << last_notice(driver);
  EXPECT_NE(last_notice(driver).find("kept.json"), std::string::npos) << last_notice(driver);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "kept.png"));

  *canvas_ = {40000, 40000};
  auto const big = dir_ / "big.png";
  export_to(driver, big);
  EXPECT_TRUE(last_notice(driver).starts_with("E image export: ")) << last_notice(driver);
  EXPECT_NE(last_notice(driver).find("80000"), std::string::npos) << last_notice(driver);
  EXPECT_FALSE(std::filesystem::exists(big));
}

TEST_F(ImageExport, AScriptDoesNotReplaceFilesButTheUserDoes) {
  test::AppDriver driver(options());
  open(driver);
  using analysis::RequestOrigin;
  auto const taken = dir_ / "taken.png";
  { std::ofstream(taken, std::ios::binary) << "old"; }
  // A script's export over an existing PNG: refused before anything is
  // drawn, the file and the missing sidecar left as they were.
  export_to(driver, taken, RequestOrigin::StoredFile);
  EXPECT_TRUE(last_notice(driver).starts_with("E export: `")) << last_notice(driver);
  EXPECT_TRUE(last_notice(driver).ends_with("taken.png` exists; a script does not replace files")) << last_notice(driver);
  EXPECT_EQ(file_text(taken), "old");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "taken.json"));

  // An existing sidecar is a file the script would replace as well.
  { std::ofstream(dir_ / "side.json", std::ios::binary) << "{}"; }
  export_to(driver, dir_ / "side.png", RequestOrigin::StoredFile);
  EXPECT_TRUE(last_notice(driver).ends_with("side.json` exists; a script does not replace files")) << last_notice(driver);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "side.png"));
  EXPECT_EQ(file_text(dir_ / "side.json"), "{}");

  // Fresh names are the script's to write.
  export_to(driver, dir_ / "fresh.png", RequestOrigin::StoredFile);
  EXPECT_EQ(last_notice(driver), "I exported image " + (dir_ / "fresh.png").string());
  EXPECT_TRUE(test::read_png(dir_ / "fresh.png"));

  // The user's own request (from the command line, or with no origin kept)
  // replaces the file.
  for (auto origin : {std::optional<RequestOrigin>(RequestOrigin::CommandLine), std::optional<RequestOrigin>()}) {
    { std::ofstream(taken, std::ios::binary) << "old"; }
    export_to(driver, taken, origin);
    EXPECT_EQ(last_notice(driver), "I exported image " + taken.string());
    auto const image = test::read_png(taken);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 800u);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "taken.json"));
  }
}

}  // namespace
}  // namespace orbel::app
