// While an import runs with no view open, the welcome screen stays drawn
// (the import is started from it) and the status bar shows the import's
// progress; no loading bar takes the screen's place. The import is a job
// of the window's list under the import's label that waits for the test,
// so the running import is seen for certain. Kept as
// test-output/WelcomeImport/importing-behind-the-welcome.png.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>

#include "app/agent/bridge.hpp"
#include "app/jobs/job_list.hpp"
#include "app/kit/facade.hpp"
#include "app/state/app_state.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/kept_frame.hpp"
#include "app/support/test_home.hpp"
#include "app/ui/main_window.hpp"
#include "core/progress.hpp"

namespace orbel::app {
namespace {

std::string painted_now() {
  std::string texts;
  for (auto const& t : painted_kit_texts()) texts += t.text + "\n";
  return texts;
}

TEST(WelcomeImportDriver, TheWelcomeStaysWhileAnImportRunsWithItsProgressInTheStatusBar) {
  test::TestHome::get().reset();
  test::DriverOptions options;
  options.services.draw_main_ui = ui::draw_main_window;
  agent::install_agent_services(options.services);
  test::AppDriver driver(std::move(options));
  driver.state().prefs.tour_offered = true;
  ASSERT_TRUE(driver.redraw_until([] { return painted_now().find("Welcome to Orbel") != std::string::npos; }));

  std::promise<void> release;
  std::shared_future<void> const released = release.get_future().share();
  std::promise<void> staged;
  start_job(driver.state().job_list, "import",
            [released, &staged](JobContext const& context) -> core::Result<std::optional<JobMsg>> {
              core::set_progress_stage(context.handle.progress, "reading edges", 200, "rows");
              core::set_progress_done(context.handle.progress, 50);
              staged.set_value();
              // Half a minute at most, so that a failed test never hangs the run.
              released.wait_for(std::chrono::seconds(30));
              return std::nullopt;
            });
  staged.get_future().wait();
  ASSERT_TRUE(driver.redraw_until([] { return painted_now().find("25%") != std::string::npos; }))
      << painted_now();
  std::string const during = painted_now();
  EXPECT_NE(during.find("Welcome to Orbel"), std::string::npos) << during;
  EXPECT_NE(during.find("Import \u00b7 reading edges  25%"), std::string::npos) << during;
  EXPECT_EQ(during.find("Importing"), std::string::npos) << "no loading bar in the welcome's place: " << during;
  auto const frame = driver.read_frame();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(test::keep_frame(*frame, "WelcomeImport", "importing-behind-the-welcome.png"));
  release.set_value();
  EXPECT_TRUE(driver.run_until_jobs_end());
}

}  // namespace
}  // namespace orbel::app
