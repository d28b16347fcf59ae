// Opening a damaged bundle in the real program: the open ends, with the map
// or with the damaged bundle's words, and nothing keeps loading.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/kit/facade.hpp"
#include "app/state/app_state.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/laid_out.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/main_window.hpp"
#include "core/folders.hpp"
#include "store/array.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;

class DamagedOpenDriver : public testing::ViewBundles {
 protected:
  fs::path laid_out_ring() {
    auto ds = bundle(std::vector<testing::ViewNode>(5), {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}});
    EXPECT_TRUE(test::lay_out_graph_ne(*ds));
    return ds->root();
  }
  // Opens `root` and steps until no job runs; the painted texts of the last frame.
  std::string open_and_settle(fs::path const& root, std::unique_ptr<test::AppDriver>& driver) {
    test::TestHome::get().reset();
    test::DriverOptions options;
    options.services.draw_main_ui = ui::draw_main_window;
    options.start_path = root.string();
    driver = std::make_unique<test::AppDriver>(std::move(options));
    driver->state().prefs.tour_offered = true;
    EXPECT_TRUE(driver->redraw_until([&] {
      return !driver->state().job_list.jobs().empty() &&
             std::ranges::none_of(driver->state().job_list.jobs(), [](auto const& j) {
               return !core::progress_snapshot(j.progress).finished();
             });
    })) << "the open never ended";
    driver->app().request_redraw();
    driver->step();
    std::string texts;
    for (auto const& t : painted_kit_texts()) texts += t.text + "\n";
    return texts;
  }
};

TEST_F(DamagedOpenDriver, AnEndpointWithAFlippedBitIsRefusedAsDamage) {
  fs::path const root = laid_out_ring();
  fs::path const dst = root / "topology" / "dst.u32";
  std::fstream f(dst, std::ios::binary | std::ios::in | std::ios::out);
  f.seekg(static_cast<std::streamoff>(store::kArrayHeaderBytes));
  char byte = 0;
  f.read(&byte, 1);
  byte = static_cast<char>(byte ^ 1);
  f.seekp(static_cast<std::streamoff>(store::kArrayHeaderBytes));
  f.write(&byte, 1);
  f.close();
  std::unique_ptr<test::AppDriver> driver;
  std::string const texts = open_and_settle(root, driver);
  EXPECT_FALSE(driver->state().workspace);
  ASSERT_TRUE(driver->state().open_refusal);
  EXPECT_TRUE(driver->state().open_refusal->starts_with(core::path_text(root) + " is damaged: "))
      << *driver->state().open_refusal;
  EXPECT_NE(texts.find("orbel-graph verify"), std::string::npos) << texts;
  EXPECT_EQ(texts.find("Reading positions"), std::string::npos) << texts;
}

TEST_F(DamagedOpenDriver, PositionsCutShortEndTheOpenWithWordsOnTheCanvas) {
  fs::path const root = laid_out_ring();
  std::optional<fs::path> positions;
  for (auto const& entry : fs::recursive_directory_iterator(root))
    if (entry.path().filename() == "positions.f32") positions = entry.path();
  ASSERT_TRUE(positions);
  fs::resize_file(*positions, fs::file_size(*positions) - 8);
  std::unique_ptr<test::AppDriver> driver;
  std::string const texts = open_and_settle(root, driver);
  ASSERT_TRUE(driver->state().workspace);
  EXPECT_FALSE(driver->state().workspace->scene);
  ASSERT_TRUE(driver->state().workspace->map_failure);
  EXPECT_NE(texts.find(*driver->state().workspace->map_failure), std::string::npos) << texts;
  EXPECT_NE(texts.find("orbel-graph verify"), std::string::npos) << texts;
  EXPECT_EQ(texts.find("Reading positions"), std::string::npos) << texts;
}

}  // namespace
}  // namespace orbel::app
