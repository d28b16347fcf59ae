/*
 * Runs one file dialog question at a time and brings its answer back to the UI thread.
 * `ask_file_dialog` starts it, either inline or on a detached thread that writes into a shared
 * slot; `apply_dialog_answer` later polls that slot and runs the continuation. The slot's fields
 * are read and written under its mutex once a thread is running, so quitting or cancelling just
 * lets go of the slot and a late answer lands where nobody looks.
 */
#include "app/ui/dialogs/pending_dialog.hpp"

#include <fmt/format.h>

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "app/state/app_state.hpp"

namespace orbel::app::ui {

DialogResult ask_question(FileDialogs& dialogs, DialogQuestion const& q) {
  switch (q.kind) {
    case DialogQuestion::Kind::Folder: return dialogs.pick_folder(q.title);
    case DialogQuestion::Kind::OpenFile: return dialogs.pick_file(q.title, q.start_folder, q.filters);
    case DialogQuestion::Kind::SaveFile: return dialogs.save_file(q.title, q.start_folder, q.default_name, q.filters);
  }
  // Reached only by a `kind` outside the enumerators.
  return std::unexpected(std::string("unknown kind of file dialog"));
}

// Shared by the UI thread and the asking thread. `wake` is called with the
// mutex held, so that once `abandon` has cleared it no wake-up is on its way.
struct PendingDialog::Slot {
  std::mutex mutex;
  // Empty until the chooser has answered; a cancelled dialog is a filled answer that holds no
  // path.
  std::optional<DialogResult> answer;
  std::function<void()> wake;
};

PendingDialog::PendingDialog() = default;

PendingDialog::~PendingDialog() { abandon(); }

void PendingDialog::ask_off_loop(std::function<void()> wake) {
  off_loop_ = true;
  wake_ = std::move(wake);
}

bool PendingDialog::pending() const { return slot_ != nullptr; }

bool PendingDialog::start(std::shared_ptr<FileDialogs> dialogs, DialogQuestion question, DialogContinuation then) {
  start_error_.clear();
  if (pending() || !dialogs) return false;
  auto slot = std::make_shared<Slot>();
  // Copied before `question` is moved into the thread's lambda.
  std::string title = question.title;
  if (!off_loop_) {
    slot->answer = ask_question(*dialogs, question);
  } else {
    // Each slot has its own copy, so clearing it for an abandoned question leaves later ones able
    // to wake the loop.
    slot->wake = wake_;
    try {
      // Detached: a user who quits with the dialog still open is not kept
      // waiting for it (see `abandon`).
      std::thread([slot, dialogs, question = std::move(question)] {
        DialogResult answer = ask_question(*dialogs, question);
        std::lock_guard lock(slot->mutex);
        slot->answer = std::move(answer);
        // The mutex is not recursive, so `wake` must not call `take_answer`, `abandon` or `cancel`
        // itself.
        if (slot->wake) slot->wake();
      }).detach();
    } catch (std::system_error const& e) {
      // The slot has not been stored yet, so `pending` stays false and a later start can succeed;
      // `then` is dropped uncalled.
      start_error_ = fmt::format("the file dialog could not be started: {}", e.what());
      return false;
    }
    dialogs_ = std::move(dialogs);
  }
  slot_ = std::move(slot);
  then_ = std::move(then);
  title_ = std::move(title);
  return true;
}

std::optional<PendingDialog::Answer> PendingDialog::take_answer() {
  if (!slot_) return std::nullopt;
  std::optional<DialogResult> answer;
  {
    std::lock_guard lock(slot_->mutex);
    if (!slot_->answer) return std::nullopt;
    answer = std::move(slot_->answer);
  }
  slot_.reset();
  dialogs_.reset();
  title_.clear();
  return Answer{std::exchange(then_, {}), std::move(*answer)};
}

void PendingDialog::abandon() {
  if (!slot_) return;
  {
    std::lock_guard lock(slot_->mutex);
    slot_->wake = nullptr;
  }
  // Called after the lock is released, so the asking thread can store its answer and finish while
  // the dialog is being closed.
  if (dialogs_) dialogs_->close_dialog();
  slot_.reset();
  dialogs_.reset();
  then_ = nullptr;
  title_.clear();
}

std::optional<PendingDialog::Answer> PendingDialog::cancel() {
  if (!slot_) return std::nullopt;
  {
    std::lock_guard lock(slot_->mutex);
    slot_->wake = nullptr;
  }
  if (dialogs_) dialogs_->cancel_dialog();
  slot_.reset();
  dialogs_.reset();
  title_.clear();
  return Answer{std::exchange(then_, {}), DialogResult(std::nullopt)};
}

bool ask_file_dialog(AppState& state, DialogQuestion question, DialogContinuation then) {
  PendingDialog& dialog = state.file_dialog;
  if (dialog.pending()) {
    push_notice(state, std::string(kDialogAlreadyOpenText), false);
    // A window manager may have let the dialog fall behind the window after
    // a click on it: asking again brings it back.
    if (state.file_dialogs) state.file_dialogs->raise_dialog(dialog.pending_title());
    return false;
  }
  if (!state.file_dialogs) {
    then(state, std::unexpected(std::string(kNoFileDialogText)));
    return true;
  }
  if (!dialog.start(state.file_dialogs, std::move(question), std::move(then))) {
    // With a chooser set and nothing pending, false means that the thread could not start, so the
    // notice is all the user gets.
    push_notice(state, fmt::format("file dialog: {}", dialog.start_error()), true);
    return false;
  }
  // Asked on this thread: the answer is there.
  if (!dialog.off_loop()) apply_dialog_answer(state);
  return true;
}

bool apply_dialog_answer(AppState& state) {
  auto answer = state.file_dialog.take_answer();
  if (!answer) return false;
  // `take_answer` has already cleared the question, so the continuation may ask the next one
  // itself.
  if (answer->then) answer->then(state, std::move(answer->result));
  return true;
}

bool cancel_file_dialog(AppState& state) {
  auto answer = state.file_dialog.cancel();
  if (!answer) return false;
  if (answer->then) answer->then(state, std::move(answer->result));
  return true;
}

}  // namespace orbel::app::ui
