#pragma once
// The file chooser of zenity, for desktops without the file chooser portal:
// one zenity --file-selection per question, started with an argument vector
// and waited for on the asking thread.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "app/ui/dialogs/file_dialogs.hpp"
#include "core/process.hpp"

namespace orbel::app::ui {

class ZenityFileDialogs final : public FileDialogs {
 public:
  // `program`: a path, or a bare name looked up on PATH when a dialog starts.
  explicit ZenityFileDialogs(std::filesystem::path program = "zenity");

  // Whether the program can be started: an executable file at the path, or,
  // for a bare name, in one of PATH's folders.
  bool available() const;

  // Exit status 0: the path zenity printed, without its line feed; 1: the
  // user cancelled; any other status, a signal or a failure to start: an
  // error with zenity's standard error (trimmed) or a text saying what
  // happened.
  DialogResult pick_folder(std::string const& title) override;
  DialogResult pick_file(std::string const& title, std::optional<std::filesystem::path> const& start_folder,
                         std::vector<FileFilter> const& filters) override;
  DialogResult save_file(std::string const& title, std::optional<std::filesystem::path> const& start_folder,
                         std::string const& default_name, std::vector<FileFilter> const& filters) override;
  // Ends the running zenity (its question then fails as ended by a signal);
  // every later question is ended as soon as its zenity starts.
  void close_dialog() override;
  // Ends the running zenity only; the next question starts a new one.
  void cancel_dialog() override;
  // Every later dialog is started modal and attached to this window, so
  // that a click on the window cannot hide it behind the window.
  void set_parent_window(std::uint64_t x11_window) override;
  void raise_dialog(std::string const& title) override;

 private:
  DialogResult run(std::vector<std::string> const& args) const;
  std::filesystem::path program_;
  // Shared, so that a copy of the chooser is closed with it.
  std::shared_ptr<core::ChildStop> stop_ = std::make_shared<core::ChildStop>();
  std::shared_ptr<std::atomic<std::uint64_t>> parent_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

}  // namespace orbel::app::ui
