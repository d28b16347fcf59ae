// The render stage in the real program on a window under the private X
// server, with the preview workers and render jobs on Mesa's software GPU:
// a laid-out bundle previews live on the stage, a checked frame arrives at
// the output's size, and renders write a PNG (checked with pngcheck and
// Pillow, test-only) and a resumable folder of PNG frames. The stub zenity
// first on PATH answers the save dialogs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/render/launch.hpp"
#include "app/render/preview_worker.hpp"
#include "app/render/render_test_support.hpp"
#include "app/render/workspace.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/laid_out.hpp"
#include "app/support/png_read.hpp"
#include "app/support/test_home.hpp"
#include "app/ui/dialogs/file_dialogs.hpp"
#include "app/ui/main_window.hpp"
#include "app/ui/dialogs/portal_file_dialogs.hpp"
#include "core/process.hpp"
#include "layout/entry.hpp"
#include "layout/test_bundle.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"

namespace orbel::app::render {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::size_t png_count(fs::path const& folder) {
  std::size_t n = 0;
  std::error_code ec;
  for (auto const& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".png") ++n;
  return n;
}

bool has_notice_starting(AppState const& state, std::string const& prefix) {
  for (auto const& n : state.notices)
    if (n.text.starts_with(prefix)) return true;
  return false;
}

class RenderStageFrame : public layout::testing::TempBundles {
 protected:
  void SetUp() override {
    TempBundles::SetUp();
    test::TestHome::get().reset();
    ds_ = bundle(8, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}});
    ASSERT_TRUE(test::lay_out_graph_ne(*ds_));
    test::DriverOptions options;
    options.services.draw_main_ui = ui::draw_main_window;
    ui::PortalSettings no_portal;
    no_portal.bus_address = "unix:path=/nonexistent/orbel-test-bus";
    options.services.file_dialogs = ui::desktop_file_dialogs(no_portal, "zenity");
    options.start_path = ds_->root().string();
    driver_ = std::make_unique<test::AppDriver>(std::move(options));
    ASSERT_TRUE(until([&] { return state().workspace && state().workspace->scene && state().workspace->layout_slot; }));
    state().render_mode = true;
    driver_->app().request_redraw();
    driver_->steps(3);
    ASSERT_TRUE(tab().current);
    tab().current->output.width = 320;
    tab().current->output.height = 180;
  }

  AppState& state() { return driver_->state(); }
  RenderTabState& tab() { return state().render_tab; }
  bool until(std::function<bool()> const& done) { return redraw_until(*driver_, done); }
  // Draws `n` frames.
  void redraw(int n) {
    for (int i = 0; i < n; ++i) {
      driver_->app().request_redraw();
      driver_->step();
    }
  }
  // Asks for the destination and waits until the render has started: the
  // window asks the dialog off its loop, and the loop applies the answer.
  bool launched() {
    launch_render(state());
    return until([&] { return tab().running_render.has_value(); });
  }
  bool render_settled() {
    return until([&] { return !tab().running_render; });
  }

  store::DatasetHandle ds_;
  std::unique_ptr<test::AppDriver> driver_;
};

