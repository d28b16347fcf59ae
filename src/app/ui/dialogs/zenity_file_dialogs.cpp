/*
 * Asks for files and folders by running zenity as a child process. Each question becomes a list of
 * arguments, and `run` starts the program, waits for it to finish and turns its exit status and
 * output into a path, a cancel or an error text. The other methods reach a running dialog through
 * shared state: the stop object given to the child process, or the dialog's window title.
 */
#include "app/ui/dialogs/zenity_file_dialogs.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <string_view>

#include "core/process.hpp"
#include "core/unicode_space.hpp"
#include "app/ui/dialogs/raise_window.hpp"
#include "store/failure_words.hpp"

namespace orbel::app::ui {

namespace fs = std::filesystem;

namespace {

// zenity's filter syntax: "NAME | *.a *.b"; a filter without extensions
// matches every file.
std::string filter_argument(FileFilter const& filter) {
  // A filter named "Images" with png and jpg becomes "--file-filter=Images | *.png *.jpg".
  std::string text = "--file-filter=" + filter.name + " |";
  if (filter.extensions.empty()) text += " *";
  for (auto const& ext : filter.extensions) text += " *." + ext;
  return text;
}

void add_filters(std::vector<std::string>& args, std::vector<FileFilter> const& filters) {
  for (auto const& f : filters) args.push_back(filter_argument(f));
}

}  // namespace

ZenityFileDialogs::ZenityFileDialogs(fs::path program) : program_(std::move(program)) {}

bool ZenityFileDialogs::available() const {
  char const* path = std::getenv("PATH");
  // An unset PATH is passed on as an empty string, since a null pointer cannot become a string.
  return core::program_available(program_, path ? path : "");
}

DialogResult ZenityFileDialogs::pick_folder(std::string const& title) {
  return run({"--file-selection", "--directory", "--title=" + title});
}

DialogResult ZenityFileDialogs::pick_file(std::string const& title, std::optional<fs::path> const& start_folder,
                                          std::vector<FileFilter> const& filters) {
  std::vector<std::string> args{"--file-selection", "--title=" + title};
  // The trailing separator makes zenity open the folder rather than select
  // an entry of its parent.
  if (start_folder) args.push_back("--filename=" + (*start_folder / "").string());
  add_filters(args, filters);
  return run(args);
}

DialogResult ZenityFileDialogs::save_file(std::string const& title, std::optional<fs::path> const& start_folder,
                                          std::string const& default_name, std::vector<FileFilter> const& filters) {
  std::vector<std::string> args{"--file-selection", "--save", "--confirm-overwrite", "--title=" + title};
  // With an empty `default_name` the joined path ends in a separator, so the dialog opens in the
  // folder with no name filled in. Without a folder, the name alone is passed, and nothing at all
  // when it is empty too.
  if (start_folder)
    args.push_back("--filename=" + (*start_folder / default_name).string());
  else if (!default_name.empty())
    args.push_back("--filename=" + default_name);
  add_filters(args, filters);
  return run(args);
}

void ZenityFileDialogs::close_dialog() { stop_->end(); }

void ZenityFileDialogs::cancel_dialog() { stop_->end_one(); }

// Read when a dialog starts, so a change affects the next dialog and not one already showing. 0
// stands for no parent.
void ZenityFileDialogs::set_parent_window(std::uint64_t x11_window) { parent_->store(x11_window); }

void ZenityFileDialogs::raise_dialog(std::string const& title) { (void)raise_x11_window_titled(title); }

DialogResult ZenityFileDialogs::run(std::vector<std::string> const& dialog_args) const {
  std::vector<std::string> args = dialog_args;
  // Comes before the program starts, as the same stop object goes into the call below.
  stop_->arm_one();
  if (auto const parent = parent_->load(); parent != 0) {
    args.push_back("--modal");
    args.push_back(fmt::format("--attach={}", parent));
  }
  auto got = core::run_program_io(program_, args, {}, core::ChildOutput::Collect, stop_.get());
  if (!got) return std::unexpected(store::failure_words(got.error()));
  auto const& exit = got->exit;
  // zenity exits with 1 when the person cancels, which is an answer without a path and not an
  // error. The signal check is needed because `code` then holds the signal's number: an end by
  // signal 1 would otherwise pass for a cancel.
  if (!exit.signalled && exit.code == 1) return std::nullopt;
  if (exit.success()) {
    std::string_view out = got->out;
    // Just the one line end zenity adds is removed, so a file name that itself ends in a newline
    // stays whole.
    if (out.ends_with('\n')) out.remove_suffix(1);
    if (out.empty()) return std::unexpected(std::string("zenity returned no path"));
    return fs::path(std::string(out));
  }
  // Ended from outside, whatever it printed before (a desktop setting's
  // warning is no reason the person should read).
  if (exit.signalled)
    return std::unexpected(fmt::format("the file dialog was closed from outside (zenity was ended by signal {})",
                                       exit.code));
  // For other exit statuses, what zenity wrote to its error output is the reason given; the bare
  // status serves only when that is blank.
  if (auto const err = core::trim_unicode_white_space(got->err); !err.empty()) return std::unexpected(std::string(err));
  return std::unexpected(fmt::format("zenity ended with exit status {}", exit.code));
}

}  // namespace orbel::app::ui
