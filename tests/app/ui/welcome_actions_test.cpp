/*
 * Checks the welcome row's layout and what its two buttons do to the application state. The
 * fixture builds a real state on a reset test home and swaps in scripted dialogs, so a click on
 * the first button gets a prepared answer instead of opening a system dialog. Tests set that
 * answer first, then draw, then click a slot by computed position, and finally look at the
 * dialog's record, the job list, the notices or the import flag. Jobs started by a click are
 * drained before the state goes away.
 */
#include "app/ui/welcome_actions.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/jobs/job_list.hpp"
#include "app/kit/icons.hpp"
#include "app/state/app_state.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/ui/dialogs/file_dialogs.hpp"
#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

namespace fs = std::filesystem;
using test::colour_bounds;
using test::UiRig;

// Answers every folder request with `answer` and counts the requests.
class ScriptedDialogs final : public FileDialogs {
 public:
  // An empty path stands for a cancelled dialog, which is the answer unless a test sets another.
  DialogResult answer = std::optional<fs::path>();
  std::vector<std::string> folder_titles;
  DialogResult pick_folder(std::string const& title) override {
    folder_titles.push_back(title);
    return answer;
  }
  DialogResult pick_file(std::string const&, std::optional<fs::path> const&, std::vector<FileFilter> const&) override {
    // The row is expected to ask for folders only, so a request for a file fails the test; the
    // same holds for saving.
    ADD_FAILURE() << "no file dialog expected";
    return std::optional<fs::path>();
  }
  DialogResult save_file(std::string const&, std::optional<fs::path> const&, std::string const&,
                         std::vector<FileFilter> const&) override {
    ADD_FAILURE() << "no save dialog expected";
    return std::optional<fs::path>();
  }
};

TEST(WelcomeActions, LeadingSpaceCentresTheRowToA32ndOfAPoint) {
  struct Case {
    float available, lead;
  };
  // The row is 124 + 8 + 124 = 256 points wide, so 1000 leaves (1000 - 256) / 2 = 372. For 300.1
  // the half is 22.05, which becomes 706/32 = 22.0625. At 256 or less the lead is 0, never
  // negative.
  for (Case const c : {Case{1000.0f, 372.0f}, Case{300.1f, 22.0625f}, Case{256.0f, 0.0f}, Case{200.0f, 0.0f},
                       Case{0.0f, 0.0f}})
    EXPECT_EQ(welcome_leading_space(c.available), c.lead) << c.available;
}

class WelcomeRow : public testing::Test {
 public:
  void SetUp() override {
    test::TestHome::get().reset();
    state = std::make_unique<AppState>(no_resources());
    dialogs = std::make_shared<ScriptedDialogs>();
    // The test keeps its own pointer to the same object, to set the answer and read the recorded
    // titles.
    state->file_dialogs = dialogs;
  }
  void TearDown() override {
    // Runs before the members are destroyed, so no job is still running when the state goes. The
    // check covers a setup that stopped before making the state.
    if (state) test::drain_until_idle(*state);
  }
  // A window whose content region is `available` wide; the pointer far away.
  void draw(float available) {
    // The extra 16 points are the window's padding, 8 on each side.
    rig = std::make_unique<UiRig>(ImVec2(available + 16.0f, 200.0f));
    rig->body = [this] { welcome_actions(*state); };
    rig->gui.move(ImVec2(2, 190));
    rig->frame();
  }
  // Centre of a slot in window points: half a slot is 62, and slots repeat every 124 + 8 = 132.
  // With 600 available the lead is 172, so the centres are at x 242 and 374. It reads available_,
  // which must equal the width given to draw.
  ImVec2 slot_centre(int slot) const {
    return ImVec2(8.0f + welcome_leading_space(available_) + 62.0f + static_cast<float>(slot) * 132.0f, 8.0f + 12.0f);
  }
  std::unique_ptr<AppState> state;
  std::shared_ptr<ScriptedDialogs> dialogs;
  // Declared after the state, so it is destroyed first; its body refers to the state.
  std::unique_ptr<UiRig> rig;
  float available_ = 600.0f;
};

