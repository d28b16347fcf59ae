// One view of the Les Misérables co-appearances (undirected; curved edges;
// nodes coloured and sized by degree; edge ink shared by degree) drawn by
// the Render workspace of the real program under the private X server (its
// checked frame, from its own preview worker on Mesa's software GPU), by
// `orbel-graph compose` from the composition the workspace saved, and by
// `orbel-graph render` from the same view script. The file is imported
// twice, as listed and with its two end columns swapped and its lines
// reversed, with one position per node ID. Every drawing of the workspace
// and of compose with one ink rule equals the workspace's drawing of the
// listed file within one level per channel: both run one renderer over the
// same instance records at one sample count, so only the rounding of sums
// taken over the edges in another order may differ. `render` draws the
// window's look (straight edges, blended as the map canvas blends them), so
// its drawing of the swapped file is held to its drawing of the listed one
// at the same tolerance. The ink rule changes what each of the three draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/render/compositions.hpp"
#include "app/render/preview_worker.hpp"
#include "app/render/render_test_support.hpp"
#include "app/render/workspace.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/test_home.hpp"
#include "app/ui/main_window.hpp"
#include "compose/png_decode.hpp"
#include "gpu/context.hpp"
#include "two_listings.hpp"
#include "spawn_program.hpp"
#include "store/dataset.hpp"
#include "test_paths.hpp"

namespace orbel::app::render {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint32_t kWidth = 320, kHeight = 180;
// Sums over the edges taken in another order round apart by at most this
// many levels in a channel.
constexpr int kLevels = 1;
constexpr std::string_view kViewScript = "color degree\nsize degree\nedge-norm out-degree\n";

struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// Pixels whose channels differ by more than `levels`; every pixel when the sizes differ.
std::size_t pixels_apart(Image const& a, Image const& b, int levels) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size())
    return std::max<std::size_t>(std::size_t{a.width} * a.height, std::size_t{b.width} * b.height);
  std::size_t apart = 0;
  for (std::size_t i = 0; i + 3 < a.rgba.size(); i += 4)
    for (std::size_t c = 0; c < 4; ++c)
      if (std::abs(int{a.rgba[i + c]} - int{b.rgba[i + c]}) > levels) {
        ++apart;
        break;
      }
  return apart;
}

// The checked frames the workspace's preview worker rendered, taken from the
// worker's thread as it hands them to the window.
struct CheckedFrames {
  std::mutex mutex;
  std::vector<Image> frames;
  std::size_t count() {
    std::lock_guard lock(mutex);
    return frames.size();
  }
};

class RecordingRenderer final : public ::orbel::app::PreviewRenderer {
 public:
  RecordingRenderer(std::unique_ptr<::orbel::app::PreviewRenderer> inner, std::shared_ptr<CheckedFrames> out)
      : inner_(std::move(inner)), out_(std::move(out)) {}
  core::Result<std::shared_ptr<::orbel::app::PreviewFrame const>> render(
      ::orbel::app::PreviewRequest const& request, std::function<bool()> const& stop) override {
    auto frame = inner_->render(request, stop);
    if (frame && *frame && (*frame)->info.kind == kCheckedFrame) {
      std::lock_guard lock(out_->mutex);
      out_->frames.push_back(Image{(*frame)->info.width, (*frame)->info.height, (*frame)->rgba});
    }
    return frame;
  }

 private:
  std::unique_ptr<::orbel::app::PreviewRenderer> inner_;
  std::shared_ptr<CheckedFrames> out_;
};