TEST_F(RenderStageFrame, PreviewsLiveAndChecksAFrameAtTheOutputsSize) {
  ASSERT_TRUE(until([&] { return tab().live_image.has_value(); })) << "a live preview reaches the stage";
  redraw(2);
  auto const with_preview = driver_->read_frame();
  ASSERT_TRUE(with_preview);
  // The same frame without the image: the stage shows its background only
  // (the request is not repeated, the look and size being unchanged).
  tab().live_image.reset();
  redraw(2);
  auto const background = driver_->read_frame();
  ASSERT_TRUE(background);
  ASSERT_EQ(with_preview->rgba.size(), background->rgba.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i + 3 < background->rgba.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      if (std::abs(int{with_preview->rgba[i + c]} - int{background->rgba[i + c]}) > 24) {
        ++differing;
        break;
      }
  EXPECT_GT(differing, 50u) << "the preview put the graph on the stage";

  start_check_frame(state());
  ASSERT_TRUE(tab().check_request.pending);
  ASSERT_TRUE(until([&] { return tab().checked_image.has_value(); }));
  EXPECT_EQ(tab().checked_image->info.width, 320u);
  EXPECT_EQ(tab().checked_image->info.height, 180u);
  EXPECT_FALSE(tab().check_request.pending);
}

TEST_F(RenderStageFrame, RendersAPngImage) {
  auto& home = test::TestHome::get();
  fs::path const out = dir_ / "still out.png";
  home.answer("zenity", 0, out.string() + "\n");
  ASSERT_TRUE(until([&] { return tab().prepared && tab().prepared->key == scene_key(*tab().current); }));
  ASSERT_TRUE(launched()) << (state().notices.empty() ? "" : state().notices.back().text);
  ASSERT_TRUE(render_settled());
  ASSERT_TRUE(fs::is_regular_file(out));
  auto png = test::read_png(out);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 320u);
  EXPECT_EQ(png->height, 180u);
  EXPECT_TRUE(has_notice_starting(state(), fmt::format("rendered {} (320×180, ", out.string())));
  EXPECT_EQ(tab().last_output, out.string());

  std::vector<std::string> const check{"-q", out.string()};
  auto checked = core::run_program_io("pngcheck", check);
  ASSERT_TRUE(checked) << "pngcheck: " << checked.error().display();
  EXPECT_TRUE(checked->exit.success()) << core::lossy_utf8(checked->out);
  // Pillow (python3-pil, a test-only dependency) reads the size the same.
  std::vector<std::string> const pil{"-c", "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                                           "im.load(); print('%dx%d' % im.size)",
                                     out.string()};
  auto read = core::run_program_io("/usr/bin/python3", pil);
  if (!read || !read->exit.success())
    GTEST_SKIP() << "python3-pil is not installed: " << (read ? core::lossy_utf8(read->err) : read.error().display());
  EXPECT_EQ(core::lossy_utf8(read->out), "320x180\n");
}

TEST_F(RenderStageFrame, RendersFramesAndResumesAfterACancel) {
  auto& home = test::TestHome::get();
  tab().current->mode = viewmodel::Mode::Video;
  tab().current->output.format = viewmodel::VideoFormat::Frames;
  tab().current->output.fps = 10.0;
  tab().current->animation.duration = 1.0;
  fs::path const short_film = dir_ / "short frames";
  home.answer("zenity", 0, short_film.string() + "\n");
  ASSERT_TRUE(until([&] { return tab().prepared && tab().prepared->key == scene_key(*tab().current); }));
  ASSERT_TRUE(launched());
  ASSERT_TRUE(render_settled());
  EXPECT_EQ(png_count(short_film), 10u);
  EXPECT_TRUE(has_notice_starting(state(), fmt::format("rendered {} (", short_film.string())));

  // A longer film cancelled part-way keeps its frames; the next render reuses them.
  tab().current->animation.duration = 30.0;
  fs::path const long_film = dir_ / "long frames";
  home.answer("zenity", 0, long_film.string() + "\n");
  ASSERT_TRUE(launched());
  ASSERT_TRUE(until([&] { return png_count(long_film) >= 3; }));
  cancel_running_render(tab());
  ASSERT_TRUE(render_settled());
  std::size_t const kept = png_count(long_film);
  ASSERT_GE(kept, 3u);
  ASSERT_LT(kept, 300u) << "cancelled before the end";

  ASSERT_TRUE(launched());
  EXPECT_TRUE(has_notice_starting(state(), "resuming: "));
  ASSERT_TRUE(render_settled());
  EXPECT_EQ(png_count(long_film), 300u);
  bool reused = false;
  for (auto const& n : state().notices)
    if (n.text.starts_with("rendered " + long_film.string()) && n.text.find(" reused)") != std::string::npos)
      reused = true;
  EXPECT_TRUE(reused) << "the second render reports the frames it reused";
}

}  // namespace
}  // namespace orbel::app::render
