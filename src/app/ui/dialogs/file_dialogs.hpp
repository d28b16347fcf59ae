#pragma once
// The desktop's file chooser: a folder, a file to open or a file to save.
// Each call blocks until the user answers; the window asks on a thread of
// its own (pending_dialog.hpp). The program's own object tries the desktop
// portal and then zenity; tests put a scripted one in the state.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/expected.hpp"

namespace orbel::app::ui {

// One entry of a dialog's filter list: a name and its extensions without dots.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
  bool operator==(FileFilter const&) const = default;
};

// The chosen path, none when the user cancelled, or the failure's text.
using DialogResult = core::Expected<std::optional<std::filesystem::path>, std::string>;

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  virtual DialogResult pick_folder(std::string const& title) = 0;
  virtual DialogResult pick_file(std::string const& title, std::optional<std::filesystem::path> const& start_folder,
                                 std::vector<FileFilter> const& filters) = 0;
  virtual DialogResult save_file(std::string const& title, std::optional<std::filesystem::path> const& start_folder,
                                 std::string const& default_name, std::vector<FileFilter> const& filters) = 0;
  // Called from another thread while a question may be open, when the
  // program quits: closes its dialog so that the call returns soon; the
  // chooser may answer nothing after it. Choosers that cannot close their
  // dialog leave it up; its late answer is dropped.
  virtual void close_dialog() {}
  // Called from another thread while a question is open, when the user
  // gives it up from the window: ends that dialog only (its question then
  // fails or is cancelled); later questions are asked as usual.
  virtual void cancel_dialog() {}
  // The X11 window the dialogs belong to (0: none known), so that the
  // window manager keeps a dialog above it rather than behind it.
  virtual void set_parent_window(std::uint64_t /*x11_window*/) {}
  // Called on the window's thread when the user asks for a dialog while
  // `title`'s is still open: brings that one back in front, where a window
  // manager let it fall behind the window.
  virtual void raise_dialog(std::string const& /*title*/) {}
};

struct PortalSettings;

// The program's file chooser. Each question goes to the desktop portal when
// the session bus has one that can answer it, else to zenity when it is on
// PATH, else fails with "no file dialog is available (install zenity)".
std::shared_ptr<FileDialogs> desktop_file_dialogs();
// The same with a given bus and zenity program (a path, or a name looked up
// on PATH).
std::shared_ptr<FileDialogs> desktop_file_dialogs(PortalSettings const& portal, std::filesystem::path zenity);

}  // namespace orbel::app::ui
