/*
 * Shows file dialogs by running an external program and reading its answer. The pick and save
 * methods just build an argument list; run() starts the program and maps its exit and output to a
 * path, to nothing for a cancelled dialog, or to an error text. available() looks for the program
 * on disk without starting it, and the other methods do not call it.
 */
#include "app/ui/zenity_file_dialogs.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "core/process.hpp"

namespace orbel::app::ui {

namespace fs = std::filesystem;

namespace {

// The error_code overload keeps a path that cannot be examined from throwing. A directory can pass
// the X_OK test too, hence the check for a regular file.
bool is_executable_file(fs::path const& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// zenity's filter syntax: "NAME | *.a *.b"; a filter without extensions
// matches every file.
std::string filter_argument(FileFilter const& filter) {
  // A filter named Tables with csv and tsv becomes "--file-filter=Tables | *.csv *.tsv", so
  // extensions are expected without their dot.
  std::string text = "--file-filter=" + filter.name + " |";
  if (filter.extensions.empty()) text += " *";
  for (auto const& ext : filter.extensions) text += " *." + ext;
  return text;
}

void add_filters(std::vector<std::string>& args, std::vector<FileFilter> const& filters) {
  for (auto const& f : filters) args.push_back(filter_argument(f));
}

std::string_view trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  auto const first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

ZenityFileDialogs::ZenityFileDialogs(fs::path program) : program_(std::move(program)) {}

bool ZenityFileDialogs::available() const {
  std::string const name = program_.string();
  if (name.empty()) return false;
  // A name with a slash is a path of its own and is tested as it stands, without the PATH search.
  if (name.find('/') != std::string::npos) return is_executable_file(program_);
  char const* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest = path;
  while (true) {
    auto const end = rest.find(':');
    std::string_view const dir = rest.substr(0, end);
    // An empty entry, as in "/usr/bin::/bin", is skipped rather than taken as the current folder.
    if (!dir.empty() && is_executable_file(fs::path(dir) / program_)) return true;
    if (end == std::string_view::npos) return false;
    rest.remove_prefix(end + 1);
  }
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
  if (start_folder)
    args.push_back("--filename=" + (*start_folder / default_name).string());
  else if (!default_name.empty())
    args.push_back("--filename=" + default_name);
  add_filters(args, filters);
  return run(args);
}

DialogResult ZenityFileDialogs::run(std::vector<std::string> const& args) const {
  auto got = core::run_program_io(program_, args);
  if (!got) return std::unexpected(got.error().display());
  auto const& exit = got->exit;
  // Exit code 1 is a cancelled dialog, not an error. The signal test is needed because code holds
  // the signal's number when one ended the program, and signal 1 would otherwise pass for a
  // cancel.
  if (!exit.signalled && exit.code == 1) return std::nullopt;
  if (exit.success()) {
    std::string_view out = got->out;
    // Just one newline is cut off, since a file name may itself end in spaces or newlines.
    if (out.ends_with('\n')) out.remove_suffix(1);
    if (out.empty()) return std::unexpected(std::string("zenity returned no path"));
    return fs::path(std::string(out));
  }
  // The program's own words come first; the signal or exit status is reported when it wrote
  // nothing but blanks.
  if (auto const err = trimmed(got->err); !err.empty()) return std::unexpected(std::string(err));
  if (exit.signalled) return std::unexpected(fmt::format("zenity was ended by signal {}", exit.code));
  return std::unexpected(fmt::format("zenity ended with exit status {}", exit.code));
}

}  // namespace orbel::app::ui
