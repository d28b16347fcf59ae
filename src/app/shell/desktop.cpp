/*
 * Hands desktop work to other programs, zenity for message boxes and xdg-open for URLs and
 * folders, and turns their exit statuses into a bool or a failure text. It also finds resources
 * near the executable and installs sample bundles from them. install_sample_bundle looks the
 * resource up with find_resource, and install_sample_from copies it into a staging folder and
 * swaps it in with renames. The order of those steps matters: the old copy is moved aside, and
 * deleted only once the new one stands in its place.
 */
#include "app/shell/desktop.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/state/prefs.hpp"
#include "core/fd_io.hpp"
#include "core/folders.hpp"
#include "core/leftovers.hpp"
#include "core/log.hpp"
#include "core/process.hpp"

namespace orbel::app {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "orbel_app::support";

std::string_view level_option(BoxLevel level) {
  switch (level) {
    case BoxLevel::Error: return "--error";
    case BoxLevel::Warning: return "--warning";
    case BoxLevel::Info: break;
  }
  return "--info";
}

std::string_view level_icon(BoxLevel level) {
  switch (level) {
    case BoxLevel::Error: return "dialog-error";
    case BoxLevel::Warning: return "dialog-warning";
    case BoxLevel::Info: break;
  }
  return "dialog-information";
}

// A missing file and an unreadable one both give nullopt, so the manifest check treats them alike.
std::optional<std::string> read_bytes(fs::path const& p) {
  std::string text;
  if (!core::read_file_text(p.c_str(), text)) return std::nullopt;
  return text;
}

}  // namespace

std::vector<std::string> zenity_arguments(MessageBox const& box) {
  std::vector<std::string> args;
  if (box.buttons) {
    // Two buttons need --question, which takes the place of the level option; the level then
    // survives only as the icon name added below.
    args.push_back("--question");
  } else {
    args.emplace_back(level_option(box.level));
  }
  args.push_back("--no-markup");
  // Option and value share one argument, so a title or text that begins with dashes is not taken
  // for an option.
  args.push_back("--title=" + box.title);
  args.push_back("--text=" + box.text);
  if (box.buttons) {
    args.push_back("--ok-label=" + box.buttons->accept);
    args.push_back("--cancel-label=" + box.buttons->decline);
    args.push_back(fmt::format("--icon-name={}", level_icon(box.level)));
  }
  return args;
}

bool show_message_box(MessageBox const& box) {
  auto const args = zenity_arguments(box);
  auto run = core::run_program_io("zenity", args);
  // A box that could not be shown looks like a declined one to the caller. Where that difference
  // matters, zenity_available has to be asked first, as report_gpu_failure does.
  if (!run) {
    core::log_warn(kTarget, "message box \"{}\" not shown: {}", box.title, run.error().display());
    return false;
  }
  return run->exit.success();
}

bool zenity_on_path(std::string_view path_value) { return core::program_available("zenity", path_value); }

bool zenity_available() {
  // The first answer holds for the life of the process, so zenity installed later is noticed only
  // after a restart, and the warning is logged once.
  static std::once_flag once;
  static bool available = false;
  std::call_once(once, [] {
    char const* path = std::getenv("PATH");
    // An unset PATH counts as zenity missing.
    available = path && zenity_on_path(path);
    if (!available) core::log_warn(kTarget, "zenity is not installed: Orbel can't ask questions in dialogs");
  });
  return available;
}

std::string quit_question_text(std::span<const std::string> running_labels) {
  return fmt::format("Still running: {}. Quitting stops it, and its result is not saved.",
                     fmt::join(running_labels, ", "));
}

bool open_url_external(std::string const& target) {
  std::string const args[] = {target};
  // Only a failure to start shows up here; what xdg-open does afterwards is seen by
  // open_url_watched alone.
  if (auto started = core::spawn_detached("xdg-open", args); !started) {
    core::log_warn(kTarget, "open {}: {}", target, started.error().display());
    return false;
  }
  return true;
}

