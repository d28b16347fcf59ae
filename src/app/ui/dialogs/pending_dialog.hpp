#pragma once
// The one file dialog the window may have open. A chooser blocks its caller
// until the user answers, so the window asks it on a thread of its own and
// keeps drawing (and taking input) meanwhile; the answer comes back to the
// UI thread, which hands it to what asked for it (the continuation) in a
// later pass of the loop. A state without a window (tests, tools) asks on
// the calling thread and applies the answer at once.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/dialogs/file_dialogs.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::ui {

// One question for a chooser: which of its three dialogs and the arguments
// that dialog takes (`default_name` only when saving).
struct DialogQuestion {
  enum class Kind : unsigned char { Folder, OpenFile, SaveFile };
  Kind kind = Kind::Folder;
  std::string title;
  std::optional<std::filesystem::path> start_folder;
  std::string default_name;
  std::vector<FileFilter> filters;
};

// Asks `question` of `dialogs` on the calling thread and waits for the answer.
DialogResult ask_question(FileDialogs& dialogs, DialogQuestion const& question);

// What the asker does with the answer; run on the UI thread.
using DialogContinuation = std::function<void(AppState&, DialogResult)>;

class PendingDialog {
 public:
  PendingDialog();
  // A question still open is abandoned (see `abandon`).
  ~PendingDialog();
  PendingDialog(PendingDialog const&) = delete;
  PendingDialog& operator=(PendingDialog const&) = delete;

  // From now on questions are asked on a thread of their own; `wake` is
  // called on that thread once the answer is there (it wakes the loop).
  void ask_off_loop(std::function<void()> wake);
  bool off_loop() const { return off_loop_; }

  // A question has been asked and its answer not yet applied.
  bool pending() const;
  // The title of the question being asked; empty when none is.
  std::string const& pending_title() const { return title_; }

  // Starts asking; false, asking nothing, while another question is pending
  // or the thread could not be started (then `start_error` says why). On the
  // calling thread the answer is ready when this returns.
  bool start(std::shared_ptr<FileDialogs> dialogs, DialogQuestion question, DialogContinuation then);
  std::string const& start_error() const { return start_error_; }

  // The continuation and its answer once the answer has arrived; the
  // question is then no longer pending. None while the user is still
  // choosing or nothing is pending.
  struct Answer {
    DialogContinuation then;
    DialogResult result;
  };
  std::optional<Answer> take_answer();

  // Gives up on the question being asked (the program is quitting): the
  // chooser is asked to close its dialog, the answer, whenever it comes, is
  // dropped and wakes nobody, and the asking thread ends on its own. It
  // holds nothing of the state: only the chooser and the answer's slot,
  // which it shares.
  void abandon();

  // The user gave up the question from the window: its dialog is ended and
  // the question is answered now as cancelled (the continuation with that
  // answer); whatever the dialog answers later is dropped. None when
  // nothing is pending.
  std::optional<Answer> cancel();

 private:
  struct Slot;
  std::shared_ptr<Slot> slot_;
  std::shared_ptr<FileDialogs> dialogs_;  // the chooser asked, while pending
  DialogContinuation then_;
  std::string title_;
  std::string start_error_;
  std::function<void()> wake_;
  bool off_loop_ = false;
};

// Asks `question` through the state's chooser and hands the answer to
// `then` (on the UI thread, later when the window asks off its loop). Without
// a chooser, `then` gets at once the failure every dialog would give ("no
// file dialog is available (install zenity)"). While another dialog is open
// nothing is asked and the user is told; false then.
bool ask_file_dialog(AppState& state, DialogQuestion question, DialogContinuation then);

// Applies the pending dialog's answer if it has arrived; whether it did.
bool apply_dialog_answer(AppState& state);

// Closes the open file dialog from the window: its asker is told the user
// cancelled, and the next question opens a new dialog. Whether one was open.
bool cancel_file_dialog(AppState& state);

// The text every dialog gives when the state has no chooser.
inline constexpr std::string_view kNoFileDialogText = "no file dialog is available (install zenity)";
// The notice of a dialog asked for while another is open.
inline constexpr std::string_view kDialogAlreadyOpenText =
    "a file dialog is already open: answer it first, or close it from the status bar";
// The status bar's control that closes the open dialog.
inline constexpr std::string_view kCloseDialogText = "Close the file dialog";

}  // namespace orbel::app::ui
