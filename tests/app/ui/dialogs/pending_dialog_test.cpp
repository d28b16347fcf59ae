// The one file dialog a window may have open, asked off the loop: its answer
// waits for the loop and wakes it, a second question is refused while one is
// open, and a state that goes (the program quits) with a dialog open closes
// it, neither waiting for the user nor taking the late answer.
#include "app/ui/dialogs/pending_dialog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/state/app_state.hpp"
#include "app/support/gated_dialogs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"

namespace orbel::app::ui {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> notice_texts(AppState const& state) {
  std::vector<std::string> out;
  for (auto const& n : state.notices) out.push_back(n.text);
  return out;
}

class PendingDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    test::TestHome::get().reset();
    state = std::make_unique<AppState>(no_resources());
    chooser = std::make_shared<test::GatedDialogs>(std::optional<fs::path>("/data/chosen.orbel"));
    state->file_dialogs = chooser;
    state->file_dialog.ask_off_loop([this] { wakes.fetch_add(1); });
  }
  void TearDown() override {
    chooser->release();
    state.reset();
  }
  // Asks for a folder; the answer is recorded by the continuation.
  bool ask(std::string title) {
    return ask_file_dialog(*state, {.kind = DialogQuestion::Kind::Folder, .title = std::move(title)},
                           [this](AppState&, DialogResult r) { answers.push_back(std::move(r)); });
  }

  std::unique_ptr<AppState> state;
  std::shared_ptr<test::GatedDialogs> chooser;
  std::atomic<int> wakes{0};
  std::vector<DialogResult> answers;
};

TEST_F(PendingDialogs, TheAnswerWaitsForTheLoopAndWakesIt) {
  ASSERT_TRUE(ask("Open a dataset bundle (.orbel)"));
  ASSERT_TRUE(chooser->wait_asked(1));
  // The user is still choosing: nothing to apply, nobody woken.
  EXPECT_TRUE(state->file_dialog.pending());
  EXPECT_EQ(state->file_dialog.pending_title(), "Open a dataset bundle (.orbel)");
  EXPECT_FALSE(apply_dialog_answer(*state));
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(wakes.load(), 0);

  chooser->release();
  ASSERT_TRUE(chooser->wait_answered(1));
  // The wake-up is sent with the answer in its slot; only the loop applies it.
  auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (wakes.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_EQ(wakes.load(), 1);
  EXPECT_TRUE(answers.empty());
  EXPECT_TRUE(apply_dialog_answer(*state));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], DialogResult(std::optional<fs::path>("/data/chosen.orbel")));
  EXPECT_FALSE(state->file_dialog.pending());
  EXPECT_FALSE(apply_dialog_answer(*state)) << "an answer is applied once";
  // The next question may be asked again.
  EXPECT_TRUE(ask("again"));
  ASSERT_TRUE(chooser->wait_asked(2));
}

TEST_F(PendingDialogs, ASecondQuestionWhileOneIsOpenIsRefusedAndSaid) {
  ASSERT_TRUE(ask("first"));
  ASSERT_TRUE(chooser->wait_asked(1));
  EXPECT_FALSE(ask("second"));
  EXPECT_EQ(notice_texts(*state), std::vector<std::string>{std::string(kDialogAlreadyOpenText)});
  chooser->release();
  ASSERT_TRUE(chooser->wait_answered(1));
  auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!apply_dialog_answer(*state) && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  ASSERT_EQ(answers.size(), 1u);
  auto const asked = chooser->asked();
  ASSERT_EQ(asked.size(), 1u) << "the refused question reached the chooser";
  EXPECT_EQ(asked[0].title, "first");
}

// A dialog the user cannot reach any more (behind the window) is closed from
// the window: its asker hears "cancelled" at once, not an error, the late
// answer of the ended dialog is dropped, and the next question opens a new
// dialog.
TEST_F(PendingDialogs, AnOpenDialogClosedFromTheWindowIsCancelledAndTheNextQuestionIsAsked) {
  EXPECT_FALSE(cancel_file_dialog(*state)) << "nothing was open";
  ASSERT_TRUE(ask("lost behind the window"));
  ASSERT_TRUE(chooser->wait_asked(1));
  ASSERT_TRUE(cancel_file_dialog(*state));
  EXPECT_EQ(chooser->cancels(), 1u);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], DialogResult(std::nullopt));
  EXPECT_FALSE(state->file_dialog.pending());
  ASSERT_TRUE(chooser->wait_answered(1)) << "the ended dialog's call did not return";
  EXPECT_FALSE(apply_dialog_answer(*state)) << "the ended dialog's answer reached the window";
  EXPECT_EQ(wakes.load(), 0);

  ASSERT_TRUE(ask("asked again"));
  ASSERT_TRUE(chooser->wait_asked(2));
  chooser->release();
  ASSERT_TRUE(chooser->wait_answered(2));
  auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!apply_dialog_answer(*state) && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1], DialogResult(std::optional<fs::path>("/data/chosen.orbel")));
  EXPECT_TRUE(notice_texts(*state).empty()) << "a cancel is no error";
}

// Without a chooser the continuation gets the failure at once; a chooser on
// the calling thread (a state without a window) answers before the call
// returns.
TEST_F(PendingDialogs, WithoutAChooserOrOnTheCallingThreadTheAnswerIsAppliedAtOnce) {
  state->file_dialogs.reset();
  ASSERT_TRUE(ask("none"));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], DialogResult(std::unexpected(std::string(kNoFileDialogText))));
  EXPECT_FALSE(state->file_dialog.pending());

  AppState inline_state(no_resources());
  auto answered_now = std::make_shared<test::GatedDialogs>(std::optional<fs::path>("/data/now"));
  answered_now->release();
  inline_state.file_dialogs = answered_now;
  std::optional<DialogResult> got;
  ASSERT_TRUE(ask_file_dialog(inline_state, {.kind = DialogQuestion::Kind::SaveFile, .title = "t"},
                              [&](AppState&, DialogResult r) { got = std::move(r); }));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, DialogResult(std::optional<fs::path>("/data/now")));
  EXPECT_FALSE(inline_state.file_dialog.pending());
}

// The program quits with the dialog open: the state goes at once, the
// chooser is told to close its dialog, and its answer, whenever it comes,
// wakes nobody and reaches no continuation.
TEST_F(PendingDialogs, AStateThatGoesWithADialogOpenClosesItAndDropsTheAnswer) {
  ASSERT_TRUE(ask("left open"));
  ASSERT_TRUE(chooser->wait_asked(1));
  state.reset();
  EXPECT_TRUE(chooser->closed());
  ASSERT_TRUE(chooser->wait_answered(1)) << "the closed dialog's call did not return";
  EXPECT_EQ(wakes.load(), 0);
  EXPECT_TRUE(answers.empty());
}

}  // namespace
}  // namespace orbel::app::ui