void open_url_watched(std::string target, std::function<void(std::string)> failed) {
  // The closure owns the target and the callback, because the detached thread can outlive this
  // call.
  auto watch = [target = std::move(target), failed = std::move(failed)] {
    std::string const args[] = {target};
    // The opener's streams are not read: a browser it starts may keep them
    // open as long as it runs.
    auto ran = core::run_program_io("xdg-open", args, {}, core::ChildOutput::Discard);
    if (!ran) {
      core::log_warn(kTarget, "open {}: {}", target, ran.error().display());
      failed("xdg-open could not be started; is it installed?");
      return;
    }
    // Success is silent: the callback hears only of failures.
    if (ran->exit.success()) return;
    core::log_warn(kTarget, "open {}: xdg-open ended with {} {}", target, ran->exit.signalled ? "signal" : "status",
                   ran->exit.code);
    // xdg-open's own statuses: 3 no program for it, 4 the program failed.
    failed(ran->exit.signalled     ? fmt::format("the opener was ended by signal {}", ran->exit.code)
           : ran->exit.code == 3 ? std::string("no program on this desktop opens it")
           : ran->exit.code == 2 ? std::string("the file is not there")
                                 : fmt::format("the program that should open it failed (xdg-open status {})",
                                               ran->exit.code));
  };
  try {
    std::thread(std::move(watch)).detach();
  } catch (std::system_error const& e) {
    failed(fmt::format("no thread could be started to open it ({})", e.what()));
  }
}

void reveal_in_folder(fs::path const& path) {
  // A bare file name such as "report.txt" has no parent, and there is no folder to open.
  if (!path.has_parent_path()) return;
  open_url_external(path.parent_path().string());
}

std::optional<fs::path> find_resource(std::string_view name, std::optional<fs::path> program) {
  if (!program) {
    auto self = core::running_program_path();
    if (!self) return std::nullopt;
    program = *self;
  }
  fs::path const d = program->parent_path();
  std::vector<fs::path> candidates;
  // The parent of "/" is "/" itself, so the second test keeps a program in the root folder from
  // searching the same place as its own parent.
  bool const has_parent = d.has_parent_path() && d.parent_path() != d;
  // For /opt/orbel/bin/orbel the order is /opt/orbel/Resources, /opt/orbel/bin/resources, then
  // /opt/orbel/share/orbel, each followed by the name.
  if (has_parent) candidates.push_back(d.parent_path() / "Resources" / name);
  candidates.push_back(d / "resources" / name);
  if (has_parent) candidates.push_back(d.parent_path() / "share" / "orbel" / name);
  for (auto const& c : candidates) {
    std::error_code ec;
    // A candidate that cannot be examined counts as absent, and the search goes on.
    if (fs::exists(c, ec)) return c;
  }
  return std::nullopt;
}

core::Status copy_dir(fs::path const& from, fs::path const& to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return std::unexpected(core::CoreError::io_at(to, core::SystemError::from_code(ec.value())));
  fs::directory_iterator it(from, ec);
  if (ec) return std::unexpected(core::CoreError::io_at(from, core::SystemError::from_code(ec.value())));
  // A failed increment sets ec and moves the iterator to the end, so the loop just stops. The
  // check after the loop is what keeps a half-read folder from passing as a complete copy.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    fs::path const src = it->path();
    fs::path const dst = to / src.filename();
    // Follows links, so a link to a folder is copied as a folder with its contents.
    bool const is_dir = it->is_directory(ec);
    if (ec) return std::unexpected(core::CoreError::io_at(src, core::SystemError::from_code(ec.value())));
    if (is_dir) {
      if (auto sub = copy_dir(src, dst); !sub) return sub;
    } else {
      fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec);
      if (ec) {
        // The copy's failure is the destination's whenever it has no room
        // left: some file systems say "input/output error" when full, and
        // the sample's own file is not to blame.
        std::error_code size_ec, space_ec;
        auto const size = fs::file_size(src, size_ec);
        auto const room = fs::space(to, space_ec);
        int code = ec.value();
        // With a 5000-byte file and 4096 bytes available the code becomes ENOSPC, whatever the
        // copy reported. If either query failed, the original code stays.
        if (!size_ec && !space_ec && room.available < size) code = ENOSPC;
        return std::unexpected(core::CoreError::io_at(dst, core::SystemError::from_code(code)));
      }
    }
  }
  if (ec) return std::unexpected(core::CoreError::io_at(from, core::SystemError::from_code(ec.value())));
  return {};
}

