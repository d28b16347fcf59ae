/*
 * Supplies a file chooser that opens no window: each question returns at once with the same error
 * text, and desktop_file_dialogs hands out a new instance per call.
 */
#include "app/ui/file_dialogs.hpp"

namespace orbel::app::ui {

namespace {

class NoFileDialogs final : public FileDialogs {
 public:
  DialogResult pick_folder(std::string const&) override { return none(); }
  DialogResult pick_file(std::string const&, std::optional<std::filesystem::path> const&,
                         std::vector<FileFilter> const&) override {
    return none();
  }
  DialogResult save_file(std::string const&, std::optional<std::filesystem::path> const&, std::string const&,
                         std::vector<FileFilter> const&) override {
    return none();
  }

 private:
  // An error rather than a cancel, so that the caller has a text to show.
  static DialogResult none() { return std::unexpected(std::string("no file dialog is available (install zenity)")); }
};

}  // namespace

std::shared_ptr<FileDialogs> desktop_file_dialogs() { return std::make_shared<NoFileDialogs>(); }

}  // namespace orbel::app::ui