class OneViewDrawings : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu_ = std::make_unique<core::Result<gpu::GpuContext>>(gpu::create_headless_gpu_context());
    if (!*gpu_) GTEST_SKIP() << "no headless GPU context: " << gpu_->error().display();
    dir_ = fs::temp_directory_path() / ("orbel-one-view-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    driver_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Imports the text as an undirected bundle whose active layout puts each
  // node by its ID's place in ID order (a sunflower spiral), so both imports
  // share one picture.
  fs::path import(std::string const& text, std::string const& tag) {
    fs::create_directories(dir_ / tag);
    fs::path const file = dir_ / tag / "lesmis.csv";
    std::ofstream(file, std::ios::binary) << text;
    fs::path const bundle = dir_ / tag / "lesmis.orbel";
    auto run = test::run_program({ORBEL_GRAPH_BIN, "import", file.string(), "--out", bundle.string(), "--undirected"});
    EXPECT_TRUE(run && run->status == 0) << (run ? run->err : "orbel-graph did not start");
    auto ds = store::open_dataset(bundle);
    EXPECT_TRUE(ds) << (ds ? "" : ds.error().display());
    if (!ds) return bundle;
    EXPECT_EQ(test::save_id_spiral(**ds), "");
    return bundle;
  }

  AppState& state() { return driver_->state(); }
  RenderTabState& tab() { return state().render_tab; }
  bool until(std::function<bool()> const& done) { return redraw_until(*driver_, done); }

  // The workspace's checked frame of the current composition, saved first
  // under `name` so that `compose` draws the same document.
  Image checked_frame(std::string const& name) {
    tab().current->name = name;
    EXPECT_TRUE(save_current_composition(state()));
    EXPECT_TRUE(until([&] { return tab().prepared && tab().prepared->key == scene_key(*tab().current); }))
        << "the scene of " << name << " is prepared";
    std::size_t const before = frames_->count();
    start_check_frame(state());
    EXPECT_TRUE(until([&] { return frames_->count() > before && !tab().check_request.pending; }))
        << "a checked frame of " << name << " arrives";
    std::lock_guard lock(frames_->mutex);
    return frames_->frames.empty() ? Image{} : frames_->frames.back();
  }

  // In the program on `bundle`: the view coloured and sized by degree with
  // ink shared by degree, its composition drawn by the Render workspace with
  // that ink rule and without it.
  std::map<std::string, Image> workspace_drawings(fs::path const& bundle) {
    std::map<std::string, Image> out;
    test::TestHome::get().reset();
    test::DriverOptions options;
    options.services.draw_main_ui = ui::draw_main_window;
    options.start_path = bundle.string();
    options.script = std::string(kViewScript);
    driver_ = std::make_unique<test::AppDriver>(std::move(options));
    frames_ = std::make_shared<CheckedFrames>();
    state().preview_renderer = [gpu = **gpu_, frames = frames_]()
        -> core::Result<std::unique_ptr<::orbel::app::PreviewRenderer>> {
      auto inner = gpu_preview_renderer(gpu)();
      if (!inner) return std::unexpected(std::move(inner).error());
      return std::unique_ptr<::orbel::app::PreviewRenderer>(
          std::make_unique<RecordingRenderer>(std::move(*inner), frames));
    };
    bool const ready = until([&] {
      auto const& ws = state().workspace;
      return ws && ws->scene && ws->layout_slot && state().script_queue.empty() &&
             ws->style.edge_norm == ::orbel::render::EdgeNorm::OutDegree;
    });
    EXPECT_TRUE(ready) << "the view with its script";
    if (!ready) return out;
    state().render_mode = true;
    if (!until([&] { return tab().current.has_value(); })) {
      ADD_FAILURE() << "no composition from the view";
      return out;
    }
    EXPECT_GT(std::abs(tab().current->look.curvature), 0.05f) << "the composition draws curved edges";
    tab().current->output.width = kWidth;
    tab().current->output.height = kHeight;
    tab().current->output.quality = viewmodel::Quality::Standard;
    out["inked"] = checked_frame("inked");
    tab().current->style.edge_norm = ::orbel::render::EdgeNorm::None;
    out["plain"] = checked_frame("plain");
    driver_.reset();
    return out;
  }

  Image render_png(fs::path const& bundle, std::string const& ink) {
    fs::path const script = bundle.parent_path() / (ink + ".orbs");
    std::ofstream(script) << (ink == "inked" ? std::string(kViewScript) : "color degree\nsize degree\n");
    fs::path const out = bundle.parent_path() / ("render-" + ink + ".png");
    auto run = test::run_program({ORBEL_GRAPH_BIN, "render", bundle.string(), "--out", out.string(), "--width",
                                  std::to_string(kWidth), "--height", std::to_string(kHeight), "--no-legend",
                                  "--script", script.string()});
    EXPECT_TRUE(run && run->status == 0) << (run ? run->err : "orbel-graph did not start");
    auto decoded = compose::testing::decode_png_file(out);
    EXPECT_TRUE(decoded) << "render wrote no PNG for " << ink;
    return decoded ? Image{decoded->width, decoded->height, std::move(decoded->rgba)} : Image{};
  }

  Image compose_still(fs::path const& bundle, std::string const& name) {
    fs::path const out = bundle.parent_path() / (name + ".png");
    auto run = test::run_program({ORBEL_GRAPH_BIN, "compose", bundle.string(), name, "--out", out.string()});
    EXPECT_TRUE(run && run->status == 0) << (run ? run->err : "orbel-graph did not start");
    auto decoded = compose::testing::decode_png_file(out);
    EXPECT_TRUE(decoded) << "compose wrote no PNG for " << name;
    return decoded ? Image{decoded->width, decoded->height, std::move(decoded->rgba)} : Image{};
  }

  std::unique_ptr<core::Result<gpu::GpuContext>> gpu_;
  fs::path dir_;
  std::unique_ptr<test::AppDriver> driver_;
  std::shared_ptr<CheckedFrames> frames_;
};