namespace {

// A place that cannot be written is said in the words of the failure table
// (a read-only file system, no permission, a full disk, a file where the
// folder belongs), naming it; a failure without a system error keeps its
// own text.
std::string sample_copy_failure(fs::path const& config_dir, std::optional<core::SystemError> const& sys,
                                std::string const& otherwise) {
  // A system error with a custom text, or a code that folder_refusal_words has no words for, ends
  // up with `otherwise` as well.
  if (sys && sys->custom.empty())
    if (auto words = folder_refusal_words(config_dir, sys->code))
      return "the sample cannot be copied into Orbel's configuration folder: " + *words;
  return "copy sample dataset: " + otherwise;
}
std::string sample_copy_failure(fs::path const& config_dir, core::CoreError const& error) {
  return sample_copy_failure(config_dir, error.system_error(), error.display());
}

}  // namespace

std::expected<fs::path, std::string> install_sample_from(fs::path const& resource, fs::path const& config_dir,
                                                         CopyTree const& copy) {
  // The resource path must not end in a slash: filename() would be empty and dest would point at
  // the configuration folder itself.
  fs::path const name = resource.filename();
  fs::path const dest = config_dir / name;
  auto installed = read_bytes(dest / "manifest.json");
  if (installed) {
    auto wanted = read_bytes(resource / "manifest.json");
    // Manifests are compared byte for byte. If the resource's own manifest cannot be read, the
    // installed copy is not accepted as current and the copy is made anew.
    if (wanted && *wanted == *installed) return dest;
  }
  std::error_code ec;
  fs::create_directories(config_dir, ec);
  if (ec)
    return std::unexpected(sample_copy_failure(config_dir, core::SystemError::from_code(ec.value()),
                                               fmt::format("{}: {}", config_dir.string(), ec.message())));
  // Scratch of ours, with leases: a copy or an aside that an interrupted run
  // left is removed by the next one, nothing else is.
  core::remove_ended_leftovers(config_dir);
  auto own_staging = core::create_own_folder(dest, "partial");
  if (!own_staging) return std::unexpected(sample_copy_failure(config_dir, own_staging.error()));
  fs::path const staging = own_staging->path;
  // The installed copy is still untouched here, so a failure only has to remove the staging
  // folder. The result of that removal is ignored, since the copy's error is the one to report.
  if (auto copied = copy(resource, staging); !copied) {
    fs::remove_all(staging, ec);
    return std::unexpected(sample_copy_failure(config_dir, copied.error()));
  }
  auto own_old = core::create_own_folder(dest, "old", false);
  if (!own_old) {
    fs::remove_all(staging, ec);
    return std::unexpected(sample_copy_failure(config_dir, own_old.error()));
  }
  fs::path const old = own_old->path;
  core::commit_step();
  core::CommitSection section;  // a stop lands before the renames below or after them
  bool had_old = false;
  // symlink_status does not follow links, so a dangling link at dest still counts as present and
  // is moved aside.
  if (fs::exists(fs::symlink_status(dest, ec))) {
    // The old copy has to go first, because a folder cannot be renamed onto one that is not empty.
    fs::rename(dest, old, ec);
    if (ec) {
      fs::remove_all(staging, ec);
      return std::unexpected(sample_copy_failure(dest, core::SystemError::from_code(ec.value()),
                                                 fmt::format("{}: {}", dest.string(), ec.message())));
    }
    had_old = true;
  }
  fs::rename(staging, dest, ec);
  if (ec) {
    // Built before the clean-up below, which overwrites ec.
    std::string const why = sample_copy_failure(dest, core::SystemError::from_code(ec.value()),
                                                fmt::format("{}: {}", dest.string(), ec.message()));
    // Puts the previous copy back, so that a failed install leaves the user with what was there
    // before.
    if (had_old) fs::rename(old, dest, ec);
    fs::remove_all(staging, ec);
    return std::unexpected(why);
  }
  // The new copy is already in place, so a failure to delete the old one does not fail the
  // install.
  if (had_old) fs::remove_all(old, ec);
  return dest;
}

std::expected<fs::path, std::string> install_sample_bundle(std::string_view name, std::optional<fs::path> program) {
  auto resource = find_resource(name, std::move(program));
  if (!resource) return std::unexpected(std::string("this build has no sample dataset"));
  auto config = core::config_dir();
  if (!config) return std::unexpected(std::string("no folder for app data"));
  return install_sample_from(*resource, *config);
}

}  // namespace orbel::app