TEST_F(WelcomeRow, SlotsAreFixedAndCentred) {
  // At 200 the row is wider than its space: it starts at x 8 with no lead, and both slots must
  // keep their full width.
  for (float const available : {600.0f, 200.0f}) {
    available_ = available;
    draw(available);
    float const left = 8.0f + welcome_leading_space(available);
    // Limited to the first slot, because the second button's label and icon use this same bright
    // colour.
    auto const primary = colour_bounds(kKitBright, ImRect(left - 1, 0, left + 125, 100));
    ASSERT_TRUE(primary) << available;
    EXPECT_NEAR(primary->Min.x, left, 0.51f) << available;
    EXPECT_NEAR(primary->GetWidth(), 124.0f, 1.01f) << available;
    EXPECT_NEAR(primary->GetHeight(), 24.0f, 1.01f) << available;
    auto const secondary = colour_bounds(kit_hex(0xffffff0b, true));
    ASSERT_TRUE(secondary) << available;
    EXPECT_NEAR(secondary->Min.x - primary->Max.x, 8.0f, 1.01f) << available;
    EXPECT_NEAR(secondary->GetWidth(), 124.0f, 1.01f) << available;
    EXPECT_NEAR(secondary->Min.y, primary->Min.y, 0.51f) << available;
  }
  // Ties the computed positions to a fixed number: 8 + 172.
  EXPECT_NEAR(8.0f + welcome_leading_space(600.0f), 180.0f, 0.01f);
}

TEST_F(WelcomeRow, ButtonsCarryTheirLabelsAndIcons) {
  draw(600.0f);
  auto const open = test::painted("Open bundle\u2026");
  auto const import = test::painted("Import data\u2026");
  ASSERT_TRUE(open);
  ASSERT_TRUE(import);
  EXPECT_EQ(open->size, 12.0f);
  EXPECT_EQ(open->colour, kit_hex(0x000000)) << "dark text on the primary fill";
  EXPECT_EQ(import->colour, kKitBright);
  // Each icon sits left of its label, in the label's colour.
  EXPECT_TRUE(colour_bounds(kit_hex(0x000000), ImRect(open->rect.Min.x - 17, 8, open->rect.Min.x - 1, 32)));
  EXPECT_TRUE(colour_bounds(kKitBright, ImRect(import->rect.Min.x - 17, 8, import->rect.Min.x - 1, 32)));
}

TEST_F(WelcomeRow, OpenBundleAsksOnceAndOpensTheChoice) {
  // The answer must be in place before the click, which asks for the folder while the frame is
  // drawn.
  dialogs->answer = std::optional<fs::path>(test::TestHome::get().root() / "some.orbel");
  draw(600.0f);
  rig->click(slot_centre(0));
  // The click spans three frames, so a count of one also shows that the request is not repeated on
  // each frame.
  ASSERT_EQ(dialogs->folder_titles.size(), 1u);
  // The chosen folder does not exist, so the job may already have ended:
  // count the jobs started, finished or not.
  std::vector<std::string> started;
  for (auto const& job : state->job_list.jobs()) started.push_back(core::progress_snapshot(job.progress).label);
  EXPECT_EQ(started, std::vector<std::string>{"open dataset"});
  EXPECT_FALSE(state->show_import_dialog);
}

TEST_F(WelcomeRow, CancelledDialogChangesNothing) {
  draw(600.0f);
  rig->click(slot_centre(0));
  EXPECT_EQ(dialogs->folder_titles.size(), 1u);
  // Cancelling is not an error: the folder was asked for once, yet no job appears and no notice is
  // raised.
  EXPECT_TRUE(collect_job_status(state->job_list).empty());
  EXPECT_TRUE(state->notices.empty());
}

TEST_F(WelcomeRow, ImportDataRaisesTheImportDialog) {
  draw(600.0f);
  rig->click(slot_centre(1));
  EXPECT_TRUE(state->show_import_dialog);
  // Importing only raises the flag; it must not ask for a folder itself.
  EXPECT_TRUE(dialogs->folder_titles.empty());
}

}  // namespace
}  // namespace orbel::app::ui