TEST_F(OneViewDrawings, RenderComposeAndTheRenderWorkspaceDrawOneViewAlikeInBothColumnOrders) {
  auto const sides = test::import_two_listings(fs::path(ORBEL_TEST_DATA) / "cli" / "lesmis.csv",
                                               [&](std::string const& text, std::string const& name) { return import(text, name); });
  ASSERT_EQ(sides.size(), 2u) << "no Les Misérables file";

  std::map<std::string, Image> drawn;  // "<drawer>, <side>, <ink>"
  for (test::Side const& s : sides) {
    auto workspace = workspace_drawings(s.bundle);
    for (std::string const ink : {"inked", "plain"}) {
      drawn["Render workspace, " + s.name + ", " + ink] = workspace[ink];
      drawn["compose, " + s.name + ", " + ink] = compose_still(s.bundle, ink);
      drawn["render, " + s.name + ", " + ink] = render_png(s.bundle, ink);
    }
  }

  std::cout << fmt::format("drawing × pixels apart from the reference (more than {} level in a channel; {}×{})\n",
                           kLevels, kWidth, kHeight);
  for (std::string const ink : {"inked", "plain"}) {
    std::string const workspace = "Render workspace, listed, " + ink, listed_render = "render, listed, " + ink;
    for (std::string const& key : {workspace, listed_render})
      ASSERT_EQ(drawn[key].rgba.size(), std::size_t{kWidth} * kHeight * 4) << key;
    for (std::string const drawer : {"Render workspace", "compose", "render"})
      for (test::Side const& s : sides) {
        std::string const key = drawer + ", " + s.name + ", " + ink;
        std::string const& reference = drawer == "render" ? listed_render : workspace;
        if (key == reference) continue;
        std::size_t const apart = pixels_apart(drawn[key], drawn[reference], kLevels);
        std::cout << fmt::format("  {:<36} against {:<36} {}\n", key, reference, apart);
        EXPECT_EQ(apart, 0u) << key;
      }
  }
  // The ink rule is drawn: the drawings with and without it differ.
  for (std::string const drawer : {"Render workspace", "compose", "render"}) {
    std::size_t const changed =
        pixels_apart(drawn[drawer + ", listed, inked"], drawn[drawer + ", listed, plain"], kLevels);
    std::cout << fmt::format("  {:<36} {} pixels changed by the ink rule\n", drawer, changed);
    EXPECT_GT(changed, std::size_t{kWidth} * kHeight / 50) << drawer << " draws no ink rule";
  }
}

}  // namespace
}  // namespace orbel::app::render
